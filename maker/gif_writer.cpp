/*
 * Turns a QImage into GIF bytes in two stages: quantize reduces it to an IndexedPicture, and
 * encodeGif(IndexedPicture) streams that through giflib into a std::string. Quantize first tries
 * to keep up to 255 exact opaque colours. If more appear, it builds a median-cut palette over a
 * 5-bit-per-channel histogram and maps pixels to it with Floyd-Steinberg error diffusion through a
 * cached nearest-colour search. Alpha below 128 means transparent throughout, and such pixels take
 * the index just past the palette. Ties are broken by fixed orders, so one picture always yields
 * the same bytes.
 */
#include "maker/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace {

// 255 keeps palette.size() + 1 within 256, so the transparent index still fits in a uint8_t pixel.
constexpr int kMaxColours = 255;   // one index of 256 stays free for transparency

// The one alpha threshold shared by quantize, the histogram and the dithering; alpha 128 and above
// counts as fully opaque.
bool isOpaque(QRgb p) { return qAlpha(p) >= 128; }

// ---- median cut ---------------------------------------------------------

// One occupied cell of a 5-bit-per-channel colour histogram.
struct Cell {
    // Each channel shifted right by 3, e.g. red 200 gives 25.
    uint8_t c[3];        // cell coordinates, 0..31 per channel
    uint32_t count;
    // These true sums let a box's colour be the mean of its real pixels rather than the centre of
    // its cells.
    uint64_t sum[3];     // sums of the true 8-bit channel values
};

// A box owns the slice [begin, end) of the cells vector, and splitting sorts only inside that
// slice, so boxes cover disjoint slices; count is their pixel total and lo/hi their bounds in
// 5-bit coordinates.
struct Box {
    size_t begin, end;   // range of cells
    uint64_t count;
    int lo[3], hi[3];

    // Strict > keeps the lower axis on a tie, so red wins over green and green over blue.
    int longestAxis() const
    {
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (hi[a] - lo[a] > hi[axis] - lo[axis])
                axis = a;
        return axis;
    }
    int longestSide() const { return hi[longestAxis()] - lo[longestAxis()]; }
};

// Recomputes count and bounds from the box's slice; an empty slice leaves count 0 and lo above hi.
void shrink(Box& box, const std::vector<Cell>& cells)
{
    box.count = 0;
    for (int a = 0; a < 3; ++a) {
        box.lo[a] = 31;
        box.hi[a] = 0;
    }
    for (size_t i = box.begin; i < box.end; ++i) {
        box.count += cells[i].count;
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = std::min<int>(box.lo[a], cells[i].c[a]);
            box.hi[a] = std::max<int>(box.hi[a], cells[i].c[a]);
        }
    }
}

