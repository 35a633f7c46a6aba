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
            // Never enlarged: each board pixel shows a pixel of the photo or more.
            EXPECT_LE(picture.width(), photo.width());
            EXPECT_LE(picture.height(), photo.height());
            for (const QRect& box : cut.bounds) {
                EXPECT_GE(std::min(box.width(), box.height()), kMinPieceSide) << box.width() << " x " << box.height();
                EXPECT_LE(std::max(box.width(), box.height()), kMaxPieceSide) << box.width() << " x " << box.height();
            }
        }
    }
    // A photo whose picture on the board keeps its short side makes a puzzle
    // in some style; a narrower one in none, and none with fewer pixels on
    // its short side than the picture needs.
    const double ratio = double(std::max(photo.width(), photo.height())) / std::min(photo.width(), photo.height());
    const double most = photo.width() >= photo.height() ? double(kBoardWidth) / kMinPictureSide
                                                        : double(kBoardHeight) / kMinPictureSide;
    const bool enoughPixels = std::min(photo.width(), photo.height()) >= kMinPictureSide;
    if (ratio < most * 0.98 && enoughPixels) {
        EXPECT_GT(offeredAnywhere, 0) << "ratio " << ratio;
    }
    if (ratio > most * 1.02 || !enoughPixels) {
        EXPECT_EQ(offeredAnywhere, 0) << "ratio " << ratio;
    }

}

INSTANTIATE_TEST_SUITE_P(Shapes, OfferedCounts,
    ::testing::Values(Shape{4000, 150}, Shape{3350, 200}, Shape{1600, 100}, Shape{2400, 500}, Shape{1280, 720},
                      Shape{1000, 1000}, Shape{6, 4}, Shape{39, 60}, Shape{40, 40}, Shape{60, 40}, Shape{300, 200},
                      Shape{900, 1200}, Shape{600, 1400},
                      Shape{250, 3000}, Shape{100, 1200}, Shape{40, 4000}),
    [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

// A photo whose pixels keep the counts down is told so, with the most it
// allows; a photo with pixels to spare, or too few for any puzzle, hears nothing.
TEST(SmallPhotoNote, TellsTheMostCountAPhotosPixelsCarry)
{
    struct Case {
        const char* style;
        QSize photo;
        const char* note;
    } const cases[] = {
        {"classico", {60, 40}, "La foto ha solo 60 x 40 pixel: perché i pezzi restino nitidi, il puzzle ne può avere al massimo 2."},
        {"dritto", {60, 40}, "La foto ha solo 60 x 40 pixel: perché i pezzi restino nitidi, il puzzle ne può avere al massimo 6."},
        {"classico", {40, 40}, "La foto ha solo 40 x 40 pixel: perché i pezzi restino nitidi, il puzzle può avere un solo pezzo."},
        {"classico", {300, 200}, "La foto ha solo 300 x 200 pixel: perché i pezzi restino nitidi, il puzzle ne può avere al massimo 96."},
        {"classico", {2016, 1260}, ""},
        {"esagoni", {1280, 720}, ""},
        {"classico", {6, 4}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.photo.width()) + "x" + std::to_string(c.photo.height()));
        EXPECT_EQ(smallPhotoNote(*findCutStyle(c.style), c.photo), c.note);
    }
}

} // namespace
