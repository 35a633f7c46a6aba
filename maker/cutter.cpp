#include "maker/cutter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace {

// How far from square a cell may be (long side over short side).
constexpr double kMaxCellRatio = 1.35;

// The tab, on an edge running from t = 0 to t = 1, as cubic Bezier segments
// of (t, d) points: d is the bulge towards the neighbour in units of the
// cell's short side. Shoulder, neck, round head, neck, shoulder.
struct TabPoint {
    double t, d;
};
constexpr TabPoint kTab[] = {
    {0.00, 0.00}, {0.20, 0.00}, {0.42, -0.02}, {0.44, 0.04},   // shoulder
    {0.46, 0.09}, {0.36, 0.12}, {0.36, 0.18},                  // neck widening into the head
    {0.36, 0.25}, {0.42, 0.28}, {0.50, 0.28},                  // round head
    {0.58, 0.28}, {0.64, 0.25}, {0.64, 0.18},
    {0.64, 0.12}, {0.54, 0.09}, {0.56, 0.04},                  // neck
    {0.58, -0.02}, {0.80, 0.00}, {1.00, 0.00},                 // shoulder
};
constexpr int kTabLast = int(std::size(kTab)) - 1;
constexpr int kTabSegments = kTabLast / 3;
constexpr double kTabDepth = 0.82;   // the head reaches about 0.23 of the cell's short side
constexpr int kStepsPerCurve = 10;

// One inner edge: its side and jitter, drawn once and shared by both pieces.
std::vector<QPointF> tabbedEdge(QPointF from, QPointF to, QPointF normal, double unit, Random& random)
{
    const double side = random.uniform() < 0.5 ? -1.0 : 1.0;
    const double shift = random.between(-0.05, 0.05);
    // The tab keeps its shape on the long side of an oblong cell: its width
    // follows the cell's short side, like its depth.
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    const double widthScale = random.between(0.92, 1.08) * std::min(1.0, unit / length);
    const double depthScale = random.between(0.92, 1.05);

    auto place = [&](int i) {
        const TabPoint& p = kTab[i];
        const double t = (i == 0 || i == kTabLast) ? p.t : 0.5 + shift + (p.t - 0.5) * widthScale;
        const double d = p.d * kTabDepth * depthScale * side * unit;
        return from + (to - from) * t + normal * d;
    };

    std::vector<QPointF> points{from};
    for (int seg = 0; seg < kTabSegments; ++seg) {
        const QPointF p0 = place(seg * 3), c1 = place(seg * 3 + 1), c2 = place(seg * 3 + 2), p1 = place(seg * 3 + 3);
        for (int k = 1; k <= kStepsPerCurve; ++k) {
            if (seg == kTabSegments - 1 && k == kStepsPerCurve) {
                points.push_back(to);   // the exact corner, shared with the straight edges
                break;
            }
            const double s = double(k) / kStepsPerCurve, r = 1 - s;
            points.push_back(p0 * (r * r * r) + c1 * (3 * r * r * s) + c2 * (3 * r * s * s) + p1 * (s * s * s));
        }
    }
    return points;
}

void append(std::vector<QPointF>& outline, const std::vector<QPointF>& edge, bool reversed)
{
    // Each edge ends on the corner where the next one starts: leave it out.
    if (!reversed)
        outline.insert(outline.end(), edge.begin(), edge.end() - 1);
    else
        outline.insert(outline.end(), edge.rbegin(), edge.rend() - 1);
}

// Marks the pixels whose centres lie inside the outline (even-odd, crossings
// computed the same way for a segment whichever piece it belongs to, so that
// pieces sharing an edge never share or miss a pixel).
void rasterise(const std::vector<QPointF>& outline, int16_t label, int width, int height,
               std::vector<int16_t>& labels, std::vector<int>& hits)
{
    double top = outline[0].y(), bottom = top;
    for (const QPointF& p : outline) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const int rowFrom = std::max(0, int(std::ceil(top - 0.5)));
    const int rowTo = std::min(height - 1, int(std::ceil(bottom - 0.5)) - 1);
    std::vector<double> crossings;
    for (int y = rowFrom; y <= rowTo; ++y) {
        const double yc = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < outline.size(); ++i) {
            QPointF a = outline[i], b = outline[(i + 1) % outline.size()];
            if (a.y() == b.y())
                continue;
            if (a.y() > b.y())
                std::swap(a, b);
            if (yc < a.y() || yc >= b.y())
                continue;
            crossings.push_back(a.x() + (yc - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            const int from = std::max(0, int(std::ceil(crossings[i] - 0.5)));
            const int to = std::min(width - 1, int(std::ceil(crossings[i + 1] - 0.5)) - 1);
            for (int x = from; x <= to; ++x) {
                labels[size_t(y) * width + x] = label;
                ++hits[size_t(y) * width + x];
            }
        }
    }
}

}   // namespace

