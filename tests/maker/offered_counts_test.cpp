// Every count offered for a photo (what the photo dialog lists, what
// puzzle-maker plans) is made: over photo shapes from the widest to the
// tallest a style allows and every style, each offered count cuts into that
// many pieces a player can see and grab, on a picture worth the name.
#include <gtest/gtest.h>

#include "maker/maker.h"

namespace {

struct Shape {
    int w, h;
};

class OfferedCounts : public ::testing::TestWithParam<Shape> {};

TEST_P(OfferedCounts, AreAllMadeWithPiecesAPlayerCanGrab)
{
    const QSize photo(GetParam().w, GetParam().h);
    int offeredAnywhere = 0;
    for (const CutStyle* style : cutStyles()) {
        SCOPED_TRACE(std::string(style->key));
        const std::vector<int> counts = pieceCounts(*style, photo);
        offeredAnywhere += int(counts.size());
        EXPECT_EQ(problemWithShape(*style, photo).empty(), !counts.empty()) << problemWithShape(*style, photo);
        for (const int count : counts) {
            SCOPED_TRACE(count);
            ASSERT_GE(count, style->minPieces);
            ASSERT_LE(count, style->maxPieces);
            const Cut cut = cutFor(*style, photo, count, uint64_t(count) * 7919);
            ASSERT_EQ(cut.layout.count, count);
            const QSize picture = cut.layout.picture;
            EXPECT_GE(std::min(picture.width(), picture.height()), kMinPictureSide);
            EXPECT_LE(picture.width(), kBoardWidth);
            EXPECT_LE(picture.height(), kBoardHeight);
            for (const QRect& box : cut.bounds) {
                EXPECT_GE(std::min(box.width(), box.height()), kMinPieceSide) << box.width() << " x " << box.height();
                EXPECT_LE(std::max(box.width(), box.height()), kMaxPieceSide) << box.width() << " x " << box.height();
            }
        }
    }
    // A photo whose picture on the board keeps its short side makes a puzzle
    // in some style; a narrower one in none.
    const double ratio = double(std::max(photo.width(), photo.height())) / std::min(photo.width(), photo.height());
    const double most = photo.width() >= photo.height() ? double(kBoardWidth) / kMinPictureSide
                                                        : double(kBoardHeight) / kMinPictureSide;
    if (ratio < most * 0.98) {
        EXPECT_GT(offeredAnywhere, 0) << "ratio " << ratio;
    }
    if (ratio > most * 1.02) {
        EXPECT_EQ(offeredAnywhere, 0) << "ratio " << ratio;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OfferedCounts,
    ::testing::Values(Shape{4000, 150}, Shape{3350, 200}, Shape{1600, 100}, Shape{2400, 500}, Shape{1280, 720},
                      Shape{1000, 1000}, Shape{6, 4}, Shape{900, 1200}, Shape{600, 1400},
                      Shape{250, 3000}, Shape{100, 1200}, Shape{40, 4000}),
    [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

} // namespace
