#pragma once
#include <QFutureWatcher>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "catalogue/sharp_scale.h"
#include "maker/sharp.h"

// The pictures of one scale drawn from a sharper source than the 1x pictures
// (a puzzle's companions): every piece, the board outline and the preview,
// with what places them on the board. Made off the event loop, then only read.
struct SharpSet {
    double scale = 0;   // device pixels per design pixel
    qreal dpr = 1;      // the device pixel ratio the pictures are marked with

    // Where each piece goes (SharpScale::pieceTarget) and where the outline
    // goes; it holds no picture.
    std::optional<SharpScale> places;

    struct Piece {
        QSize oneX;      // the size of the piece's 1x picture, which it stands for
        QSize drawn;     // the size SharpScale::piece drew it at
        // That picture without its see-through rim, with the room its edge
        // and shadow take (piece_shadow.h): the piece loose or on its
        // place, whichever was drawn last. Made loose; turned from one to
        // the other on the event loop when asked (image(loose)), so that a
        // set holds each piece once.
        mutable QImage picture;
        mutable bool loose = true;
        QRect kept;      // where `picture` lies in the picture drawn (beyond it by the shadow's room)
        std::vector<uint32_t> rim;   // rimOf the plain piece, on `picture`'s pixels

        const QImage& image(bool loose) const;
    };
    std::vector<Piece> pieces;
    QImage outline;      // the outline's inked part (places->inkRect()); white around it
    QSize previewOneX;   // the size of the 1x preview the preview stands for
    QImage preview;      // at that size times `scale`, rounded

    // Where piece `index` (its `image`) is drawn when its 1x picture is
    // shown over `shown` (design pixels): device pixels at `scale`, the
    // design origin at 0.
    QRectF pieceTarget(int index, const QRectF& shown) const;
};

// A source of sharper pictures for the puzzle shown: none at all, or sets
// made on request for a scale.
class SharpPictures {
public:
    virtual ~SharpPictures() = default;
    // Whether there may be sharper pictures: cheap (files looked for, none
    // read), on the event loop.
    virtual bool present() = 0;
    // The pictures of `scale`, marked with `dpr`, the preview for a 1x
    // preview of `previewOneX`; made anew, which takes a tenth of a second
    // and more, on a worker thread. Null when there is nothing sharper after
    // all (the files are broken), or when `stop` was set meanwhile.
    virtual std::shared_ptr<const SharpSet> make(double scale, qreal dpr, QSize previewOneX,
                                                 const std::atomic<bool>& stop) = 0;
};

// A 1x picture scaled smoothly to `size`. A picture with see-through parts
// and hard edges (a piece) keeps its edges hard, so that pieces that meet
// at 1x still meet on the screen: see scaledPicture in the .cpp.
QImage scaledPicture(const QImage& picture, QSize size);

// How a picture of the canvas is drawn: as it is; a loose piece, with its
// edge and shadow around it (withShadow); or a piece on its place grown by a
// pixel (grownByAPixel), to be enlarged smoothly while sharper pictures are
// made without a seam between it and its neighbours.
enum class Look { Plain, Loose, Grown };

// The room a look takes around `picture` made at `deviceSize` (a loose
// piece's shadow is as large as the picture's scale makes it).
QMargins roomOf(Look look, const QImage& picture, QSize deviceSize);

// The canvas's pictures at the size they are drawn at, in device pixels.
// Each is made once per (picture, size) and kept while it is in use, that is
// while the frames go on showing it; at a new scale the pictures of the old
// one are let go (at three times the design size they take some 30 MiB). At
// the picture's own size and a device pixel ratio of 1 nothing is scaled:
// the picture is only converted for drawing, as it always was.
//
// Where the shown puzzle has sharper pictures, those of the scale in use are
// made once, off the event loop, and kept until the scale or the puzzle
// changes; meanwhile the frames draw what there is.
class PictureStore {
public:
    PictureStore();
    ~PictureStore();
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // Frames: the pictures asked for between begin and end are those in use.
    void beginFrame();
    void endFrame();

    // `picture` at `deviceSize` device pixels in `look`, ready to draw with
    // a device pixel ratio of `dpr`; a look other than Plain grows it by
    // roomOf(look, picture, deviceSize).
    const QPixmap& get(const QImage& picture, QSize deviceSize, qreal dpr, Look look = Look::Plain);

    // Makes beforehand those of the pictures a frame will get that are not
    // kept yet, several at once on the machine's cores: the first frame at a
    // new scale needs them all.
    struct Request {
        const QImage* picture;
        QSize deviceSize;
        Look look = Look::Plain;
    };
    void prepare(const std::vector<Request>& requests, qreal dpr);

    // A new source of sharper pictures (or none): every picture is let go,
    // and pictures still being made for the old one are never used.
    void setSharpPictures(std::shared_ptr<SharpPictures> sharp);
    // Called on the event loop whenever the sharper pictures change.
    void onSharpChanged(std::function<void()> changed) { sharpChanged_ = std::move(changed); }

    // What a frame drawn at `scale` device pixels per design pixel draws
    // from: the sharper pictures of that scale once they are made; until
    // then the set of the scale made last, if any, with `coming` true while
    // the pictures of `scale` are being made. At 1x and below there is
    // nothing sharper: nothing is read or made, and what was made is let go.
    struct Sharp {
        std::shared_ptr<const SharpSet> set;
        bool coming = false;
    };
    Sharp sharp(double scale, qreal dpr, QSize previewOneX);

    // Pictures made since the start at another size than their own (scaled
    // from the 1x pictures), and sets of sharper pictures made.
    int scaledCount() const { return scaled_; }
    int sharpSetsMade() const { return sharpMade_; }
    // The scale the sharper pictures kept are made for (0 for none), and
    // whether some are being made.
    double sharpScale() const { return sharpSet_ ? sharpSet_->scale : 0; }
    bool sharpComing() const { return stop_ != nullptr; }

private:
    using Key = std::tuple<qint64, int, int, int, Look>;   // picture, width, height, dpr in thousandths, look
    static Key keyOf(const QImage& picture, QSize deviceSize, qreal dpr, Look look);
    // `picture` made at `deviceSize` in `look`; `scaled` counts a scaling.
    static QImage make(const QImage& picture, QSize deviceSize, Look look, bool& scaled);
    // The kept picture of `key`, now in use; null when there is none.
    const QPixmap* inUse(const Key& key);
    const QPixmap& keep(const Key& key, QImage made, qreal dpr);

    void makeSharp(double scale, qreal dpr, QSize previewOneX);
    void stopMakingSharp();
    void sharpMade(const std::shared_ptr<std::atomic<bool>>& stop, std::shared_ptr<const SharpSet> set);

    std::map<Key, QPixmap> frame_, last_;   // in use by this frame, by the last one
    int scaled_ = 0;

    // One worker: a set is made after the one before has stopped, so two are
    // never in memory at once.
    QThreadPool workers_;
    std::shared_ptr<SharpPictures> sharp_;
    enum class Source { Unknown, Present, Absent } source_ = Source::Unknown;
    std::shared_ptr<const SharpSet> sharpSet_;
    // The set being made: what it is for, the flag that stops it, and what
    // reports its end.
    double makingScale_ = 0;
    qreal makingDpr_ = 0;
    QSize makingPreview_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::unique_ptr<QFutureWatcher<std::shared_ptr<const SharpSet>>> watcher_;
    std::function<void()> sharpChanged_;
    int sharpMade_ = 0;
};
