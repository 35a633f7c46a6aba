/*
 * Tests the pulse that follows a snap, driven by Timer2 ticks. The pulse grows and shrinks the
 * piece, then restores its own size. At the end it sends the piece behind all others. While a
 * pulse or a replay runs, every mouse event on pieces and background is dropped. Snapshot captures
 * the state these events could change, so one comparison shows nothing changed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "board.h"

namespace {

TEST(Pulse, SizeFollowsTheTickTableAndIsRestored)
{
    Board b;
    b.drop(1, b.s.solutionLeft[1] + 3, b.s.solutionTop[1] - 2);
    ASSERT_TRUE(b.f.Timer2.enabled);
    // Stretch is on while the size changes. pulseWidth and pulseHeight hold the size to restore.
    EXPECT_TRUE(b.piece(1).stretch);
    EXPECT_EQ(b.s.pulseWidth, 60);
    EXPECT_EQ(b.s.pulseHeight, 60);

    // Size after each tick: grows to 70 by tick 10, back to 60 at 20, 51 at 29.
    for (int tick = 1; tick <= 29; ++tick) {
        Timer2_Timer(b.g);
        // Ticks 1 to 10 add one pixel each, 61 to 70. Ticks 11 to 29 follow 80 - tick, 69 down to
        // 51.
        const float expected = tick <= 10 ? 60 + tick : 80 - tick;
        ASSERT_EQ(b.piece(1).width, expected) << "tick " << tick;
        ASSERT_EQ(b.piece(1).height, expected) << "tick " << tick;
        // It grows towards the right and the bottom only.
        ASSERT_EQ(b.piece(1).left, b.s.solutionLeft[1]);
        ASSERT_EQ(b.piece(1).top, b.s.solutionTop[1]);
        ASSERT_TRUE(b.f.Timer2.enabled);
        ASSERT_EQ(b.s.pulseActive, 1);
        ASSERT_TRUE(b.platform.sounds.empty());
    }
    EXPECT_EQ(b.piece(1).width, 51);

    // Would give 80 - 30 = 50, but the pulse ends here and the piece returns to its saved 60 x 60.
    Timer2_Timer(b.g);   // the 30th tick shrinks to 50 and ends the pulse
    EXPECT_EQ(b.piece(1).width, 60);
    EXPECT_EQ(b.piece(1).height, 60);
    EXPECT_FALSE(b.piece(1).stretch);
    EXPECT_FALSE(b.f.Timer2.enabled);
    EXPECT_EQ(b.s.pulseActive, 0);
    EXPECT_EQ(b.s.pulseStep, 0);
    EXPECT_EQ(b.platform.sounds, std::vector<std::string>{b.s.snapSoundPath});
}

TEST(Pulse, PieceOfAnotherSizeComesBackToItsOwnSize)
{
    Board b;
    QImage odd(47, 83, QImage::Format_ARGB32);
    b.piece(0).setPicture(odd);
    b.drop(0, b.s.solutionLeft[0], b.s.solutionTop[0]);
    // Ten ticks add 10 to each side, whatever the piece's size: 47 x 83 becomes 57 x 93. runPulse
    // then counts the 20 ticks left.
    for (int t = 0; t < 10; ++t)
        Timer2_Timer(b.g);
    EXPECT_EQ(b.piece(0).width, 57);
    EXPECT_EQ(b.piece(0).height, 93);
    EXPECT_EQ(b.runPulse(), 20);
    EXPECT_EQ(b.piece(0).width, 47);
    EXPECT_EQ(b.piece(0).height, 83);
}

TEST(Pulse, EndSendsThePieceBehindEverything)
{
    Board b;
    b.drop(2, b.s.solutionLeft[2], b.s.solutionTop[2]);
    EXPECT_EQ(b.f.drawingOrder.back(), 2);   // the press brought it in front
    b.runPulse();
    // The front of drawingOrder is drawn first, so it is behind everything. The unchanged size
    // shows the id was moved, not duplicated.
    EXPECT_EQ(b.f.drawingOrder.front(), 2);
    EXPECT_EQ(b.f.drawingOrder.size(), size_t(kImageCount));

    // A loose piece dragged over it is drawn above it.
    b.drop(0, b.s.solutionLeft[2] + 30, b.s.solutionTop[2] + 30);
    auto pos = [&](int id) { return std::find(b.f.drawingOrder.begin(), b.f.drawingOrder.end(), id); };
    EXPECT_LT(pos(2), pos(0));
}

TEST(Pulse, StartWithoutAPieceDoesNothing)
{
    Board b;
    b.s.pulsePiece = -1;
    startPulse(b.g);
    EXPECT_FALSE(b.f.Timer2.enabled);
    EXPECT_EQ(b.s.pulseActive, 0);
}

// Input during a pulse or a replay: nothing changes, neither on pieces nor on
// the window background.
enum class Lock { Pulse, Replay };

struct Snapshot {
    // Left, top, width and height of each of the puzzle's pieces.
    std::vector<std::array<float, 4>> pieces;
    std::vector<int> order;
    ShapeControl frame;
    int selectionState, draggedPiece;

    explicit Snapshot(Board& b)
        : order(b.f.drawingOrder), frame(b.f.Shape1), selectionState(b.s.selectionState),
          draggedPiece(b.s.draggedPiece)
    {
        for (int i = 0; i < b.s.pieceCount; ++i)
            pieces.push_back({b.piece(i).left, b.piece(i).top, b.piece(i).width, b.piece(i).height});
    }
    bool operator==(const Snapshot& o) const
    {
        return pieces == o.pieces && order == o.order && frame.left == o.frame.left && frame.top == o.frame.top &&
               frame.width == o.frame.width && frame.height == o.frame.height &&
               frame.visible == o.frame.visible && selectionState == o.selectionState &&
               draggedPiece == o.draggedPiece;
    }
};

struct InputCase {
    const char* name;
    void (*act)(Board&);
};

const InputCase kInputs[] = {
    {"press on a piece", [](Board& b) { b.press(3, b.piece(3).left + 5, b.piece(3).top + 5); }},
    {"right press on a piece", [](Board& b) { b.press(3, b.piece(3).left + 5, b.piece(3).top + 5, 2); }},
    {"move of a dragged piece", [](Board& b) { b.move(3, 900, 200); }},
    {"release of a dragged piece", [](Board& b) { b.release(3, 900, 200); }},
    {"press on the background", [](Board& b) { b.bgPress(700, 400); }},
    {"press inside the frame", [](Board& b) { b.bgPress(60, 60); }},
    {"move over the background", [](Board& b) { b.bgMove(750, 450); }},
    {"release over the background", [](Board& b) { b.bgRelease(750, 450); }},
};

TEST(InputLock, EveryMouseEventIsIgnoredDuringAPulseOrAReplay)
{
    for (Lock lock : {Lock::Pulse, Lock::Replay}) {
        for (const InputCase& in : kInputs) {
            SCOPED_TRACE(std::string(lock == Lock::Pulse ? "pulse: " : "replay: ") + in.name);
            Board b;
            if (lock == Lock::Pulse) {
                b.drop(0, b.s.solutionLeft[0], b.s.solutionTop[0]);
                // One tick leaves the pulse running with the piece already stretched.
                Timer2_Timer(b.g);
            } else {
                // Starts the replay, which sets busy.
                mnuSoluzione_Click(b.g);
            }
            // A selection shown and a drag that never got its release.
            b.f.Shape1 = {20, 20, 100, 100, true};
            b.s.selectionState = 1;
            b.s.selectedCount = -1;
            b.s.draggedPiece = 3;
            b.s.dragLeft = b.piece(3).left;
            b.s.dragTop = b.piece(3).top;
            const Snapshot before(b);
            in.act(b);
            EXPECT_TRUE(Snapshot(b) == before);
        }
    }
}

TEST(InputLock, InputWorksAgainWhenThePulseEnds)
{
    Board b;
    b.drop(0, b.s.solutionLeft[0], b.s.solutionTop[0]);
    // Taken during the pulse, this press starts no drag.
    b.press(3, b.piece(3).left + 5, b.piece(3).top + 5);
    EXPECT_EQ(b.s.draggedPiece, -1);
    b.runPulse();
    // Piece 3's place is (580, 121), so this drop to (700, 300) stays loose.
    b.drop(3, 700, 300);
    EXPECT_EQ(b.piece(3).left, 700);
    EXPECT_EQ(b.piece(3).top, 300);
    b.bgPress(900, 100);
    EXPECT_TRUE(b.f.Shape1.visible);
}

} // namespace
