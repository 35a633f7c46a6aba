#pragma once
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <map>
#include <memory>
#include <tuple>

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
    // when there is nothing sharper than the 1x picture scaled.
    virtual QImage picture(const PictureRole& role, QSize deviceSize) = 0;
};

// A 1x picture scaled smoothly to `size`. A picture with see-through parts
// and hard edges (a piece) keeps its edges hard, so that pieces that meet
// at 1x still meet on the screen: see scaledPicture in the .cpp.
QImage scaledPicture(const QImage& picture, QSize size);

// The canvas's pictures at the size they are drawn at, in device pixels.
// Each is made once per (picture, size) and kept while it is in use; the
// pictures of the scale shown before are kept too, so a window going back
// and forth between two sizes (maximised and restored) makes nothing again.
// At the picture's own size and a device pixel ratio of 1 nothing is
// scaled: the picture is only converted for drawing, as it always was.
class PictureStore {
public:
    // Frames: the pictures asked for between begin and end are those in use.
    // `deviceScale` is the device pixels per design pixel the frame is drawn at.
    void beginFrame(double deviceScale);
    void endFrame();

    // `picture` at `deviceSize` device pixels, ready to draw with a device
    // pixel ratio of `dpr`.
    const QPixmap& get(const QImage& picture, const PictureRole& role, QSize deviceSize, qreal dpr);

    // A new source of sharper pictures (or none): every picture is made anew.
    void setSharpPictures(std::shared_ptr<SharpPictures> sharp);

    // Pictures made since the start at another size than their own (scaled,
    // or taken from the sharper source), and pictures kept now.
    int scaledCount() const { return scaled_; }
    size_t keptCount() const { return frame_.size() + last_.size() + otherScale_.size(); }

private:
    using Key = std::tuple<qint64, int, int, int>;   // picture, width, height, dpr in thousandths
    std::map<Key, QPixmap> frame_, last_, otherScale_;
    double frameScale_ = 0, lastScale_ = 0;
    std::shared_ptr<SharpPictures> sharp_;
    int scaled_ = 0;
};