std::vector<QRgb> medianCutPalette(const QImage& img)
{
    // One slot per 15-bit colour key (32 levels per channel); UINT32_MAX marks a key not yet seen,
    // any other value is its position in cells.
    std::vector<uint32_t> index(32768, UINT32_MAX);
    std::vector<Cell> cells;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = row[x];
            if (!isOpaque(p))
                continue;
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // E.g. r=200, g=100, b=50 give 25, 12, 6 and key 25<<10 | 12<<5 | 6 = 25990.
            const int key = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
            if (index[key] == UINT32_MAX) {
                index[key] = static_cast<uint32_t>(cells.size());
                cells.push_back({{uint8_t(r >> 3), uint8_t(g >> 3), uint8_t(b >> 3)}, 0, {0, 0, 0}});
            }
            Cell& c = cells[index[key]];
            ++c.count;
            c.sum[0] += r;
            c.sum[1] += g;
            c.sum[2] += b;
        }
    }

    std::vector<Box> boxes;
    Box all{0, cells.size(), 0, {}, {}};
    shrink(all, cells);
    boxes.push_back(all);
    // Stops at 255 boxes, or sooner once no box holds two cells and none can be split.
    while (boxes.size() < kMaxColours) {
        // Split the box where most pixels meet the widest spread: this keeps
        // large smooth areas (skies) finely divided and rare colours coarse.
        int best = -1;
        double bestScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2)
                continue;
            // Count times (spread + 1), e.g. 1000 pixels over 3 levels score 4000 while 300 pixels
            // over 20 levels score 6300, so the second is split first.
            const double score = double(boxes[i].count) * double(boxes[i].longestSide() + 1);
            if (score > bestScore) {
                bestScore = score;
                best = static_cast<int>(i);
            }
        }
        if (best < 0)
            break;
        // A copy, because the push_back below may reallocate boxes and leave a reference dangling.
        Box box = boxes[best];
        const int axis = box.longestAxis();
        std::sort(cells.begin() + box.begin, cells.begin() + box.end, [axis](const Cell& a, const Cell& b) {
            if (a.c[axis] != b.c[axis])
                return a.c[axis] < b.c[axis];
            return std::memcmp(a.c, b.c, 3) < 0;   // a total order keeps the result reproducible
        });
        // Walks cells while adding the next one keeps acc at or below half; stopping at end - 1
        // keeps the right half non-empty.
        uint64_t half = box.count / 2, acc = 0;
        size_t cut = box.begin;
        while (cut < box.end - 1 && acc + cells[cut].count <= half)
            acc += cells[cut++].count;
        // Keeps the left half non-empty: with counts 10, 1, 1 (half 6) the first cell already
        // passes half, so the cut is forced to split {10} from {1, 1}.
        if (cut == box.begin)
            cut = box.begin + 1;
        Box left{box.begin, cut, 0, {}, {}}, right{cut, box.end, 0, {}, {}};
        shrink(left, cells);
        shrink(right, cells);
        boxes[best] = left;
        boxes.push_back(right);
    }

    std::vector<QRgb> palette;
    // Each entry is the rounded mean of its true channel sums: (s + n/2) / n, e.g. s=301, n=2
    // gives 151.
    for (const Box& box : boxes) {
        uint64_t s[3] = {0, 0, 0}, n = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int a = 0; a < 3; ++a)
                s[a] += cells[i].sum[a];
            n += cells[i].count;
        }
        if (n == 0)
            continue;
        palette.push_back(qRgb(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n)));
    }
    // Two boxes may average to one colour; sorting and dropping repeats gives unique entries in a
    // fixed order.
    std::sort(palette.begin(), palette.end());
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    return palette;
}

// Nearest palette entry, cached on a 6-bit-per-channel grid.
class NearestColour {
public:
    // Holds the palette by reference, so that vector must stay alive and unchanged while this
    // object is used; the cache has 2^18 entries, -1 meaning not yet searched.
    explicit NearestColour(const std::vector<QRgb>& palette) : palette_(palette), cache_(1 << 18, -1) {}

    int operator()(int r, int g, int b)
    {
        // Every colour in one 4x4x4 block shares the answer found for the first colour asked from
        // that block.
        const int key = (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
        int16_t& hit = cache_[key];
        if (hit < 0)
            hit = static_cast<int16_t>(search(r, g, b));
        return hit;
    }

private:
    int search(int r, int g, int b) const
    {
        int best = 0, bestDist = INT32_MAX;
        for (size_t i = 0; i < palette_.size(); ++i) {
            const int dr = qRed(palette_[i]) - r, dg = qGreen(palette_[i]) - g, db = qBlue(palette_[i]) - b;
            // Squared distance weighted 2:4:3, so green differences count most; on a tie the lower
            // index stays.
            const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
            if (d < bestDist) {
                bestDist = d;
                best = static_cast<int>(i);
            }
        }
        return best;
    }

    const std::vector<QRgb>& palette_;
    std::vector<int16_t> cache_;
};

// out.pixels must already hold width*height entries. Error is kept in 16ths: 7 to the right, 3
// below-left, 5 below, 1 below-right. Pixel x reads cur[x + 1], so its neighbours sit at x, x + 1
// and x + 2, and the spare end cells absorb the image edges; transparent pixels neither take nor
// pass on error.
void ditherInto(const QImage& img, IndexedPicture& out)
{
    NearestColour nearest(out.palette);
    const int w = img.width();
    // Error rows in 1/16ths, with one spare cell at each end.
    std::vector<std::array<int, 3>> cur(w + 2, {0, 0, 0}), next(w + 2, {0, 0, 0});
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uint8_t* dst = out.pixels.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const QRgb p = row[x];
            if (!isOpaque(p)) {
                dst[x] = uint8_t(out.transparentIndex());
                continue;
            }
            // The stored error is divided by 16 here, truncating toward zero, and clamped so that
            // the passed-on error is measured from a colour that can exist.
            int want[3] = {qRed(p) + cur[x + 1][0] / 16, qGreen(p) + cur[x + 1][1] / 16, qBlue(p) + cur[x + 1][2] / 16};
            for (int& v : want)
                v = std::clamp(v, 0, 255);
            const int k = nearest(want[0], want[1], want[2]);
            dst[x] = uint8_t(k);
            const QRgb got = out.palette[k];
            const int err[3] = {want[0] - qRed(got), want[1] - qGreen(got), want[2] - qBlue(got)};
            for (int a = 0; a < 3; ++a) {
                cur[x + 2][a] += err[a] * 7;
                next[x][a] += err[a] * 3;
                next[x + 1][a] += err[a] * 5;
                next[x + 2][a] += err[a];
            }
        }
        // The next row's error becomes current; the old buffer is zeroed for reuse.
        std::swap(cur, next);
        std::fill(next.begin(), next.end(), std::array<int, 3>{0, 0, 0});
    }
}

