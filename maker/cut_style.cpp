#include "maker/cut_style.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern const CutStyle kClassic, kIrregular, kHexagonal, kStraight;

namespace {

// How far from square a grid cell may be (long side over short side).
constexpr double kMaxCellRatio = 1.35;

constexpr std::array<const CutStyle*, 4> kStyles{&kClassic, &kIrregular, &kHexagonal, &kStraight};

}   // namespace

std::string piecesText(int count)
{
    return std::to_string(count) + (count == 1 ? " pezzo" : " pezzi");
}

std::span<const CutStyle* const> cutStyles()
{
    return kStyles;
}

const CutStyle* findCutStyle(std::string_view key)
{
    for (const CutStyle* style : kStyles)
        if (style->key == key)
            return style;
    return nullptr;
}

const CutStyle& defaultCutStyle()
{
    return kClassic;
}

std::vector<int> pieceCounts(const CutStyle& style, QSize photo)
{
    std::vector<int> counts;
    for (int wanted = style.minPieces; wanted <= style.maxPieces; ++wanted)
        if (const int count = style.plan(photo, wanted).count; count > 0)
            counts.push_back(count);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

Layout planGrid(QSize photo, int wanted, double maxCell, double minCell, int fewest)
{
    if (photo.width() <= 0 || photo.height() <= 0)
        throw std::invalid_argument("empty photo");
    fewest = std::max(fewest, 1);
    wanted = std::clamp(wanted, fewest, kMaxPieces);
    minCell = std::max(minCell, double(kMinPieceSide));
    const double w = photo.width(), h = photo.height(), aspect = w / h;
    // The picture of a grid: the photo as large as the board, the largest
    // cell and the photo's own pixels allow.
    auto pictureOf = [&](int cols, int rows) {
        const double cell = cols * rows == 1 ? kMaxPieceSide : maxCell;
        const double scale = std::min({kBoardWidth / w, kBoardHeight / h, cell * cols / w, cell * rows / h, kMaxEnlargement});
        return QSize(std::max(cols, int(std::floor(w * scale + 1e-9))), std::max(rows, int(std::floor(h * scale + 1e-9))));
    };

    Layout best;
    int bestDistance = INT32_MAX;
    double bestRatio = 0;
    for (int cols = 1; cols <= kMaxPieces; ++cols)
        for (int rows = 1; cols * rows <= kMaxPieces; ++rows) {
            if (cols * rows < fewest)
                continue;
            const double cell = aspect * rows / cols;   // cell width over height
            const double ratio = std::max(cell, 1 / cell);
            if (ratio > kMaxCellRatio && cols * rows > 1)
                continue;
            // A picture or cells too small to see and grab, or for the
            // style's tabs to hold: a narrow photo allows fewer pieces.
            const QSize picture = pictureOf(cols, rows);
            if (std::min(picture.width(), picture.height()) < kMinPictureSide ||
                std::min(double(picture.width()) / cols, double(picture.height()) / rows) < minCell)
                continue;
            const int distance = std::abs(cols * rows - wanted);
            if (distance < bestDistance || (distance == bestDistance && ratio < bestRatio)) {
                bestDistance = distance;
                bestRatio = ratio;
                best.cols = cols;
                best.rows = rows;
            }
        }
    if (best.cols == 0)
        return {};
    best.picture = pictureOf(best.cols, best.rows);
    best.count = best.cols * best.rows;
    return best;
}
