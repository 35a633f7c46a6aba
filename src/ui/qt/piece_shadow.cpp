#include "ui/qt/piece_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// In design pixels: the edge's width, the shadow's offset and the reach of
// each of its two box blurs. Opacities out of 255: the edge turns the white
// table next to a piece to 150, the shadow adds to it below and right.
constexpr double kEdgeWidth = 0.6;
constexpr double kShadowX = 0.7, kShadowY = 1.0;
constexpr double kShadowBlur = 0.7;
constexpr int kEdgeOpacity = 105;
constexpr int kShadowOpacity = 80;

struct Geometry {
    int edge;       // device pixels, at least one
    int dx, dy;     // the shadow's offset
    int blur;       // each box blur reaches this far either way
};

Geometry geometryAt(double k)
{
    return {std::max(1, int(std::lround(kEdgeWidth * k))), int(std::lround(kShadowX * k)), int(std::lround(kShadowY * k)),
            std::max(1, int(std::lround(kShadowBlur * k)))};
}

// Opacities of a picture, a byte a pixel, and what is worked out from them;
// kept from one piece to the next (a piece at 3x is some 40 000 pixels, and
// memory freshly asked of the system costs more than the work). Each step
// reads one plane and writes another, row by row, so that the compiler can
// work on many pixels at once.
struct Planes {
    std::vector<uint8_t> a, b, c;
    std::vector<int> sums;
};

// `to` is the largest of `from` within `r` along each row.
void spreadRows(const uint8_t* from, uint8_t* to, int w, int h, int r)
{
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = from + size_t(y) * size_t(w);
        uint8_t* out = to + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            uint8_t m = 0;
            for (int j = std::max(0, x - r), end = std::min(w - 1, x + r); j <= end; ++j)
                m = std::max(m, in[j]);
            out[x] = m;
        }
    }
}

// `to` is the largest of `from` within `r` along each column.
void spreadColumns(const uint8_t* from, uint8_t* to, int w, int h, int r)
{
    for (int y = 0; y < h; ++y) {
        uint8_t* out = to + size_t(y) * size_t(w);
        std::memset(out, 0, size_t(w));
        for (int j = std::max(0, y - r), end = std::min(h - 1, y + r); j <= end; ++j) {
            const uint8_t* in = from + size_t(j) * size_t(w);
            for (int x = 0; x < w; ++x)
                out[x] = std::max(out[x], in[x]);
        }
    }
}

// `to` is the mean of `from` within `r` along each row.
void blurRows(const uint8_t* from, uint8_t* to, int w, int h, int r)
{
    const int scale = (1 << 16) / (2 * r + 1);   // the division as a product
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = from + size_t(y) * size_t(w);
        uint8_t* out = to + size_t(y) * size_t(w);
        int sum = 0;
        for (int x = 0; x <= std::min(r, w - 1); ++x)
            sum += in[x];
        for (int x = 0; x < w; ++x) {
            out[x] = uint8_t((sum * scale) >> 16);
            if (x + r + 1 < w)
                sum += in[x + r + 1];
            if (x - r >= 0)
                sum -= in[x - r];
        }
    }
}

// `to` is the mean of `from` within `r` along each column.
void blurColumns(const uint8_t* from, uint8_t* to, int w, int h, int r, std::vector<int>& sums)
{
    const int scale = (1 << 16) / (2 * r + 1);
    sums.assign(size_t(w), 0);
    for (int j = 0; j <= std::min(r, h - 1); ++j) {
        const uint8_t* in = from + size_t(j) * size_t(w);
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += in[x];
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* out = to + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = uint8_t((sums[size_t(x)] * scale) >> 16);
        if (y + r + 1 < h) {
            const uint8_t* in = from + size_t(y + r + 1) * size_t(w);
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] += in[x];
        }
        if (y - r >= 0) {
            const uint8_t* in = from + size_t(y - r) * size_t(w);
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] -= in[x];
        }
    }
}

} // namespace

QMargins shadowMargins(double k)
{
    const Geometry g = geometryAt(k);
    const int reach = 2 * g.blur;
    return QMargins(std::max(g.edge, reach - g.dx), std::max(g.edge, reach - g.dy), std::max(g.edge, reach + g.dx),
                    std::max(g.edge, reach + g.dy));
}

