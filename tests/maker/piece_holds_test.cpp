// Pieces that hang by a thread: how the maker finds them, and that it draws
// such a cut again instead of shipping it.
#include <gtest/gtest.h>

#include <QImage>

#include "maker/maker.h"

namespace {

// A 40 x 20 picture cut in two. The left piece is a block with a neck of
// `neck` pixels running right into a head; the right piece wraps round them
// (at least four pixels thick everywhere).
std::vector<Outline> dumbbell(double neck)
{
    const double top = 10 - neck / 2, bottom = 10 + neck / 2;
    return {
        {{0, 0}, {10, 0}, {10, top}, {30, top}, {30, 4}, {36, 4}, {36, 16}, {30, 16}, {30, bottom}, {10, bottom}, {10, 20}, {0, 20}},
        {{10, 0}, {40, 0}, {40, 20}, {10, 20}, {10, bottom}, {30, bottom}, {30, 16}, {36, 16}, {36, 4}, {30, 4}, {30, top}, {10, top}},
    };
}

std::vector<Outline> halves()
{
    return {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {{20, 0}, {40, 0}, {40, 20}, {20, 20}}};
}

Layout twoPieces()
{
    Layout layout;
    layout.picture = QSize(40, 20);
    layout.count = 2;
    layout.cols = 2;
    layout.rows = 1;
    return layout;
}

struct NeckCase {
    double neck;
    bool holds;
};

class PieceHolds : public ::testing::TestWithParam<NeckCase> {};

TEST_P(PieceHolds, ANeckOfTwoPixelsOrLessDoesNot)
{
    const Cut cut = rasterise(twoPieces(), dumbbell(GetParam().neck));
    EXPECT_EQ(pieceHolds(cut, 0), GetParam().holds);
    EXPECT_TRUE(pieceHolds(cut, 1));
}

INSTANTIATE_TEST_SUITE_P(Necks, PieceHolds,
                         ::testing::Values(NeckCase{1, false}, NeckCase{2, false}, NeckCase{3, true}, NeckCase{6, true}),
                         [](const auto& info) { return "neck" + std::to_string(int(info.param.neck)); });

TEST(PieceHolds, APieceInTwoPartsDoesNot)
{
    // Piece 0: the left and right thirds, apart; piece 1: the middle.
    const std::vector<Outline> apart{
        {{0, 0}, {40, 0}, {40, 20}, {30, 20}, {30, 0.5}, {10, 0.5}, {10, 20}, {0, 20}},
        {{10, 0.5}, {30, 0.5}, {30, 20}, {10, 20}},
    };
    EXPECT_FALSE(pieceHolds(rasterise(twoPieces(), apart), 0));
    EXPECT_TRUE(pieceHolds(rasterise(twoPieces(), halves()), 0));
}

// A style that gives a weak cut for its first `weakCuts` draws, then halves.
int cutsDrawn = 0, weakCuts = 0;

const CutStyle kTestStyle{"prova", "Prova", "per le prove", 2, 2,
                          [](QSize, int) { return twoPieces(); },
                          [](const Layout&, Random& random) {
                              random.next();
                              return ++cutsDrawn <= weakCuts ? dumbbell(2) : halves();
                          }};

Puzzle madeAfter(int weak)
{
    cutsDrawn = 0;
    weakCuts = weak;
    QImage photo(40, 20, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    return buildPuzzle({photo, &kTestStyle, 2, 7, "Prova"});
}

TEST(CutThatHolds, AWeakCutIsDrawnAgain)
{
    const Puzzle p = madeAfter(2);
    EXPECT_EQ(cutsDrawn, 3);
    EXPECT_EQ(p.cut.bounds[0], QRect(0, 0, 20, 20));
    EXPECT_TRUE(pieceHolds(p.cut, 0));
    EXPECT_TRUE(pieceHolds(p.cut, 1));
}

TEST(CutThatHolds, WhenEveryDrawIsWeakThePuzzleIsStillMade)
{
    const Puzzle p = madeAfter(1000);
    EXPECT_GT(cutsDrawn, 1);
    EXPECT_LT(cutsDrawn, 50);   // a bounded number of tries
    ASSERT_EQ(p.pieces.size(), 2u);
    EXPECT_FALSE(pieceHolds(p.cut, 0));
}

}   // namespace
