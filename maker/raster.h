#pragma once
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <vector>

#include "maker/cut_style.h"

// A cut made concrete: the outlines of a style and the piece that owns each
// pixel of the picture.
struct Cut {
    Layout layout;
    std::vector<Outline> outlines;     // per piece, in picture pixels
    std::vector<int16_t> labels;       // per picture pixel: the piece that owns it
    std::vector<QRect> bounds;         // per piece: bounding box of its pixels

    int width() const { return layout.picture.width(); }
    int height() const { return layout.picture.height(); }
    int pieceAt(int x, int y) const { return labels[size_t(y) * width() + x]; }
};

// Gives every pixel of layout.picture to the piece whose outline holds its
// centre. Throws std::logic_error when a pixel has no owner or two, or a piece
// gets no pixel: a cut that does not tile the picture exactly is a fault of
// its style, never a puzzle.
Cut rasterise(const Layout& layout, std::vector<Outline> outlines);

// Whether piece `index` holds together in the player's hand: its pixels are
// one region, and stay one when a pixel is shaved off all round it, so no part
// of it (a tab's head, say) hangs on a neck two pixels thin or less.
bool pieceHolds(const Cut& cut, int index);

// The outlines drawn in `colour` on a white picture of `size`, the cut placed
// with its top-left corner at `offset`: the board outline, from the very
// outlines the pieces were cut by.
QImage drawOutline(const Cut& cut, QSize size, QPoint offset, QColor colour);

// The same lines on a white picture of `size`, the cut's pixels mapped onto
// the picture's by `transform` and the pen widened with it; in `format`, an
// opaque one the painter draws on (the same pixels in each).
QImage drawOutline(const std::vector<Outline>& outlines, QSize size, const QTransform& transform, QColor colour,
                   QImage::Format format = QImage::Format_RGB32);

// The colour the maker draws the board outline in, and its pen's width (in
// the cut's pixels, before `transform`).
inline const QColor kOutlineColour(30, 70, 210);
inline constexpr double kOutlinePen = 1.2;

// Piece `index` of `picture` (the photo scaled to the cut's size): its bounding
// box, transparent outside the piece.
QImage pieceImage(const Cut& cut, const QImage& picture, int index);