// giflib's output callback; UserData is the std::string handed to EGifOpen, and returning length
// reports every byte taken.
int writeToString(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

}   // namespace

IndexedPicture quantize(const QImage& image)
{
    // ARGB32 lets every scanline be read as QRgb values.
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    IndexedPicture out;
    out.width = img.width();
    out.height = img.height();
    out.pixels.assign(size_t(out.width) * out.height, 0);

    // Few colours: keep them exactly (outlines, drawings, test pictures).
    std::unordered_map<QRgb, int> exact;
    bool few = true;
    // The scan stops once a 256th colour appears, so in that case hasTransparency may not yet
    // reflect rows after that point.
    for (int y = 0; y < img.height() && few; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (!isOpaque(row[x])) {
                out.hasTransparency = true;
                continue;
            }
            // Alpha is forced to 0xff so colours differing only in an alpha of 128 or more count
            // once.
            exact.emplace(row[x] | 0xff000000u, 0);
            if (exact.size() > kMaxColours) {
                few = false;
                break;
            }
        }
    }
    if (few) {
        // unordered_map order is not fixed, so the colours are sorted and their map values
        // rewritten to the sorted indices.
        for (const auto& [colour, unused] : exact)
            out.palette.push_back(colour);
        std::sort(out.palette.begin(), out.palette.end());
        for (size_t i = 0; i < out.palette.size(); ++i)
            exact[out.palette[i]] = static_cast<int>(i);
        for (int y = 0; y < img.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                out.pixels[size_t(y) * out.width + x] =
                    uint8_t(isOpaque(row[x]) ? exact[row[x] | 0xff000000u] : out.transparentIndex());
        }
        return out;
    }

    // Rescans only when the first pass found no transparency, since it may have stopped early.
    for (int y = 0; y < img.height() && !out.hasTransparency; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (!isOpaque(row[x])) {
                out.hasTransparency = true;
                break;
            }
    }
    out.palette = medianCutPalette(img);
    ditherInto(img, out);
    return out;
}

std::string encodeGif(const IndexedPicture& picture)
{
    if (picture.width <= 0 || picture.height <= 0 || picture.width > 65535 || picture.height > 65535)
        throw std::runtime_error("GIF: picture size out of range");
    // bits is the smallest with 2^bits >= used, since a GIF colour table has a power-of-two size:
    // 255 colours give used 256 and 8 bits, 3 colours give 4 and 2 bits.
    const int used = static_cast<int>(picture.palette.size()) + 1;   // + the transparent index
    int bits = 1;
    while ((1 << bits) < used)
        ++bits;

    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, writeToString, &error);
    if (!gif)
        throw std::runtime_error("GIF: cannot start the encoder");
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    for (int i = 0; i < map->ColorCount; ++i) {
        // Slots past the palette, the transparent one included, are filled with black.
        const QRgb c = i < static_cast<int>(picture.palette.size()) ? picture.palette[i] : 0;
        map->Colors[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    // Marks the file as GIF89a, the version that carries the graphic control extension.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK;
    if (ok && picture.hasTransparency) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = picture.transparentIndex();
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    }
    // No local colour table and no interlace; the screen's global map serves the one frame.
    ok = ok && EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(picture.width);
    for (int y = 0; ok && y < picture.height; ++y) {
        // The row is copied because EGifPutLine takes a non-const pointer.
        std::memcpy(line.data(), picture.pixels.data() + size_t(y) * picture.width, line.size());
        ok = EGifPutLine(gif, line.data(), picture.width) == GIF_OK;
    }
    GifFreeMapObject(map);
    // The file is closed even after a failure, so giflib's state is released before the throw.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        throw std::runtime_error("GIF: encoding failed");
    return bytes;
}

std::string encodeGif(const QImage& image)
{
    if (image.isNull())
        throw std::runtime_error("GIF: empty picture");
    return encodeGif(quantize(image));
}
