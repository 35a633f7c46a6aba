#include "ui/qt/piece_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A box blur of reach `r` along rows or columns, in place.
void boxBlur(std::vector<int>& v, int w, int h, int r, bool rows)
{
    const int lines = rows ? h : w, length = rows ? w : h;
    const int step = rows ? 1 : w;
    const int window = 2 * r + 1;
    std::vector<int> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        int* base = v.data() + (rows ? l * w : l);
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = base[i * step];
        int sum = 0;
        for (int i = 0; i <= std::min(r, length - 1); ++i)
            sum += line[size_t(i)];
        for (int i = 0; i < length; ++i) {
            base[i * step] = sum / window;
            const int in = i + r + 1, out = i - r;
            if (in < length)
                sum += line[size_t(in)];
            if (out >= 0)
                sum -= line[size_t(out)];
        }
    }
}

// The largest value within `r` along rows or columns, in place.
void spread(std::vector<int>& v, int w, int h, int r, bool rows)
{
    const int lines = rows ? h : w, length = rows ? w : h;
    const int step = rows ? 1 : w;
    std::vector<int> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        int* base = v.data() + (rows ? l * w : l);
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = base[i * step];
        for (int i = 0; i < length; ++i) {
            int m = 0;
            for (int j = std::max(0, i - r); j <= std::min(length - 1, i + r); ++j)
                m = std::max(m, line[size_t(j)]);
            base[i * step] = m;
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
    std::vector<int> edge(size_t(w) * size_t(h)), shadow(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = qAlpha(line[x]);
            edge[size_t(y) * size_t(w) + size_t(x)] = a;
            const int sx = x + g.dx, sy = y + g.dy;
            if (sx < w && sy < h)
                shadow[size_t(sy) * size_t(w) + size_t(sx)] = a;
        }
    }
    spread(edge, w, h, g.edge, true);
    spread(edge, w, h, g.edge, false);
    for (int pass = 0; pass < 2; ++pass) {
        boxBlur(shadow, w, h, g.blur, true);
        boxBlur(shadow, w, h, g.blur, false);
    }
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const int a = qAlpha(line[x]);
            if (a == 255)
                continue;
            const int e = edge[i] * kEdgeOpacity / 255, s = shadow[i] * kShadowOpacity / 255;
            const int under = e + s - e * s / 255;
            // Black under the piece: only the opacity grows.
            const int total = a + under * (255 - a) / 255;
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