void addShadow(QImage& image, double k)
{
    const Geometry g = geometryAt(k);
    const int w = image.width(), h = image.height();
    if (w == 0 || h == 0)
        return;
    thread_local Planes p;
    const size_t n = size_t(w) * size_t(h);
    p.a.assign(n, 0);   // the piece's opacity
    p.b.assign(n, 0);   // the same, moved by the shadow's offset
    p.c.resize(n);
    uint8_t *a = p.a.data(), *b = p.b.data(), *c = p.c.data();
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* row = a + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            row[x] = uint8_t(qAlpha(line[x]));
        if (y + g.dy < h && g.dx < w)
            std::memcpy(b + size_t(y + g.dy) * size_t(w) + size_t(g.dx), row, size_t(w - g.dx));
    }
    // The soft shadow: twice a box blur each way, in b.
    for (int pass = 0; pass < 2; ++pass) {
        blurRows(b, c, w, h, g.blur);
        blurColumns(c, b, w, h, g.blur, p.sums);
    }
    // The edge: the opacity spread a little each way, in a.
    spreadRows(a, c, w, h, g.edge);
    spreadColumns(c, a, w, h, g.edge);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* e = a + size_t(y) * size_t(w);
        const uint8_t* s = b + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const int opacity = qAlpha(line[x]);
            if (opacity == 255 || (e[x] == 0 && s[x] == 0))
                continue;
            const int over = e[x] * kEdgeOpacity / 255, soft = s[x] * kShadowOpacity / 255;
            const int under = over + soft - over * soft / 255;
            // Black under the piece: only the opacity grows.
            const int total = opacity + under * (255 - opacity) / 255;
            line[x] = (line[x] & 0x00ffffffu) | uint32_t(total) << 24;
        }
    }
}

QImage withShadow(const QImage& piece, double k)
{
    const QMargins m = shadowMargins(k);
    const QImage plain = piece.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(plain.size().grownBy(m), QImage::Format_ARGB32_Premultiplied);
    out.fill(0);
    for (int y = 0; y < plain.height(); ++y)
        std::memcpy(reinterpret_cast<QRgb*>(out.scanLine(y + m.top())) + m.left(), plain.constScanLine(y),
                    size_t(plain.width()) * sizeof(QRgb));
    addShadow(out, k);
    return out;
}

std::vector<uint32_t> rimOf(const QImage& plain)
{
    std::vector<uint32_t> rim;
    const int w = plain.width();
    for (int y = 0; y < plain.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = qAlpha(line[x]);
            if (a != 0 && a != 255)
                rim.push_back(uint32_t(y * w + x) << 8 | uint32_t(a));
        }
    }
    return rim;
}

void removeShadow(QImage& image, const std::vector<uint32_t>& rim)
{
    const int w = image.width();
    std::vector<QRgb> colours;
    colours.reserve(rim.size());
    for (const uint32_t r : rim)
        colours.push_back(reinterpret_cast<const QRgb*>(image.constScanLine(int(r >> 8) / w))[(r >> 8) % uint32_t(w)]);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) != 255)
                line[x] = 0;
    }
    for (size_t i = 0; i < rim.size(); ++i) {
        const uint32_t at = rim[i] >> 8;
        reinterpret_cast<QRgb*>(image.scanLine(int(at) / w))[at % uint32_t(w)] =
            (colours[i] & 0x00ffffffu) | (rim[i] & 0xffu) << 24;
    }
}

QImage grownByAPixel(const QImage& piece)
{
    const QImage in = piece.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = in.width(), h = in.height();
    QImage out(w + 2, h + 2, QImage::Format_ARGB32_Premultiplied);
    auto at = [&](int x, int y) -> QRgb {
        return x < 0 || y < 0 || x >= w || y >= h ? 0u : reinterpret_cast<const QRgb*>(in.constScanLine(y))[x];
    };
    for (int y = 0; y < h + 2; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w + 2; ++x) {
            QRgb c = at(x - 1, y - 1);
            if (qAlpha(c) != 255)
                for (int dy = -1; dy <= 1 && qAlpha(c) != 255; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (const QRgb n = at(x - 1 + dx, y - 1 + dy); qAlpha(n) == 255) {
                            c = n;
                            break;
                        }
            line[x] = c;
        }
    }
    return out;
}