uint64_t Random::next()
{
    // splitmix64: fixed arithmetic, the same numbers on every platform.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Random::uniform()
{
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

GridChoice chooseGrid(QSize photo, int wanted)
{
    if (photo.width() <= 0 || photo.height() <= 0)
        throw std::invalid_argument("empty photo");
    wanted = std::clamp(wanted, 1, kMaxPieces);
    const double w = photo.width(), h = photo.height(), aspect = w / h;

    GridChoice best;
    int bestDistance = INT32_MAX;
    double bestRatio = 0;
    for (int cols = 1; cols <= kMaxPieces; ++cols)
        for (int rows = 1; cols * rows <= kMaxPieces; ++rows) {
            const double cell = aspect * rows / cols;   // cell width over height
            const double ratio = std::max(cell, 1 / cell);
            if (ratio > kMaxCellRatio && cols * rows > 1)
                continue;
            const int distance = std::abs(cols * rows - wanted);
            if (distance < bestDistance || (distance == bestDistance && ratio < bestRatio)) {
                bestDistance = distance;
                bestRatio = ratio;
                best.cols = cols;
                best.rows = rows;
            }
        }

    const double scale = std::min({kBoardWidth / w, kBoardHeight / h, kMaxCell * best.cols / w, kMaxCell * best.rows / h});
    best.picture = QSize(std::max(best.cols, int(std::floor(w * scale + 1e-9))),
                         std::max(best.rows, int(std::floor(h * scale + 1e-9))));
    return best;
}

Cut cutGrid(const GridChoice& grid, Random& random)
{
    const int cols = grid.cols, rows = grid.rows, width = grid.picture.width(), height = grid.picture.height();
    if (cols < 1 || rows < 1 || width < cols || height < rows)
        throw std::invalid_argument("grid larger than its picture");
    std::vector<double> xs(cols + 1), ys(rows + 1);
    for (int c = 0; c <= cols; ++c)
        xs[c] = double(width) * c / cols;
    for (int r = 0; r <= rows; ++r)
        ys[r] = double(height) * r / rows;
    const double unit = std::min(double(width) / cols, double(height) / rows);

    auto corner = [&](int c, int r) { return QPointF(xs[c], ys[r]); };
    // horizontal[r][c]: the edge on row line r (1..rows-1) under column c, left to right.
    // vertical[c][r]: the edge on column line c (1..cols-1) beside row r, top to bottom.
    std::vector<std::vector<std::vector<QPointF>>> horizontal(rows), vertical(cols);
    for (int r = 1; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            horizontal[r].push_back(tabbedEdge(corner(c, r), corner(c + 1, r), QPointF(0, 1), unit, random));
    for (int c = 1; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            vertical[c].push_back(tabbedEdge(corner(c, r), corner(c, r + 1), QPointF(1, 0), unit, random));

    Cut cut;
    cut.grid = grid;
    cut.labels.assign(size_t(width) * height, -1);
    std::vector<int> hits(size_t(width) * height, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::vector<QPointF> outline;
            if (r == 0)
                append(outline, {corner(c, 0), corner(c + 1, 0)}, false);
            else
                append(outline, horizontal[r][c], false);
            if (c == cols - 1)
                append(outline, {corner(cols, r), corner(cols, r + 1)}, false);
            else
                append(outline, vertical[c + 1][r], false);
            if (r == rows - 1)
                append(outline, {corner(c, rows), corner(c + 1, rows)}, true);
            else
                append(outline, horizontal[r + 1][c], true);
            if (c == 0)
                append(outline, {corner(0, r), corner(0, r + 1)}, true);
            else
                append(outline, vertical[c][r], true);
            rasterise(outline, int16_t(cut.outlines.size()), width, height, cut.labels, hits);
            cut.outlines.push_back(std::move(outline));
        }

    cut.bounds.assign(cut.outlines.size(), QRect());
    std::vector<int> x0(cut.outlines.size(), width), y0(cut.outlines.size(), height), x1(cut.outlines.size(), -1),
        y1(cut.outlines.size(), -1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (hits[size_t(y) * width + x] != 1)
                throw std::logic_error("the cut does not cover the picture exactly once");
            const int p = cut.labels[size_t(y) * width + x];
            x0[p] = std::min(x0[p], x);
            y0[p] = std::min(y0[p], y);
            x1[p] = std::max(x1[p], x);
            y1[p] = std::max(y1[p], y);
        }
    for (size_t p = 0; p < cut.outlines.size(); ++p) {
        if (x1[p] < 0)
            throw std::logic_error("a piece without pixels");
        cut.bounds[p] = QRect(QPoint(x0[p], y0[p]), QPoint(x1[p], y1[p]));
    }
    return cut;
}

QImage drawOutline(const Cut& cut, QSize size, QPoint offset, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colour, 1.2));
    painter.translate(offset);
    for (const auto& outline : cut.outlines) {
        QPainterPath path;
        path.moveTo(outline[0]);
        for (size_t i = 1; i < outline.size(); ++i)
            path.lineTo(outline[i]);
        path.closeSubpath();
        painter.drawPath(path);
    }
    painter.end();
    return img;
}

QImage pieceImage(const Cut& cut, const QImage& picture, int index)
{
    const QRect box = cut.bounds[index];
    const QImage src = picture.format() == QImage::Format_ARGB32 ? picture : picture.convertToFormat(QImage::Format_ARGB32);
    QImage img(box.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < box.height(); ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(src.constScanLine(box.top() + y));
        QRgb* to = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < box.width(); ++x)
            if (cut.pieceAt(box.left() + x, box.top() + y) == index)
                to[x] = from[box.left() + x] | 0xff000000u;
    }
    return img;
}
