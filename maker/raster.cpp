/*
 * Turns a cut's polygon outlines into pixels. rasterise scan-converts each outline into a
 * per-pixel label map. It refuses any cut that leaves a pixel unowned or doubly owned, and it
 * records each piece's bounding box. pieceImage and pieceHolds read those labels and boxes, so
 * they need a Cut made by rasterise. drawOutline paints the same polygons as lines on white.
 */
#include "maker/raster.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Marks the pixels whose centres lie inside the outline (even-odd, crossings
// computed the same way for a segment whichever piece it belongs to, so that
// pieces sharing an edge never share or miss a pixel).
void fill(const Outline& outline, int16_t label, int width, int height, std::vector<int16_t>& labels,
          std::vector<uint8_t>& hits)
{
    double top = outline[0].y(), bottom = top;
    for (const QPointF& p : outline) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Rows whose centre y+0.5 lies in [top, bottom). With top 2.5 and bottom 5.5 this gives rows 2
    // to 4; row 5's centre, 5.5, is excluded, matching the half-open test below.
    const int rowFrom = std::max(0, int(std::ceil(top - 0.5)));
    const int rowTo = std::min(height - 1, int(std::ceil(bottom - 0.5)) - 1);
    std::vector<double> crossings;
    for (int y = rowFrom; y <= rowTo; ++y) {
        const double yc = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < outline.size(); ++i) {
            QPointF a = outline[i], b = outline[(i + 1) % outline.size()];
            // A horizontal edge never crosses a row centre, and skipping it avoids dividing by
            // zero.
            if (a.y() == b.y())
                continue;
            // Both pieces sharing an edge compute its crossing from the same lower endpoint, so
            // they get bit-identical x values whichever way each one walks the edge.
            if (a.y() > b.y())
                std::swap(a, b);
            // The half-open test counts a vertex shared by two edges only once.
            if (yc < a.y() || yc >= b.y())
                continue;
            crossings.push_back(a.x() + (yc - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Same rounding as the rows: crossings 3.2 and 7.5 give columns 3 to 6, whose centres
            // 3.5 to 6.5 lie between them.
            const int from = std::max(0, int(std::ceil(crossings[i] - 0.5)));
            const int to = std::min(width - 1, int(std::ceil(crossings[i + 1] - 0.5)) - 1);
            for (int x = from; x <= to; ++x) {
                labels[size_t(y) * width + x] = label;
                // Hits stop at 2, so the byte cannot wrap. Only a count of exactly 1 is accepted
                // later.
                hits[size_t(y) * width + x] = uint8_t(std::min(2, hits[size_t(y) * width + x] + 1));
            }
        }
    }
}

// The number of connected regions of the set cells of a w x h mask whose
// outermost ring is clear, through the 4 or the 8 neighbours of a cell.
int regions(const std::vector<uint8_t>& set, int w, int h, bool eight)
{
    // A flood fill with an explicit stack; each set cell not yet seen starts a new region.
    std::vector<uint8_t> seen(set.size(), 0);
    std::vector<int> stack;
    int count = 0;
    for (int start = 0; start < w * h; ++start) {
        if (!set[start] || seen[start])
            continue;
        ++count;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                        continue;
                    const int next = at + dy * w + dx;   // never off the mask: its ring is clear
                    if (set[next] && !seen[next]) {
                        seen[next] = 1;
                        stack.push_back(next);
                    }
                }
        }
    }
    return count;
}

}   // namespace

Cut rasterise(const Layout& layout, std::vector<Outline> outlines)
{
    const int width = layout.picture.width(), height = layout.picture.height();
    // Labels are int16_t with -1 meaning no owner, so the piece count must fit below INT16_MAX.
    if (width < 1 || height < 1 || outlines.empty() || outlines.size() > size_t(INT16_MAX))
        throw std::logic_error("a cut of nothing");
    Cut cut;
    cut.layout = layout;
    // count is replaced by the actual number of outlines.
    cut.layout.count = int(outlines.size());
    cut.outlines = std::move(outlines);
    cut.labels.assign(size_t(width) * height, -1);
    std::vector<uint8_t> hits(size_t(width) * height, 0);
    for (size_t p = 0; p < cut.outlines.size(); ++p) {
        if (cut.outlines[p].size() < 3)
            throw std::logic_error("a piece outline of fewer than three points");
        fill(cut.outlines[p], int16_t(p), width, height, cut.labels, hits);
    }

    const size_t n = cut.outlines.size();
    std::vector<int> x0(n, width), y0(n, height), x1(n, -1), y1(n, -1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // This check also ensures the label read next is a real piece, never -1.
            if (hits[size_t(y) * width + x] != 1)
                throw std::logic_error("the cut does not cover the picture exactly once");
            const int p = cut.labels[size_t(y) * width + x];
            x0[p] = std::min(x0[p], x);
            y0[p] = std::min(y0[p], y);
            x1[p] = std::max(x1[p], x);
            y1[p] = std::max(y1[p], y);
        }
    cut.bounds.assign(n, QRect());
    for (size_t p = 0; p < n; ++p) {
        // x1 left at -1 means the piece received no pixel.
        if (x1[p] < 0)
            throw std::logic_error("a piece without pixels");
        // The two-corner QRect is inclusive: width is x1 - x0 + 1.
        cut.bounds[p] = QRect(QPoint(x0[p], y0[p]), QPoint(x1[p], y1[p]));
    }
    return cut;
}

QImage drawOutline(const Cut& cut, QSize size, QPoint offset, QColor colour)
{
    return drawOutline(cut.outlines, size, QTransform::fromTranslate(offset.x(), offset.y()), colour);
}

QImage drawOutline(const std::vector<Outline>& outlines, QSize size, const QTransform& transform, QColor colour,
                   QImage::Format format)
{
    QImage img(size, format);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colour, kOutlinePen));
    // The transform is set before drawing, so the kOutlinePen width scales with it.
    painter.setTransform(transform);
    for (const Outline& outline : outlines) {
        QPainterPath path;
        path.moveTo(outline[0]);
        for (size_t i = 1; i < outline.size(); ++i)
            path.lineTo(outline[i]);
        path.closeSubpath();
        painter.drawPath(path);
    }
    // Painting ends before the image is returned.
    painter.end();
    return img;
}

QImage pieceImage(const Cut& cut, const QImage& picture, int index)
{
    const QRect box = cut.bounds[index];
    // Converts only when needed; buildPuzzle already passes ARGB32.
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

bool pieceHolds(const Cut& cut, int index)
{
    const QRect box = cut.bounds[size_t(index)];
    // The piece's box with a clear ring of two pixels round it.
    const int w = box.width() + 4, h = box.height() + 4;
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            mask[size_t(y - box.top() + 2) * w + (x - box.left() + 2)] = cut.pieceAt(x, y) == index;
    // Four-neighbour connectivity: pixels touching only at a corner count as separate regions.
    if (regions(mask, w, h, false) != 1)
        return false;
    std::vector<uint8_t> shaved(mask.size(), 0);
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            // A pixel survives only if its whole 3x3 block is set, so any neck two pixels wide or
            // less vanishes.
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx)
                    all = mask[size_t(y + dy) * w + x + dx] != 0;
            shaved[size_t(y) * w + x] = all;
        }
    return regions(shaved, w, h, true) == 1;
}
