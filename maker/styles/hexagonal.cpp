// The hexagonal cut: a honeycomb of six-sided pieces in columns, with a tab or
// a blank on every inner edge. The picture's edges run through corners of the
// honeycomb, so the pieces along them are cut straight into halves and
// five-sided pieces, never into slivers.
//
// Corners are counted on a lattice: X in half radii, Y in half heights. Column
// c has its centres at X = 3c + 1; even columns at Y = 0, 2, ... 2 rows (the
// first and last cut in half by the picture's top and bottom), odd columns at
// Y = 1, 3, ... 2 rows - 1. The picture spans X = 0 .. 3 cols - 1 and
// Y = 0 .. 2 rows: its left and right edges run through the outer corners of
// the first and last columns' flat sides.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "maker/cut_style.h"
#include "maker/edges.h"

namespace {

// A full hexagon is 2 radii wide and sqrt(3) radii high: 60 x 52 pixels at
// most, tabs included well within the 80 x 80 slot.
constexpr double kMaxRadius = 30;
// How far from regular a hexagon may be stretched to fit the photo's shape.
constexpr double kMaxStretch = 1.3;
constexpr int kMinPieces = 3;   // two columns of one row: two halves and a whole
constexpr double kMinNeck = 4;   // pixels: small pieces widen their tabs to keep it
// The smallest radius at which the tabs, widened for their necks, still leave
// the corners between them thick: a narrow photo allows fewer pieces.
constexpr double kMinRadius = 19.5;
const double kSqrt3 = std::sqrt(3.0);

int countOf(int cols, int rows)
{
    return (cols + 1) / 2 * (rows + 1) + cols / 2 * rows;
}

// The radius of the hexagons of a picture, the smaller way when stretched.
double radiusOf(QSize picture, int cols, int rows)
{
    return std::min(2.0 * picture.width() / (3 * cols - 1), double(picture.height()) / rows / kSqrt3);
}

Layout plan(QSize photo, int wanted)
{
    if (photo.width() <= 0 || photo.height() <= 0)
        throw std::invalid_argument("empty photo");
    wanted = std::clamp(wanted, kMinPieces, kMaxPieces);
    const double w = photo.width(), h = photo.height(), aspect = w / h;

    // The picture of a honeycomb: the photo as large as the board, the
    // largest hexagon and the photo's own pixels allow.
    auto pictureOf = [&](int cols, int rows) {
        const double scale = std::min({kBoardWidth / w, kBoardHeight / h, kMaxRadius * (3 * cols - 1) / 2 / w,
                                       kMaxRadius * kSqrt3 * rows / h, kMaxEnlargement});
        return QSize(std::max(3 * cols, int(std::floor(w * scale + 1e-9))),
                     std::max(2 * rows, int(std::floor(h * scale + 1e-9))));
    };

    Layout best;
    int bestDistance = INT32_MAX;
    double bestRatio = 0;
    for (int cols = 2; countOf(cols, 1) <= kMaxPieces; ++cols)
        for (int rows = 1; countOf(cols, rows) <= kMaxPieces; ++rows) {
            // Horizontal over vertical radius when the picture has the photo's shape.
            const double stretch = aspect * rows * kSqrt3 * 2 / (3 * cols - 1);
            const double ratio = std::max(stretch, 1 / stretch);
            // Regular enough, with hexagons whose tabs hold and a picture
            // worth the name; then the nearest count; then the most regular.
            const QSize picture = pictureOf(cols, rows);
            if (ratio > kMaxStretch || radiusOf(picture, cols, rows) < kMinRadius ||
                std::min(picture.width(), picture.height()) < kMinPictureSide)
                continue;
            const int distance = std::abs(countOf(cols, rows) - wanted);
            if (distance < bestDistance || (distance == bestDistance && ratio < bestRatio)) {
                bestDistance = distance;
                bestRatio = ratio;
                best.cols = cols;
                best.rows = rows;
            }
        }
    if (best.cols == 0)
        return {};   // too narrow a photo for any honeycomb
    best.picture = pictureOf(best.cols, best.rows);
    best.count = countOf(best.cols, best.rows);
    return best;
}

struct Lattice {
    int x, y;
    auto operator<=>(const Lattice&) const = default;
};

// The part of a convex polygon inside [0, maxX] x [0, maxY]. The picture's
// edges meet the honeycomb only in lattice points, so every corner of the
// result is one too.
std::vector<Lattice> clip(std::vector<Lattice> polygon, int maxX, int maxY)
{
    auto clipBy = [&](auto inside, auto cross) {
        std::vector<Lattice> out;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const Lattice a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            if (inside(a))
                out.push_back(a);
            if (inside(a) != inside(b))
                out.push_back(cross(a, b));
        }
        // Corners met twice (a cut through a corner) count once.
        std::vector<Lattice> unique;
        for (const Lattice& p : out)
            if (unique.empty() || !(unique.back() == p))
                unique.push_back(p);
        while (unique.size() > 1 && unique.front() == unique.back())
            unique.pop_back();
        polygon = std::move(unique);
    };
    auto at = [](int from, int to, int num, int den) {
        if ((to - from) * num % den != 0)
            throw std::logic_error("a honeycomb edge cut between lattice points");
        return from + (to - from) * num / den;
    };
    auto crossX = [&](int x) {
        return [&, x](Lattice a, Lattice b) { return Lattice{x, at(a.y, b.y, x - a.x, b.x - a.x)}; };
    };
    auto crossY = [&](int y) {
        return [&, y](Lattice a, Lattice b) { return Lattice{at(a.x, b.x, y - a.y, b.y - a.y), y}; };
    };
    clipBy([](Lattice p) { return p.x >= 0; }, crossX(0));
    clipBy([&](Lattice p) { return p.x <= maxX; }, crossX(maxX));
    clipBy([](Lattice p) { return p.y >= 0; }, crossY(0));
    clipBy([&](Lattice p) { return p.y <= maxY; }, crossY(maxY));
    return polygon;
}

