#pragma once
// The game's drawing of a puzzle's sharp companions (maker/sharp.h reads and
// writes them) at the scale of the screen.
#include <QImage>
#include <QRect>
#include <memory>

#include "maker/sharp.h"

// The pictures of one scale, in device pixels: those of the design client
// area drawn at `scale` device pixels per design pixel, its origin on a whole
// device pixel, so that design point p lands on p * scale. Made from a
// companion: the photo is brought to the scale once, here, on the device
// pixels the picture covers on the board, and shared by every piece. Every
// piece is drawn for its place on the board, so pieces on their places meet
// exactly at any scale, whole or not. Immutable after construction; every
// function may run on any thread, and the same arguments give the same pixels.
class SharpScale {
public:
    // Throws std::invalid_argument without a puzzle or for a scale outside
    // (0, 16].
    SharpScale(std::shared_ptr<const SharpPuzzle> puzzle, double scale);

    double scale() const { return scale_; }

    // Piece `index`: premultiplied ARGB, transparent outside its outline,
    // with smooth edges, reaching kSharpMargin design pixels beyond its 1x
    // picture on every side. Throws std::logic_error on a scale made without
    // the picture.
    QImage piece(int index) const;
    // Where to draw it, in device pixels, when the piece's 1x picture is
    // shown over `shown` (design pixels: its slot, stretched or not). Shown
    // unstretched, it is the picture's own size on whole device pixels; on
    // the piece's place, pieces so drawn cover the picture exactly once.
    QRectF pieceTarget(int index, const QRectF& shown) const;

    // The board outline: white, the cut drawn as the 1x outline is drawn, its
    // pen scaled; it covers outlineRect(), the board's place in device pixels.
    // Throws std::logic_error on a scale made without the outlines.
    QImage outline() const;
    QRect outlineRect() const;
    // Where the outline has its lines: the picture's place with the pen's
    // half width and a device pixel of smoothing around it, within
    // outlineRect(). Outside it the outline is plain white, so a caller may
    // keep only this part (`outline(inkRect())`) and paint the rest white.
    QRect inkRect() const;
    // The part `part` (device pixels, within outlineRect()) of the outline,
    // in `format` (drawOutline, maker/raster.h).
    QImage outline(const QRect& part, QImage::Format format = QImage::Format_RGB32) const;

    // The same scale without the picture (SharpPuzzle::withoutPicture): it
    // places pieces alike and, with the outlines, draws the outline alike,
    // but draws no piece.
    SharpScale withoutPicture(bool outlines = true) const;

private:
    QRect pieceRect(int index) const;   // device pixels, the piece on its place

    std::shared_ptr<const SharpPuzzle> puzzle_;
    double scale_;
    QImage source_;      // the companion picture on the device pixels the picture covers
    QPoint sourceAt_;    // the device pixel of source_'s top-left
};
