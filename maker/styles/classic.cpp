// The classic cut: a regular grid, every inner edge with one tab of the same
// shape, its side, place and size drawn at random within a narrow range.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "maker/cut_style.h"
#include "maker/edges.h"

namespace {

constexpr double kMaxCell = 52;   // keeps a piece, tabs included, within 80 x 80
// The narrowest neck a tab may have, in pixels: small pieces widen their tabs
// to keep it. The shipped puzzles' necks are all wider, so their cut stays.
constexpr double kMinNeck = 3.2;
constexpr double kMinCell = 25;   // below it a widened tab crowds its cell and may leave a thread

Layout plan(QSize photo, int wanted)
{
    return planGrid(photo, wanted, kMaxCell, kMinCell);
}

// One inner edge: its side and jitter. The draws and their order are part of
// every classic puzzle made so far: change them and no seed gives back its cut.
std::vector<QPointF> classicEdge(QPointF from, QPointF to, QPointF normal, double unit, Random& random)
{
    TabShape shape;
    shape.side = random.uniform() < 0.5 ? -1.0 : 1.0;
    shape.shift = random.between(-0.05, 0.05);
    // The tab keeps its shape on the long side of an oblong cell: its width
    // follows the cell's short side, like its depth.
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    shape.width = random.between(0.92, 1.08) * std::min(1.0, unit / length);
    shape.width = std::max(shape.width, tabWidthForNeck(length, kMinNeck));
    shape.depth = random.between(0.92, 1.05);
    return tabbedEdge(from, to, normal, unit, shape);
}

std::vector<Outline> cut(const Layout& layout, Random& random)
{
    const int cols = layout.cols, rows = layout.rows, width = layout.picture.width(), height = layout.picture.height();
    if (cols < 1 || rows < 1 || width < cols || height < rows)
        throw std::invalid_argument("grid larger than its picture");
    std::vector<double> xs(cols + 1), ys(rows + 1);
    for (int c = 0; c <= cols; ++c)
        xs[c] = double(width) * c / cols;
    for (int r = 0; r <= rows; ++r)
        ys[r] = double(height) * r / rows;
    const double unit = std::min(double(width) / cols, double(height) / rows);

    return gridOutlines(
        cols, rows, [&](int c, int r) { return QPointF(xs[c], ys[r]); },
        [&](QPointF from, QPointF to, bool across) {
            return classicEdge(from, to, across ? QPointF(0, 1) : QPointF(1, 0), unit, random);
        });
}

}   // namespace

extern const CutStyle kClassic;
const CutStyle kClassic{"classico", "Classico", "griglia regolare, pezzi a incastro", 1, kMaxPieces, plan, cut};