std::vector<Outline> cut(const Layout& layout, Random& random)
{
    const int cols = layout.cols, rows = layout.rows, width = layout.picture.width(), height = layout.picture.height();
    if (cols < 2 || rows < 1 || width < 3 * cols || height < 2 * rows)
        throw std::invalid_argument("honeycomb larger than its picture");
    const int maxX = 3 * cols - 1, maxY = 2 * rows;
    // Every corner from its lattice point by one formula: shared corners are
    // equal bit for bit, and the picture's edges fall exactly on 0 and its
    // size. On whole pixels: a corner near a pixel's centre could leave that
    // pixel touching the rest of its piece only at a corner.
    auto point = [&](Lattice p) {
        return QPointF(std::round(double(width) * p.x / maxX), std::round(double(height) * p.y / maxY));
    };
    const double unit = radiusOf(layout.picture, cols, rows);

    // The cells in reading order (by centre row, then by column), cut to the picture.
    std::vector<std::vector<Lattice>> cells;
    for (int yc = 0; yc <= maxY; ++yc)
        for (int c = 0; c < cols; ++c) {
            if ((yc + c) % 2 != 0)
                continue;
            const int xc = 3 * c + 1;
            std::vector<Lattice> cell = clip(
                {{xc + 2, yc}, {xc + 1, yc + 1}, {xc - 1, yc + 1}, {xc - 2, yc}, {xc - 1, yc - 1}, {xc + 1, yc - 1}},
                maxX, maxY);
            if (cell.size() >= 3)
                cells.push_back(std::move(cell));
        }
    auto border = [&](Lattice a, Lattice b) {
        return (a.x == b.x && (a.x == 0 || a.x == maxX)) || (a.y == b.y && (a.y == 0 || a.y == maxY));
    };
    // The halves along the top and bottom are too low to take a blank beside
    // another: their every tab points out of them. Their sides, as they run.
    std::set<std::pair<Lattice, Lattice>> tabsOut;
    for (const std::vector<Lattice>& cell : cells) {
        int twiceArea = 0;
        for (size_t i = 0; i < cell.size(); ++i) {
            const Lattice a = cell[i], b = cell[(i + 1) % cell.size()];
            twiceArea += a.x * b.y - b.x * a.y;
        }
        if (std::abs(twiceArea) < 9)   // a whole hexagon is 12 in lattice units
            for (size_t i = 0; i < cell.size(); ++i)
                tabsOut.insert({cell[i], cell[(i + 1) % cell.size()]});
    }

    std::map<std::pair<Lattice, Lattice>, std::vector<QPointF>> edges;   // each inner edge once, from its smaller end
    auto edge = [&](Lattice a, Lattice b) -> const std::vector<QPointF>& {
        auto [it, added] = edges.try_emplace({a, b});
        if (added) {
            const QPointF from = point(a), to = point(b);
            const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
            TabShape shape;
            shape.side = random.uniform() < 0.5 ? -1.0 : 1.0;
            // The normal points into the piece that runs along the edge from
            // a to b: a half running that way gets its tab pointing out.
            if (tabsOut.count({a, b}))
                shape.side = -1;
            else if (tabsOut.count({b, a}))
                shape.side = 1;
            shape.shift = random.between(-0.03, 0.03);
            // Hexagon sides are short: neck and head take a larger share of
            // them than of a grid cell's side, to keep a head worth seeing and
            // a neck that holds; the shoulders keep the classic spread.
            shape.width = random.between(0.95, 1.05) * 1.6 * std::min(1.0, unit / length);
            shape.shoulders = std::min(1.0, unit / length);
            shape.width = std::max(shape.width, tabWidthForNeck(length, kMinNeck));
            shape.depth = random.between(0.92, 1.05) * 1.45;
            it->second = tabbedEdge(from, to, normalOf(from, to), unit, shape);
        }
        return it->second;
    };

    std::vector<Outline> outlines;
    for (const std::vector<Lattice>& cell : cells) {
        Outline outline;
        for (size_t i = 0; i < cell.size(); ++i) {
            const Lattice a = cell[i], b = cell[(i + 1) % cell.size()];
            if (border(a, b))
                appendEdge(outline, straightEdge(point(a), point(b)), false);
            else if (a < b)
                appendEdge(outline, edge(a, b), false);
            else
                appendEdge(outline, edge(b, a), true);
        }
        outlines.push_back(std::move(outline));
    }
    if (int(outlines.size()) != countOf(cols, rows))
        throw std::logic_error("the honeycomb has not the planned number of pieces");
    return outlines;
}

}   // namespace

extern const CutStyle kHexagonal;
const CutStyle kHexagonal{"esagoni", "Esagoni", "pezzi a sei lati, a nido d'ape, con incastri", kMinPieces, kMaxPieces,
                          plan, cut};
