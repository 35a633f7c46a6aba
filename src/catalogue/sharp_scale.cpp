/*
 * Draws a puzzle's sharp picture and its cut at a screen scale, in device pixels. The constructor
 * brings the picture to the scale once, onto the device pixels it covers on the board, and keeps
 * that image with its top-left device pixel. piece() cuts each piece out of that shared image
 * along its outline, at the device pixels where the piece lies on the board, and pieceTarget()
 * maps the piece image onto wherever the piece is shown. outline() draws the board's cut through
 * drawOutline with a design-to-device transform. withoutPicture() copies the scale with the image
 * dropped, so only placement and outline remain.
 */
#include "catalogue/sharp_scale.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <stdexcept>

#include "common/puzzle_format.h"
#include "maker/raster.h"

namespace {

// The device pixels a design rectangle covers, wholly or in part.
QRect devicePixels(const QRectF& design, double scale)
{
    // Left and top are floored and right and bottom ceiled, so every pixel the rectangle touches
    // at all is included. Example at scale 1.5: design left 10.3 and right 20.0 give 15.45 and
    // 30.0, so device columns 15 up to 29.
    const QPoint from(int(std::floor(design.left() * scale)), int(std::floor(design.top() * scale)));
    const QPoint to(int(std::ceil(design.right() * scale)), int(std::ceil(design.bottom() * scale)));
    // QRect's bottom-right corner is inclusive, hence the step back by one pixel.
    return QRect(from, to - QPoint(1, 1));
}

// The design place of a point of the picture: the board's, then the picture's on it.
QPointF placeOnBoard(const SharpPuzzle& puzzle)
{
    return QPointF(kBoardLeft + puzzle.offset().x(), kBoardTop + puzzle.offset().y());
}

}   // namespace

SharpScale::SharpScale(std::shared_ptr<const SharpPuzzle> puzzle, double scale)
    : puzzle_(std::move(puzzle)), scale_(scale)
{
    // The negated test also rejects a NaN scale, since every comparison with NaN is false.
    if (!puzzle_ || !(scale > 0 && scale <= 16))
        throw std::invalid_argument("SharpScale needs a puzzle and a scale above 0");
    const QSize picture = puzzle_->pictureSize();
    const QRectF place(placeOnBoard(*puzzle_), QSizeF(picture));
    const QRect covered = devicePixels(place, scale);
    sourceAt_ = covered.topLeft();
    // Brought to the scale by averaging first (the sharpest way down), then
    // laid on the device pixels; at a whole scale that is a plain copy.
    const QSize size(qRound(picture.width() * scale), qRound(picture.height() * scale));
    const QImage& sharp = puzzle_->sharpPicture();
    // The picture is averaged only when its size differs from the rounded scaled size, so at scale
    // 1 the sharp picture is used as it is.
    const QImage scaled = sharp.size() == size ? sharp : averagedTo(sharp, size);
    // The picture's exact device rectangle, measured from covered's top-left; it is fractional
    // wherever the board place times the scale is not whole.
    const QRectF target(place.topLeft() * scale - QPointF(sourceAt_), place.size() * scale);
    // At a whole scale with a whole place, the target fills covered exactly and the scaled picture
    // can be taken as it is, with no painting.
    if (target == QRectF(QPointF(0, 0), QSizeF(covered.size())) && scaled.size() == covered.size()) {
        source_ = scaled;
    } else {
        // Otherwise the picture is painted with smoothing over white, so partly covered edge
        // pixels blend with white.
        source_ = QImage(covered.size(), QImage::Format_RGB32);
        source_.fill(Qt::white);
        QPainter painter(&source_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, scaled);
    }
}

QRect SharpScale::pieceRect(int index) const
{
    const QRect box = puzzle_->pieceBox(index);
    // The piece box grown by kSharpMargin on every side, moved to the picture's place on the
    // board, then widened to whole device pixels.
    const QRectF grown = QRectF(box).adjusted(-kSharpMargin, -kSharpMargin, kSharpMargin, kSharpMargin);
    return devicePixels(grown.translated(placeOnBoard(*puzzle_)), scale_);
}

