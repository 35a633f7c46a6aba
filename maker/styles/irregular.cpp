// The irregular cut: the grid's corners moved at random, every inner edge a
// gentle curve with a tab of its own size, place and tilt, so that no two
// pieces share a shape and none is a rectangle.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "maker/cut_style.h"
#include "maker/edges.h"

namespace {

// Smaller cells than the classic cut: moved corners and curved edges make a
// piece up to about 1.8 cells wide, still within the 80 x 80 slot.
constexpr double kMaxCell = 42;
// How far a corner moves, in cells, and how much an edge bows and sways, in
// units. Kept small enough that two tabs near one corner never meet and the
// piece between two blanks stays thick.
constexpr double kCornerJitter = 0.09;
constexpr double kBend = 0.04, kWave = 0.02;
constexpr double kMinNeck = 4;   // pixels: small pieces widen their tabs to keep it
constexpr double kMinCell = 28;  // moved corners and tabs need more room than the classic cut's
constexpr int kMinPieces = 2;     // one piece would be a plain rectangle, nothing irregular

Layout plan(QSize photo, int wanted)
{
    return planGrid(photo, wanted, kMaxCell, kMinCell, kMinPieces);
}

// An edge between two moved corners. `across` tells whether the edge runs
// left to right (else top to bottom): it leaves its corners along that axis,
// so that four pieces meet at a corner square and none ends in a spike.
std::vector<QPointF> irregularEdge(QPointF from, QPointF to, bool across, double unit, Random& random)
{
    TabShape shape;
    shape.side = random.uniform() < 0.5 ? -1.0 : 1.0;
    shape.shift = random.between(-0.06, 0.06);
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    shape.width = random.between(0.9, 1.12) * std::min(1.0, unit / length);
    shape.shoulders = shape.width;
    shape.width = std::max(shape.width, tabWidthForNeck(length, kMinNeck));
    shape.depth = random.between(0.85, 1.1);
    shape.bend = random.between(-kBend, kBend);
    shape.wave = random.between(-kWave, kWave);
    shape.lean = random.between(-0.08, 0.08);
    const QPointF u = (to - from) / length;
    shape.turn = across ? -u.y() / u.x() : u.x() / u.y();
    return tabbedEdge(from, to, normalOf(from, to), unit, shape);
}

std::vector<Outline> cut(const Layout& layout, Random& random)
{
    const int cols = layout.cols, rows = layout.rows, width = layout.picture.width(), height = layout.picture.height();
    if (cols < 1 || rows < 1 || width < cols || height < rows)
        throw std::invalid_argument("grid larger than its picture");
    const double cellW = double(width) / cols, cellH = double(height) / rows;
    const double unit = std::min(cellW, cellH);

    // Corners: inner ones move both ways, those on the picture's edge only
    // along it, the picture's own four stay.
    std::vector<std::vector<QPointF>> corners(cols + 1, std::vector<QPointF>(rows + 1));
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c) {
            double x = c == cols ? width : cellW * c, y = r == rows ? height : cellH * r;
            if (c > 0 && c < cols)
                x += random.between(-kCornerJitter, kCornerJitter) * cellW;
            if (r > 0 && r < rows)
                y += random.between(-kCornerJitter, kCornerJitter) * cellH;
            // On whole pixels: a corner near a pixel's centre could leave that
            // pixel touching the rest of its piece only at a corner.
            corners[c][r] = QPointF(std::round(x), std::round(y));
        }
    return gridOutlines(
        cols, rows, [&](int c, int r) { return corners[c][r]; },
        [&](QPointF from, QPointF to, bool across) { return irregularEdge(from, to, across, unit, random); });
}

}   // namespace

extern const CutStyle kIrregular;
const CutStyle kIrregular{"irregolare", "Irregolare", "ogni pezzo di forma sua, bordi curvi e incastri vari",
                          kMinPieces, kMaxPieces, plan, cut};
