/*
 * Tests for encodeGif that build a picture in memory, encode it, decode the bytes with Qt's own
 * GIF reader and compare the result pixel by pixel with the source. A photo with far more than 255
 * colours must come back within a bounded per-pixel error, and its dithered local averages must
 * stay close to the source. Alpha splits at 128 into fully opaque or fully clear. A picture whose
 * colours fit one palette must be kept exactly. Equal pixels must give equal bytes, a one-pixel
 * picture must survive, and a null picture must throw.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "maker/gif_writer.h"

namespace {

QImage decode(const std::string& bytes)
{
    // Naming "GIF" makes Qt decode as GIF instead of guessing the format. Converting to ARGB32
    // makes pixel() carry alpha, so the result compares directly with the ARGB32 sources.
    QImage img = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "GIF");
    return img.convertToFormat(QImage::Format_ARGB32);
}

// A photo-like picture: smooth gradients (a sky-like blend) with a little
// texture, far more than 255 colours.
QImage photoLike(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red rises from left to right and green from top to bottom, so most pixels differ.
            // With w = 160, x = 159 gives 255. A width or height of 1 would divide by zero here.
            const int r = (x * 255) / (w - 1);
            const int g = (y * 255) / (h - 1);
            // Blue is the mean of red and green plus a ripple of at most ±20, clamped to 0..255.
            // This adds the texture that a plain blend lacks.
            const int b = std::clamp(int((r + g) / 2 + 20 * std::sin(x * 0.3) * std::cos(y * 0.2)), 0, 255);
            img.setPixel(x, y, qRgb(r, g, b));
        }
    return img;
}

// Mean of each channel over a square around (x, y), opaque pixels only.
std::array<double, 3> localMean(const QImage& img, int cx, int cy, int radius)
{
    std::array<double, 3> s{0, 0, 0};
    int n = 0;
    // The square holds (2·radius + 1)² pixels, 49 for radius 3. Nothing clips it, so callers keep
    // it inside the picture.
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            const QRgb p = img.pixel(x, y);
            s[0] += qRed(p);
            s[1] += qGreen(p);
            s[2] += qBlue(p);
            ++n;
        }
    for (double& v : s)
        v /= n;
    return s;
}

}   // namespace

TEST(GifWriter, PhotoRoundTripsWithinThePaletteError)
{
    const QImage src = photoLike(160, 120);
    const std::string bytes = encodeGif(src);
    // The 89a version is the one that can mark a palette entry as transparent.
    ASSERT_EQ(bytes.substr(0, 6), "GIF89a");
    const QImage out = decode(bytes);
    ASSERT_EQ(out.size(), src.size());

    double sumError = 0;
    int worst = 0;
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const QRgb a = src.pixel(x, y), b = out.pixel(x, y);
            // Every source pixel is opaque, so any decoded alpha below 255 means an opaque pixel
            // was given the transparent entry.
            ASSERT_EQ(qAlpha(b), 255) << x << "," << y;
            // The error sums three channel differences, so it runs from 0 to 765.
            const int e = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            sumError += e;
            worst = std::max(worst, e);
        }
    EXPECT_LT(sumError / (src.width() * src.height()), 24.0);   // about 8 levels per channel
    EXPECT_LT(worst, 120);

    // Dithering keeps the local average true to the picture: no visible bands.
    double localError = 0, worstLocal = 0;
    int samples = 0;
    // Centres lie at least 10 pixels from each edge, so the radius-3 window stays inside the
    // picture. On 160×120 that is x 10..145 and y 10..105, every fifth pixel.
    for (int y = 10; y < src.height() - 10; y += 5)
        for (int x = 10; x < src.width() - 10; x += 5) {
            const auto ms = localMean(src, x, y, 3), mo = localMean(out, x, y, 3);
            for (int c = 0; c < 3; ++c) {
                localError += std::abs(ms[c] - mo[c]);
                worstLocal = std::max(worstLocal, std::abs(ms[c] - mo[c]));
                ++samples;
            }
        }
    EXPECT_LT(localError / samples, 1.7);
    EXPECT_LT(worstLocal, 9.0);
}

TEST(GifWriter, TransparencyFollowsAlphaThreshold)
{
    QImage src = photoLike(64, 48);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const QRgb p = src.pixel(x, y);
            // Columns 16..23 (alpha 127) and 24..31 (alpha 128) sit on either side of the
            // threshold, so an off-by-one in the cut-off shows up.
            const int alpha = (x < 16) ? 0 : (x < 24) ? 127 : (x < 32) ? 128 : 255;
            src.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), alpha));
        }
    const QImage out = decode(encodeGif(src));
    ASSERT_EQ(out.size(), src.size());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const bool wantOpaque = qAlpha(src.pixel(x, y)) >= 128;
            EXPECT_EQ(qAlpha(out.pixel(x, y)), wantOpaque ? 255 : 0) << x << "," << y;
        }
}

TEST(GifWriter, FewColoursAreKeptExactly)
{
    QImage src(37, 23, QImage::Format_ARGB32);
    src.fill(Qt::transparent);
    QPainter p(&src);
    p.fillRect(3, 3, 20, 10, QColor(12, 34, 56));
    p.fillRect(10, 8, 20, 12, QColor(250, 1, 129));
    p.fillRect(0, 20, 37, 3, QColor(255, 255, 255));
    p.end();
    // 255 distinct colours plus transparency still fit one GIF palette.
    for (int i = 0; i < 252; ++i)
        src.setPixel(i % 37, 13 + i / 37, qRgb(i, 255 - i, (i * 7) % 256));

    const QImage out = decode(encodeGif(src));
    ASSERT_EQ(out.size(), src.size());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const QRgb a = src.pixel(x, y);
            // Clear pixels need only alpha 0, since their colour is not kept. Opaque ones must
            // match in all four channels.
            if (qAlpha(a) < 128)
                EXPECT_EQ(qAlpha(out.pixel(x, y)), 0);
            else
                EXPECT_EQ(out.pixel(x, y), a) << x << "," << y;
        }
}

TEST(GifWriter, SameInputGivesSameBytes)
{
    QImage src = photoLike(90, 70);
    // One clear pixel brings the transparency path into the determinism check.
    src.setPixel(5, 5, qRgba(0, 0, 0, 0));
    // copy() gives a second image object with the same pixels, so equal bytes show the output
    // depends only on the pixels.
    EXPECT_EQ(encodeGif(src), encodeGif(src.copy()));
}

TEST(GifWriter, OnePixelAndEmptyPictures)
{
    QImage one(1, 1, QImage::Format_ARGB32);
    one.fill(Qt::transparent);
    const QImage out = decode(encodeGif(one));
    ASSERT_EQ(out.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    // A null picture is refused with an exception rather than giving bytes.
    EXPECT_THROW(encodeGif(QImage()), std::runtime_error);
}
