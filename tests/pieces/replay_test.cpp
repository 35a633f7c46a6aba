/*
 * Tests the solution replay that mnuSoluzione_Click starts and Timer1 drives. Each tick places the
 * next piece on its place in slot order. busy stays set until the last piece, and the preview
 * shows at once. A second click resumes from solutionStep. The replay runs next to a pulse. A
 * puzzle with no pieces ends on the first tick.
 */
#include <gtest/gtest.h>

#include "board.h"

namespace {

// Exact comparison, as completion uses.
bool onPlace(Board& b, int i)
{
    return b.piece(i).left == b.s.solutionLeft[i] && b.piece(i).top == b.s.solutionTop[i];
}

TEST(Replay, PlacesOnePiecePerTickInSlotOrder)
{
    Board b(5);
    b.f.Image2[1].visible = false;
    b.f.Shape1 = {20, 20, 100, 100, true};   // a selection shown when the replay starts
    b.s.selectionState = 1;
    b.f.bringToFront(4);
    const std::vector<int> order = b.f.drawingOrder;

    mnuSoluzione_Click(b.g);
    EXPECT_EQ(b.s.busy, 1);
    EXPECT_TRUE(b.f.Timer1.enabled);
    EXPECT_TRUE(b.f.Image2[1].visible);
    EXPECT_EQ(b.f.mnuIcona.caption, "Nascondi l'icona");

    // Tick t has placed pieces 0 to t - 1. The fifth tick places the last piece and stops the
    // timer.
    for (int tick = 1; tick <= 5; ++tick) {
        Timer1_Timer(b.g);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(onPlace(b, i), i < tick) << "tick " << tick << " piece " << i;
        EXPECT_EQ(b.f.Timer1.enabled, tick < 5);
        EXPECT_EQ(b.s.busy, tick < 5 ? 1 : 0);
    }
    EXPECT_EQ(b.s.solutionStep, 0);
    EXPECT_TRUE(b.f.Image2[1].visible);
    EXPECT_EQ(b.f.mnuIcona.caption, "Nascondi l'icona");
    // The replay moves pieces without changing drawing order, selection, sizes or completion, and
    // plays no sound.
    EXPECT_EQ(b.f.drawingOrder, order);
    EXPECT_TRUE(b.f.Shape1.visible);
    EXPECT_EQ(b.s.selectionState, 1);
    EXPECT_FALSE(b.f.Timer2.enabled);
    EXPECT_EQ(b.s.puzzleSolved, 0);
    EXPECT_TRUE(b.platform.sounds.empty());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.piece(i).width, 60);
}

TEST(Replay, NextSnapAfterTheReplayEndsWithTheApplause)
{
    Board b;
    mnuSoluzione_Click(b.g);
    // All four pieces end on their places, yet the replay itself records no completion. The next
    // snap does, and ends with the applause.
    EXPECT_EQ(b.runReplay(), 4);
    EXPECT_TRUE(b.platform.sounds.empty());

    b.click(2);
    EXPECT_EQ(b.s.puzzleSolved, 1);
    b.runPulse();
    EXPECT_EQ(b.platform.sounds, std::vector<std::string>{b.s.applauseSoundPath});
}

TEST(Replay, SecondClickContinuesFromTheNextPiece)
{
    Board b;
    mnuSoluzione_Click(b.g);
    Timer1_Timer(b.g);
    Timer1_Timer(b.g);
    b.f.Image2[1].visible = false;
    // solutionStep stays at 2 and the preview is shown again. Only the two remaining pieces take
    // ticks.
    mnuSoluzione_Click(b.g);
    EXPECT_EQ(b.s.solutionStep, 2);
    EXPECT_TRUE(b.f.Image2[1].visible);
    EXPECT_EQ(b.runReplay(), 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(onPlace(b, i));
    EXPECT_EQ(b.s.busy, 0);
}

TEST(Replay, PulseRunningWhenTheReplayStartsEndsNormally)
{
    Board b;
    b.drop(3, b.s.solutionLeft[3] + 1, b.s.solutionTop[3] + 1);
    // The pulse has one tick done. The 29 below bring it to 30 and end it, while Timer1 places the
    // four pieces alongside.
    Timer2_Timer(b.g);
    mnuSoluzione_Click(b.g);
    // The two timers tick side by side.
    for (int t = 0; t < 29; ++t) {
        if (b.f.Timer1.enabled)
            Timer1_Timer(b.g);
        Timer2_Timer(b.g);
    }
    EXPECT_FALSE(b.f.Timer2.enabled);
    EXPECT_EQ(b.s.pulseActive, 0);
    EXPECT_EQ(b.piece(3).width, 60);
    // The pulse keeps the snap sound from its start, though the replay has placed every piece by
    // its end.
    EXPECT_EQ(b.platform.sounds, std::vector<std::string>{b.s.snapSoundPath});
    EXPECT_EQ(b.s.busy, 0);
}

TEST(Replay, PuzzleWithoutPiecesEndsAtOnce)
{
    Board b(0);
    // Whatever the tables hold beyond the puzzle must stay untouched.
    b.s.solutionLeft[0] = 5;
    b.s.solutionTop[0] = 5;
    const float left0 = b.piece(0).left, top0 = b.piece(0).top;
    mnuSoluzione_Click(b.g);
    EXPECT_EQ(b.runReplay(), 1);
    EXPECT_FALSE(b.f.Timer1.enabled);
    EXPECT_EQ(b.s.busy, 0);
    EXPECT_EQ(b.s.solutionStep, 0);
    EXPECT_TRUE(b.f.Image2[1].visible);
    EXPECT_EQ(b.piece(0).left, left0);
    EXPECT_EQ(b.piece(0).top, top0);

    // And again: the menu stays usable.
    mnuSoluzione_Click(b.g);
    EXPECT_EQ(b.runReplay(), 1);
    EXPECT_EQ(b.s.busy, 0);
}

} // namespace
