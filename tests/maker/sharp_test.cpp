// The companions a puzzle is drawn from at up to 3x: what the maker writes,
// what the game reads back, and the pictures rendered from them.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "fixtures.h"
#include "maker/checker.h"
#include "maker/maker.h"
#include "maker/sharp.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// Detail everywhere, so a piece drawn a pixel off shows.
QImage detailedPhoto(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, (x * y / 3) % 256));
    return img;
}

// A data folder the checker finds sound but for the puzzles in it.
void addSavedLayoutAndWaitingProgram(const fs::path& data, const MadePuzzle& made)
{
    char head[16];
    std::snprintf(head, sizeof head, "%03d NO\r\n", made.layout.count);
    std::string layout = made.description + "\r\n" + head;
    for (int i = 0; i < made.layout.count; ++i)
        layout += "0540 0960\r\n";
    writeBytes(data / "num_schema.txt", layout);
    writeBytes(data / "attesa", "#!/bin/sh\n");
    fs::permissions(data / "attesa", fs::perms::owner_all);
}

std::string problemsIn(const fs::path& data)
{
    std::string all;
    for (const Problem& p : checkDataFolder(data))
        all += p.describe() + "\n";
    return all;
}

const QRgb* line(const QImage& img, int y)
{
    return reinterpret_cast<const QRgb*>(img.constScanLine(y));
}

struct TilingCase {
    const char* style;
    QSize photo;
    int pieces;
    uint64_t seed;
};

}   // namespace

class SharpTiling : public ::testing::TestWithParam<TilingCase> {
protected:
    ScriptedPlatform platform;
};

// Every piece drawn at 2x and 3x, laid at its place, covers the picture's
// place on the board exactly once: the coverages add up to one wherever
// pieces meet (within the rounding of two smooth edges) and to nothing
// outside the picture. Inside its outline a piece shows the companion
// picture's own pixels at 3x. The puzzle passes the checker.
TEST_P(SharpTiling, PiecesAtTwoAndThreeTimesCoverThePictureExactlyOnce)
{
    const TilingCase& c = GetParam();
    const fs::path data = platform.data();
    const fs::path photo = platform.folder() / "foto.png";
    ASSERT_TRUE(detailedPhoto(c.photo).save(QString::fromStdString(photo.string())));
    const MadePuzzle made = makePuzzle({photo, "Nitido", c.pieces, c.seed, data, "", 0, c.style});
    addSavedLayoutAndWaitingProgram(data, made);
    EXPECT_EQ(problemsIn(data), "");

    const SharpRead read = readSharpPuzzle(data, made.description);
    ASSERT_TRUE(read.puzzle) << read.file << ": " << read.problem;
    const SharpPuzzle& sharp = *read.puzzle;
    ASSERT_EQ(sharp.count(), made.layout.count);
    EXPECT_EQ(sharp.pictureSize(), made.layout.picture);
    const bool fullSize = sharp.sharpPicture().size() == sharp.pictureSize() * kSharpScale;

    for (const int scale : {2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const SharpScale pictures(read.puzzle, scale);
        const int w = kBoardWidth * scale, h = kBoardHeight * scale;
        std::vector<int> cover(size_t(w) * h, 0), pieces(size_t(w) * h, 0);
        const QPoint picture = sharp.offset() * scale;
        int compared = 0;
        for (int i = 0; i < sharp.count(); ++i) {
            const QImage piece = pictures.piece(i);
            const QRectF rect = pictures.pieceRect(i);
            ASSERT_EQ(piece.size(), (rect.size() * scale).toSize()) << "piece " << i;
            const QPointF placeF = (QPointF(sharp.offset() + sharp.pieceBox(i).topLeft()) + rect.topLeft()) * scale;
            const QPoint place = placeF.toPoint();
            for (int y = 0; y < piece.height(); ++y)
                for (int x = 0; x < piece.width(); ++x) {
                    const QRgb p = line(piece, y)[x];
                    if (qAlpha(p) == 0)
                        continue;
                    const int bx = place.x() + x, by = place.y() + y;
                    ASSERT_TRUE(bx >= 0 && by >= 0 && bx < w && by < h) << "piece " << i << " off the board";
                    cover[size_t(by) * w + bx] += qAlpha(p);
                    ++pieces[size_t(by) * w + bx];
                    if (scale == kSharpScale && fullSize && qAlpha(p) == 255) {
                        const QRgb want = sharp.sharpPicture().pixel(bx - picture.x(), by - picture.y());
                        ASSERT_EQ(p & 0xffffff, want & 0xffffff) << "piece " << i << " at " << x << "," << y;
                        ++compared;
                    }
                }
        }
        if (scale == kSharpScale && fullSize) {
            EXPECT_GT(compared, sharp.pictureSize().width() * sharp.pictureSize().height() * 8);
        }
        const QRect inside(picture, sharp.pictureSize() * scale);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sum = cover[size_t(y) * w + x];
                if (!inside.contains(x, y)) {
                    ASSERT_EQ(sum, 0) << "device pixel " << x << "," << y << " outside the picture";
                    continue;
                }
                // Where several smooth edges meet, each rounds its coverage
                // by at most one step; a pixel of one piece alone is opaque.
                const int owners = pieces[size_t(y) * w + x];
                ASSERT_GE(owners, 1) << "device pixel " << x << "," << y << " has no piece";
                ASSERT_LE(std::abs(sum - 255), owners == 1 ? 0 : owners) << "device pixel " << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, SharpTiling,
    ::testing::Values(TilingCase{"classico", {2016, 1260}, 208, 6208},
                      TilingCase{"irregolare", {2016, 1260}, 96, 7096},
                      TilingCase{"esagoni", {2016, 1260}, 70, 8070},
                      TilingCase{"dritto", {2016, 1260}, 24, 9024},
                      // Upright, and a photo with fewer pixels than 3x: the
                      // companion has what the photo allows.
                      TilingCase{"classico", {1000, 1600}, 96, 5},
                      TilingCase{"irregolare", {900, 560}, 48, 3}),
    [](const auto& info) {
        return std::string(info.param.style) + "_" + std::to_string(info.param.photo.width()) + "x" +
               std::to_string(info.param.photo.height());
    });
