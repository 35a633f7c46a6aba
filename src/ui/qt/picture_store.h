#pragma once
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

// What a picture on the canvas shows, so that a source of sharper pictures
// can be asked for it.
struct PictureRole {
    enum Kind { Other, Piece, Outline, Preview };
    Kind kind = Other;
    int slot = -1;   // the piece's slot, for Piece
};

// Pictures of the shown puzzle with more pixels than its 1x pictures, where
// the puzzle carries them. The canvas asks here before it scales a 1x
// picture itself.
class SharpPictures {
public:
    virtual ~SharpPictures() = default;
    // The picture of `role` at `deviceSize` device pixels, or a null image
    // when there is nothing sharper than the 1x picture scaled. Called from
    // worker threads, several at once.
    virtual QImage picture(const PictureRole& role, QSize deviceSize) = 0;
};

// A 1x picture scaled smoothly to `size`. A picture with see-through parts
// and hard edges (a piece) keeps its edges hard, so that pieces that meet
// at 1x still meet on the screen: see scaledPicture in the .cpp.
QImage scaledPicture(const QImage& picture, QSize size);

// The canvas's pictures at the size they are drawn at, in device pixels.
// Each is made once per (picture, size) and kept while it is in use, that is
// while the frames go on showing it; at a new scale the pictures of the old
// one are let go (at three times the design size they take some 30 MiB). At
// the picture's own size and a device pixel ratio of 1 nothing is scaled:
// the picture is only converted for drawing, as it always was.
class PictureStore {
public:
    // Frames: the pictures asked for between begin and end are those in use.
    void beginFrame();
    void endFrame();

    // `picture` at `deviceSize` device pixels, ready to draw with a device
    // pixel ratio of `dpr`.
    const QPixmap& get(const QImage& picture, const PictureRole& role, QSize deviceSize, qreal dpr);

    // Makes beforehand those of the pictures a frame will get that are not
    // kept yet, several at once on the machine's cores: the first frame at a
    // new scale needs them all.
    struct Request {
        const QImage* picture;
        PictureRole role;
        QSize deviceSize;
    };
    void prepare(const std::vector<Request>& requests, qreal dpr);

    // A new source of sharper pictures (or none): every picture is made anew.
    void setSharpPictures(std::shared_ptr<SharpPictures> sharp);

    // Pictures made since the start at another size than their own (scaled,
    // or taken from the sharper source).
    int scaledCount() const { return scaled_; }

private:
    using Key = std::tuple<qint64, int, int, int>;   // picture, width, height, dpr in thousandths
    static Key keyOf(const QImage& picture, QSize deviceSize, qreal dpr);
    // The kept picture of `key`, now in use; null when there is none.
    const QPixmap* inUse(const Key& key);
    const QPixmap& keep(const Key& key, QImage made, qreal dpr);

    std::map<Key, QPixmap> frame_, last_;   // in use by this frame, by the last one
    std::shared_ptr<SharpPictures> sharp_;
    int scaled_ = 0;
};
