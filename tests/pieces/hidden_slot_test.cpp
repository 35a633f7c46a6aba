#include <gtest/gtest.h>

#include "board.h"

// A press can reach a slot that a load has just hidden: the pointer was held
// on it while the list or the menu, worked from the keyboard, loaded a puzzle
// with fewer pieces. Such a press starts no drag and the slot stays where it is.
TEST(HiddenSlot, PressOnAHiddenSlotStartsNoDrag)
{
    Board b(6);
    ImageControl& hidden = b.f.Image1[23];
    hidden.visible = false;
    hidden.move(500, 300);
    b.s.solutionLeft[23] = 505;   // a stale place close by, from the previous puzzle
    b.s.solutionTop[23] = 303;

    b.press(23, 510, 310);
    EXPECT_EQ(b.s.draggedPiece, -1);
    b.move(23, 520, 320);
    b.release(23, 520, 320);
    EXPECT_EQ(hidden.left, 500);
    EXPECT_EQ(hidden.top, 300);
    EXPECT_EQ(b.s.pulseActive, 0);
    EXPECT_FALSE(b.f.Timer2.enabled);

    // A shown piece is still taken.
    b.press(2, b.piece(2).left + 5, b.piece(2).top + 5);
    EXPECT_EQ(b.s.draggedPiece, 2);
}
