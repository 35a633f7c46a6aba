/*
 * Tests dragging a framed group of pieces over the background. drawFrame selects the pieces inside
 * a rectangle. bgPress grips the group, each bgMove shifts the selected pieces and the frame
 * Shape1 by the pointer's displacement from the grip point, and bgRelease hides the frame and
 * resets selectionState to 0. The cases cover pieces held back at the lower bounds or clamped at
 * kMaxLeft/kMaxTop, an empty selection, a second button during the move, and moves that arrive
 * while pulseActive is set.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "../pieces/board.h"

namespace {

// Two floats compared exactly with the defaulted ==, and printed by operator<< so that gtest can
// show a failing position.
struct Pos {
    float left, top;
    bool operator==(const Pos&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(" << p.left << ", " << p.top << ")"; }

// Reads piece i's current left and top from the board.
Pos at(Board& b, int i) { return {b.piece(i).left, b.piece(i).top}; }

TEST(GroupMove, SelectedPiecesFollowThePointerAndNothingElseHappens)
{
    Board b;
    // Pieces 0 and 1 start 50 left of and 40 below their places. Piece 0's place is (400,100), as
    // the checks below show, so piece 0 starts at (350,140).
    b.piece(0).move(b.s.solutionLeft[0] - 50, b.s.solutionTop[0] + 40);
    b.piece(1).move(b.s.solutionLeft[1] - 50, b.s.solutionTop[1] + 40);
    b.putOnPlace(2);
    b.putOnPlace(3);
    // The frame (300,100)-(560,300) takes pieces 0 and 1; pieces 2 and 3 sit on their places and
    // are left out of the selection.
    b.drawFrame(300, 100, 560, 300);
    ASSERT_EQ(b.selected(), (std::vector<int>{0, 1}));
    b.f.bringToFront(3);   // an unselected piece lying above the group
    const std::vector<int> order = b.f.drawingOrder;

    b.bgPress(400, 200);
    EXPECT_EQ(at(b, 0), (Pos{350, 140}));   // nothing moves at the grip
    b.bgMove(420, 180);
    // The grip at (400,200) and the last move to (450,160) give a displacement of +50,-40, so
    // piece 0 goes from (350,140) to (400,100).
    b.bgMove(450, 160);
    EXPECT_EQ(at(b, 0), (Pos{400, 100}));   // exactly on its place
    EXPECT_EQ(at(b, 1), (Pos{b.s.solutionLeft[1] + 0.0f, b.s.solutionTop[1] + 0.0f}));
    // The frame moves by the same displacement: 300+50 = 350 and 100-40 = 60.
    EXPECT_EQ(b.f.Shape1.left, 350);
    EXPECT_EQ(b.f.Shape1.top, 60);
    b.bgRelease(450, 160);

    EXPECT_FALSE(b.f.Shape1.visible);
    EXPECT_EQ(b.f.Shape1.width, 0);
    EXPECT_EQ(b.f.Shape1.height, 0);
    EXPECT_EQ(b.s.selectionState, 0);
    // The group move raised no piece, so piece 3 is still drawn above the group.
    EXPECT_EQ(b.f.drawingOrder, order);
    // Every piece lies on its place, yet a group move never snaps or completes.
    EXPECT_FALSE(b.f.Timer2.enabled);
    EXPECT_EQ(b.s.puzzleSolved, 0);
    EXPECT_FALSE(b.f.Image2[1].visible);
    EXPECT_TRUE(b.platform.sounds.empty());

    // The selection is over: the next drag over the same spot draws anew.
    b.bgPress(400, 120);
    b.bgMove(430, 150);
    EXPECT_EQ(b.s.selectionState, 0);
    EXPECT_EQ(at(b, 0), (Pos{400, 100}));
}

TEST(GroupMove, PressAndReleaseWithoutMoveEndsTheSelection)
{
    Board b;
    b.piece(0).move(620, 120);
    b.drawFrame(600, 100, 700, 200);
    b.bgPress(650, 150);
    b.bgRelease(650, 150);
    EXPECT_FALSE(b.f.Shape1.visible);
    EXPECT_EQ(b.s.selectionState, 0);
    EXPECT_EQ(at(b, 0), (Pos{620, 120}));
}

TEST(GroupMove, EmptySelectionMovesTheFrameAloneWithoutBounds)
{
    Board b;
    std::vector<Pos> before;
    for (int i = 0; i < 4; ++i)
        before.push_back(at(b, i));
    b.drawFrame(600, 100, 700, 200);
    // A selectedCount of -1 means the frame was drawn over no piece.
    ASSERT_EQ(b.s.selectedCount, -1);
    ASSERT_TRUE(b.f.Shape1.visible);
    b.bgPress(610, 110);
    b.bgMove(640, 130);
    // The pointer step from (610,110) to (640,130) is +30,+20, so the frame goes from (600,100) to
    // (630,120).
    EXPECT_EQ(b.f.Shape1.left, 630);
    EXPECT_EQ(b.f.Shape1.top, 120);
    b.bgMove(-100, -50);   // the pointer is captured outside the window
    // The displacement is now -710,-160, which puts the frame at 600-710 = -110 and 100-160 = -60.
    // The frame is not clamped and its size is unchanged.
    EXPECT_EQ(b.f.Shape1.left, -110);
    EXPECT_EQ(b.f.Shape1.top, -60);
    EXPECT_EQ(b.f.Shape1.width, 100);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(at(b, i), before[i]);
}

TEST(GroupMove, PieceAtALowerBoundFallsBehindAndKeepsTheOffset)
{
    struct Case {
        const char* name;
        double dx, dy;      // first step
        Pos heldAfter;      // piece 0 after that step
    };
    // Piece 0 at (40, 30), piece 1 at (200, 200); the first step pushes
    // piece 0 to 0 or beyond on one axis, the second step comes back.
    const Case cases[] = {
        {"top would be exactly 0", 0, -30, {40, 30}},
        {"top would be below 0", 5, -45, {45, 30}},
        {"left would be exactly 0", -40, 0, {40, 30}},
        {"left would be below 0", -70, -10, {40, 20}},
        {"both below 0", -50, -50, {40, 30}},
    };
    // Each axis is decided on its own, and a new value of 0 counts as out of bounds. In "top would
    // be below 0", the top 30-45 = -15 is withheld and stays 30, while left takes its +5, which
    // gives (45,30).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        b.piece(0).move(40, 30);
        b.piece(1).move(200, 200);
        b.drawFrame(20, 20, 300, 300);
        ASSERT_EQ(b.selected(), (std::vector<int>{0, 1}));
        b.bgPress(150, 150);
        b.bgMove(150 + c.dx, 150 + c.dy);
        EXPECT_EQ(at(b, 0), c.heldAfter);
        EXPECT_EQ(at(b, 1), (Pos{float(200 + c.dx), float(200 + c.dy)}));
        // The frame always takes the full displacement, even while piece 0 is held back.
        EXPECT_EQ(b.f.Shape1.left, float(20 + c.dx));
        EXPECT_EQ(b.f.Shape1.top, float(20 + c.dy));

        // Back to the grip point: the withheld displacement is not made up.
        b.bgMove(150, 150);
        // Going back subtracts the full displacement. For "top would be below 0" that is (45-5,
        // 30+45) = (40,75), so piece 0 ends 45 pixels lower than it started.
        EXPECT_EQ(at(b, 0), (Pos{float(c.heldAfter.left - c.dx), float(c.heldAfter.top - c.dy)}));
        EXPECT_EQ(at(b, 1), (Pos{200, 200}));
    }
}

TEST(GroupMove, PiecesStopStrictlyAtTheBottomAndRightLimits)
{
    struct Case {
        const char* name;
        double targetLeft, targetTop;   // where the displacement would take the piece
        Pos expected;
    };
    const double L = Board::kMaxLeft, T = Board::kMaxTop;
    const Case cases[] = {
        {"inside", 700, 300, {700, 300}},
        {"bottom one pixel inside", 700, T - 1, {700, float(T - 1)}},
        {"bottom exactly at the limit", 700, T, {700, float(T)}},
        {"bottom half a pixel past", 700, T + 0.5, {700, float(T)}},
        {"bottom far past", 700, T + 300, {700, float(T)}},
        {"right one pixel inside", L - 1, 300, {float(L - 1), 300}},
        {"right exactly at the limit", L, 300, {float(L), 300}},
        {"right half a pixel past", L + 0.5, 300, {float(L), 300}},
        {"both past", L + 80, T + 90, {float(L), float(T)}},
    };
    // The grip is piece 2's own corner (600,250), so each move puts the piece exactly at the
    // target. A value equal to the limit passes, and anything beyond it, even half a pixel, is
    // clamped to L or T.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        b.piece(2).move(600, 250);
        b.drawFrame(590, 240, 670, 320);
        ASSERT_EQ(b.selected(), std::vector<int>{2});
        b.bgPress(600, 250);
        b.bgMove(c.targetLeft, c.targetTop);
        EXPECT_EQ(at(b, 2), c.expected);
        // The frame is not held back.
        EXPECT_EQ(b.f.Shape1.left, float(c.targetLeft - 10));
        EXPECT_EQ(b.f.Shape1.top, float(c.targetTop - 10));
    }
}

TEST(GroupMove, PieceHeldAtTheFarLimitKeepsTheOffsetWhenPulledBack)
{
    Board b;
    b.piece(0).move(1000, 400);
    b.piece(1).move(900, 300);
    b.drawFrame(890, 290, 1070, 470);
    ASSERT_EQ(b.selected(), (std::vector<int>{0, 1}));
    b.bgPress(950, 350);
    b.bgMove(1150, 550);   // +200, +200
    EXPECT_EQ(at(b, 0), (Pos{float(Board::kMaxLeft), float(Board::kMaxTop)}));
    EXPECT_EQ(at(b, 1), (Pos{1100, 500}));
    b.bgMove(950, 350);
    // The clamp drops the excess for good. Pulling back by 200 leaves piece 0 200 short of the
    // limits instead of returning it to (1000,400).
    EXPECT_EQ(at(b, 0), (Pos{float(Board::kMaxLeft - 200), float(Board::kMaxTop - 200)}));
    EXPECT_EQ(at(b, 1), (Pos{900, 300}));
}

TEST(GroupMove, SecondButtonRestartsASmallFrameThatStillCarriesTheGroup)
{
    Board b;
    b.piece(0).move(620, 120);
    b.drawFrame(600, 100, 700, 200);
    b.bgPress(650, 150);
    b.bgMove(660, 160);
    // A second button during the move keeps selectionState at 2 but restarts the frame at zero
    // width.
    b.bgPress(660, 160, 2);
    EXPECT_EQ(b.s.selectionState, 2);
    EXPECT_TRUE(b.f.Shape1.visible);
    EXPECT_EQ(b.f.Shape1.width, 0);
    b.bgMove(680, 190, 3);
    // (650,160) is (620,120) plus the +30,+40 from the first grip (650,150) to (680,190), so the
    // group still follows the first grip.
    EXPECT_EQ(at(b, 0), (Pos{650, 160}));
    EXPECT_EQ(b.f.Shape1.left, 680);
    EXPECT_EQ(b.f.Shape1.top, 190);
    b.bgRelease(680, 190, 2);   // the first release ends the move
    EXPECT_FALSE(b.f.Shape1.visible);
    EXPECT_EQ(b.s.selectionState, 0);
}

TEST(GroupMove, MovesDroppedDuringALockAreMadeUpByTheNextOne)
{
    Board b;
    b.piece(0).move(620, 120);
    b.drawFrame(600, 100, 700, 200);
    b.bgPress(650, 150);
    b.bgMove(660, 150);
    // While pulseActive is set, the board ignores the move to (700,150) and piece 0 stays at
    // (630,120).
    b.s.pulseActive = 1;
    b.bgMove(700, 150);
    EXPECT_EQ(at(b, 0), (Pos{630, 120}));
    b.s.pulseActive = 0;
    b.bgMove(710, 170);
    // The displacement is measured from the grip: 620+(710-650) = 680 and 120+(170-150) = 140. The
    // step dropped during the lock is caught up here.
    EXPECT_EQ(at(b, 0), (Pos{680, 140}));
}

} // namespace