QImage SharpScale::piece(int index) const
{
    if (source_.isNull())
        throw std::logic_error("SharpScale made without the picture draws no piece");
    const QRect rect = pieceRect(index);
    const QPointF origin = placeOnBoard(*puzzle_);
    // Every piece draws its outline where it lies on the device pixels of
    // the whole board, so neighbours share their edge to the last bit.
    const Outline& outline = puzzle_->outlines()[size_t(index)];
    // Outline points are in picture coordinates: the picture's board place is added, the sum
    // scaled, and the piece image's corner subtracted, so the path lies in the piece image's own
    // pixels.
    auto device = [&](QPointF p) { return (origin + p) * scale_ - QPointF(rect.topLeft()); };
    QPainterPath path;
    path.moveTo(device(outline[0]));
    for (size_t i = 1; i < outline.size(); ++i)
        path.lineTo(device(outline[i]));
    path.closeSubpath();

    QImage img(rect.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QBrush photo(source_);
    // Shifts source_ so that its device pixel sourceAt_ falls on the same device pixel in the
    // piece image, so neighbouring pieces sample identical source pixels along their shared edge.
    photo.setTransform(QTransform::fromTranslate(sourceAt_.x() - rect.left(), sourceAt_.y() - rect.top()));
    painter.fillPath(path, photo);
    painter.end();
    return img;
}

QRectF SharpScale::pieceTarget(int index, const QRectF& shown) const
{
    const QRect box = puzzle_->pieceBox(index);
    const QRect rect = pieceRect(index);
    // The piece picture's corner on the device pixels, on the piece's place.
    const QPointF place = placeOnBoard(*puzzle_) + QPointF(box.topLeft());
    // The offset of the piece image's corner from the floored device corner of the piece's 1x box,
    // usually negative by the margin.
    const QPointF from = QPointF(rect.topLeft()) - QPointF(std::floor(place.x() * scale_), std::floor(place.y() * scale_));
    // Stretch from the piece's design box to its shown size; both factors are 1 when shown
    // unstretched.
    const double kx = shown.width() / box.width(), ky = shown.height() / box.height();
    const QPointF corner(std::floor(shown.left() * scale_), std::floor(shown.top() * scale_));
    // Example at scale 1.5: a grown left edge at 8.3 gives rect left 12, and a place at 10.3
    // floors to 15, so from is -3; shown at 10.3 unstretched, the corner is 15 and the result
    // starts at 12, the piece's own pixels.
    return QRectF(corner + QPointF(from.x() * kx, from.y() * ky), QSizeF(rect.width() * kx, rect.height() * ky));
}

QRect SharpScale::outlineRect() const
{
    return devicePixels(QRectF(kBoardLeft, kBoardTop, kBoardWidth, kBoardHeight), scale_);
}

QRect SharpScale::inkRect() const
{
    // Half the pen width plus one device pixel, written in design pixels as 1 / scale, to take in
    // the smoothing.
    const double reach = kOutlinePen / 2 + 1 / scale_;
    const QRectF place(placeOnBoard(*puzzle_), QSizeF(puzzle_->pictureSize()));
    return devicePixels(place.adjusted(-reach, -reach, reach, reach), scale_) & outlineRect();
}

QImage SharpScale::outline() const
{
    return outline(outlineRect());
}

QImage SharpScale::outline(const QRect& part, QImage::Format format) const
{
    // Refused unless the puzzle holds exactly one outline per piece.
    if (puzzle_->outlines().size() != size_t(puzzle_->count()))
        throw std::logic_error("SharpScale made without the outlines draws no outline");
    // QTransform applies the last call first: a design point is moved by the board and picture
    // offset, then scaled, then shifted so part's top-left becomes 0,0.
    QTransform transform;
    transform.translate(-part.left(), -part.top());
    transform.scale(scale_, scale_);
    transform.translate(kBoardLeft + puzzle_->offset().x(), kBoardTop + puzzle_->offset().y());
    return drawOutline(puzzle_->outlines(), part.size(), transform, kOutlineColour, format);
}

SharpScale SharpScale::withoutPicture(bool outlines) const
{
    // The copy keeps scale_ and sourceAt_, so pieces are placed alike; the cleared source_ makes
    // piece() throw.
    SharpScale light(*this);
    light.puzzle_ = puzzle_->withoutPicture(outlines);
    light.source_ = QImage();
    return light;
}
