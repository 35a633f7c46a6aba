#include "maker/edges.h"

#include <cmath>
#include <iterator>
#include <numbers>

namespace {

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
constexpr double kTabDepth = 0.82;   // the head reaches about 0.23 of the unit
constexpr int kStepsPerCurve = 10;

}   // namespace

std::vector<QPointF> tabbedEdge(QPointF from, QPointF to, QPointF normal, double unit, const TabShape& shape)
{
    const bool plain = shape.bend == 0 && shape.wave == 0 && shape.lean == 0 && shape.turn == 0;
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    auto tOf = [&](int i) {
        const TabPoint& p = kTab[i];
        if (i == 0 || i == kTabLast)
            return p.t;
        const bool shoulder = i == 1 || i == kTabLast - 1;
        const double spread = shoulder && shape.shoulders >= 0 ? shape.shoulders : shape.width;
        return 0.5 + shape.shift + (p.t - 0.5) * spread;
    };
    auto dOf = [&](int i) { return kTab[i].d * kTabDepth * shape.depth * shape.side * unit; };

    std::vector<QPointF> points{from};
    points.reserve(kTabSegments * kStepsPerCurve + 1);
    for (int seg = 0; seg < kTabSegments; ++seg) {
        for (int k = 1; k <= kStepsPerCurve; ++k) {
            if (seg == kTabSegments - 1 && k == kStepsPerCurve) {
                points.push_back(to);   // the exact corner, shared with the next edge
                break;
            }
            const double s = double(k) / kStepsPerCurve, r = 1 - s;
            const double b0 = r * r * r, b1 = 3 * r * r * s, b2 = 3 * r * s * s, b3 = s * s * s;
            if (plain) {
                // A straight edge: the control points placed on the board, then
                // the curve through them.
                auto place = [&](int i) { return from + (to - from) * tOf(i) + normal * dOf(i); };
                const QPointF p0 = place(seg * 3), c1 = place(seg * 3 + 1), c2 = place(seg * 3 + 2), p1 = place(seg * 3 + 3);
                points.push_back(p0 * b0 + c1 * b1 + c2 * b2 + p1 * b3);
                continue;
            }
            // A curved edge: the tab drawn across a straight line first, then
            // bent with the edge, so the head keeps its round shape.
            double t = tOf(seg * 3) * b0 + tOf(seg * 3 + 1) * b1 + tOf(seg * 3 + 2) * b2 + tOf(seg * 3 + 3) * b3;
            const double d = dOf(seg * 3) * b0 + dOf(seg * 3 + 1) * b1 + dOf(seg * 3 + 2) * b2 + dOf(seg * 3 + 3) * b3;
            if (length > 0)
                t += shape.lean * d / length;
            const double arch = std::sin(std::numbers::pi * t);
            const double sway = unit * arch * (shape.bend * arch + shape.wave * std::sin(2 * std::numbers::pi * t)) +
                                shape.turn * length * t * (1 - t) * (1 - 2 * t);
            points.push_back(from + (to - from) * t + normal * (d + sway));
        }
    }
    return points;
}

double tabWidthForNeck(double length, double pixels)
{
    // The neck is narrowest about 0.12 of the tab's spread across.
    return length > 0 ? pixels / (0.12 * length) : 1;
}

std::vector<QPointF> straightEdge(QPointF from, QPointF to)
{
    return {from, to};
}

void appendEdge(Outline& outline, const std::vector<QPointF>& edge, bool reversed)
{
    if (!reversed)
        outline.insert(outline.end(), edge.begin(), edge.end() - 1);
    else
        outline.insert(outline.end(), edge.rbegin(), edge.rend() - 1);
}

QPointF normalOf(QPointF from, QPointF to)
{
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    return QPointF(-d.y() / length, d.x() / length);
}

std::vector<Outline> gridOutlines(int cols, int rows, const std::function<QPointF(int c, int r)>& corner,
                                  const std::function<std::vector<QPointF>(QPointF from, QPointF to, bool across)>& edge)
{
    // horizontal[r][c]: the edge on row line r (1..rows-1) under column c.
    // vertical[c][r]: the edge on column line c (1..cols-1) beside row r.
    std::vector<std::vector<std::vector<QPointF>>> horizontal(rows), vertical(cols);
    for (int r = 1; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            horizontal[r].push_back(edge(corner(c, r), corner(c + 1, r), true));
    for (int c = 1; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            vertical[c].push_back(edge(corner(c, r), corner(c, r + 1), false));

    std::vector<Outline> outlines;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            Outline outline;
            appendEdge(outline, r == 0 ? straightEdge(corner(c, 0), corner(c + 1, 0)) : horizontal[r][c], false);
            appendEdge(outline, c == cols - 1 ? straightEdge(corner(cols, r), corner(cols, r + 1)) : vertical[c + 1][r], false);
            appendEdge(outline, r == rows - 1 ? straightEdge(corner(c, rows), corner(c + 1, rows)) : horizontal[r + 1][c], true);
            appendEdge(outline, c == 0 ? straightEdge(corner(0, r), corner(0, r + 1)) : vertical[c][r], true);
            outlines.push_back(std::move(outline));
        }
    return outlines;
}
