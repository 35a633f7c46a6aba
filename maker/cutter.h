#pragma once
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

// Cutting a picture into classic interlocking jigsaw pieces.

inline constexpr int kBoardWidth = 672;    // the board the game paints the outline on
inline constexpr int kBoardHeight = 506;
inline constexpr int kMaxPieces = 208;     // the game's piece slots
inline constexpr double kMaxCell = 52;     // keeps a piece, tabs included, within 80 x 80

// Columns and rows of the cut, and the size of the picture it is cut from.
struct GridChoice {
    int cols = 1, rows = 1;
    QSize picture;   // the photo scaled to this size, at most the board
    int count() const { return cols * rows; }
};

// Picks the grid for about `wanted` pieces of a photo of the given size:
// close-to-square cells, the count nearest to `wanted` among such grids, and
// the largest picture that fits the board with cells of at most kMaxCell.
GridChoice chooseGrid(QSize photo, int wanted);

// A small deterministic generator (the same seed gives the same puzzle on
// every build).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t next();
    double uniform();                      // [0, 1)
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    uint64_t state_;
};

// The cut of a picture: one closed outline per piece, shared edges identical
// point for point, and the label of every pixel.
struct Cut {
    GridChoice grid;
    std::vector<std::vector<QPointF>> outlines;   // per piece, in picture pixels, closed implicitly
    std::vector<int16_t> labels;                  // per picture pixel: the piece that owns it
    std::vector<QRect> bounds;                    // per piece: bounding box of its pixels

    int width() const { return grid.picture.width(); }
    int height() const { return grid.picture.height(); }
    int pieceAt(int x, int y) const { return labels[size_t(y) * width() + x]; }
};

// Cuts a grid: every inner edge gets a tab on one side, chosen with jitter at
// random; outer edges are straight. Every pixel of the picture belongs to
// exactly one piece.
Cut cutGrid(const GridChoice& grid, Random& random);

// The outlines drawn in `colour` on a white picture of `size`, the cut placed
// with its top-left corner at `offset`.
QImage drawOutline(const Cut& cut, QSize size, QPoint offset, QColor colour);

// Piece `index` of `picture` (the photo scaled to the cut's size): its bounding
// box, transparent outside the piece.
QImage pieceImage(const Cut& cut, const QImage& picture, int index);
