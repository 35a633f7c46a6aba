#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "handlers.h"
#include "scripted_platform.h"

namespace {

// Slot p stood at Top 100 + p, Left 500 + 10 p when the load began.
struct Scatter : ::testing::Test {
    ScriptedPlatform p;
    Game g{p};
    void deal(int n, std::vector<double> draws)
    {
        g.state.pieceCount = int16_t(n);
        for (int i = 0; i < kTableSize; ++i) {
            g.state.shuffleList[i] = float(100 + i);
            g.state.shuffleList[kTableSize + i] = float(500 + 10 * i);
        }
        for (int i = 0; i < kSlotCount; ++i)
            g.form.Image1[i].move(-1, -1);
        p.draws.assign(draws.begin(), draws.end());
        scatterPieces(g);
    }
    // The slot whose starting position piece i ended on.
    int placeOf(int i) const
    {
        const ImageControl& c = g.form.Image1[i];
        EXPECT_EQ(c.left, 500 + 10 * (c.top - 100));
        return int(c.top) - 100;
    }
};

} // namespace

TEST_F(Scatter, NoPiecesDrawsNothingAndMovesNothing)
{
    deal(0, {0.5});
    EXPECT_EQ(p.draws.size(), 1u);
    EXPECT_EQ(g.form.Image1[0].left, -1);
}

TEST_F(Scatter, OnePieceStaysOnItsSlot)
{
    deal(1, {0.99});
    EXPECT_EQ(placeOf(0), 0);
    EXPECT_EQ(g.form.Image1[1].left, -1);
}

TEST_F(Scatter, TwoPiecesAlwaysExchange)
{
    for (double u : {0.0, 0.5, 0.999999}) {
        deal(2, {u, u});
        EXPECT_EQ(placeOf(0), 1);
        EXPECT_EQ(placeOf(1), 0);
    }
}

TEST_F(Scatter, ThreePiecesWithDraws_09_09_02)
{
    deal(3, {0.9, 0.9, 0.2});   // r = 1, 1, 0
    EXPECT_EQ(placeOf(0), 2);
    EXPECT_EQ(placeOf(1), 0);
    EXPECT_EQ(placeOf(2), 1);
    EXPECT_TRUE(p.draws.empty());
}

TEST_F(Scatter, ThreePiecesWithDraws_09_02_07)
{
    deal(3, {0.9, 0.2, 0.7});   // r = 1, 0, 1
    EXPECT_EQ(placeOf(0), 0);
    EXPECT_EQ(placeOf(1), 2);
    EXPECT_EQ(placeOf(2), 1);
}

TEST_F(Scatter, PartnerRangeLeavesOutTheLastEntry)
{
    // Draws just below 1 always give r = N - 2: the partner is never N - 1,
    // and each step swaps with the same entry, also below i.
    deal(4, {0.9999, 0.9999, 0.9999, 0.9999});
    // Swaps (0,2) (1,2) (2,2) (3,2) on slots 0 1 2 3:
    // [2 1 0 3] -> [2 0 1 3] -> same -> [2 0 3 1]
    EXPECT_EQ(placeOf(0), 2);
    EXPECT_EQ(placeOf(1), 0);
    EXPECT_EQ(placeOf(2), 3);
    EXPECT_EQ(placeOf(3), 1);
}

TEST_F(Scatter, FullPuzzleUsesEverySlotPositionOnce)
{
    std::vector<double> draws;
    for (int i = 0; i < kSlotCount; ++i)
        draws.push_back(double((i * 7919) % 1000) / 1000);
    deal(kSlotCount, draws);
    std::vector<int> places;
    for (int i = 0; i < kSlotCount; ++i)
        places.push_back(placeOf(i));
    std::sort(places.begin(), places.end());
    for (int i = 0; i < kSlotCount; ++i)
        EXPECT_EQ(places[i], i);
    // Entries 0 to N - 1 of the list hold the dealt order.
    for (int i = 0; i < kSlotCount; ++i)
        EXPECT_EQ(g.state.shuffleList[i], g.form.Image1[i].top);
}
