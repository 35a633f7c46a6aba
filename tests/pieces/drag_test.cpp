/*
 * Tests dragging on the hand-built Board. They cover clamping to the movement area, limits that
 * follow window and piece size, and keeping the grab point under the pointer. They also check what
 * a press does to drawing order and selection, that other buttons start no drag, that guards drop
 * events, and where a release leaves a piece. Each case builds a fresh Board, so no state carries
 * between cases.
 */
#include <gtest/gtest.h>

#include "board.h"

namespace {

// Target and expected positions are the piece's top-left corner in client pixels.
struct BoundCase {
    const char* name;
    double targetLeft, targetTop;     // where the grab point would carry the piece
    double expectedLeft, expectedTop;
};

// With a 60 px piece the limits are 1146 and 565. The cases probe one pixel inside, exactly at the
// limit, just past it, far past it, and both axes at once.
const BoundCase kBoundCases[] = {
    {"inside", 700, 300, 700, 300},
    {"left exactly at 0", 0, 300, 0, 300},
    {"left past 0", -25, 300, 0, 300},
    {"top exactly at 0", 700, 0, 700, 0},
    {"top past 0", 700, -1, 700, 0},
    {"right one pixel inside", Board::kMaxLeft - 1, 300, Board::kMaxLeft - 1, 300},
    {"right exactly at the limit", Board::kMaxLeft, 300, Board::kMaxLeft, 300},
    {"right past the limit", Board::kMaxLeft + 1, 300, Board::kMaxLeft, 300},
    {"right far past", 5000, 300, Board::kMaxLeft, 300},
    {"bottom one pixel inside", 700, Board::kMaxTop - 1, 700, Board::kMaxTop - 1},
    {"bottom exactly at the limit", 700, Board::kMaxTop, 700, Board::kMaxTop},
    {"bottom past the limit", 700, Board::kMaxTop + 0.5, 700, Board::kMaxTop},
    {"past left and bottom", -40, 900, 0, Board::kMaxTop},
    {"past right and top", 1300, -60, Board::kMaxLeft, 0},
};

TEST(Drag, MoveKeepsPieceInsideTheMovementArea)
{
    for (const BoundCase& c : kBoundCases) {
        SCOPED_TRACE(c.name);
        Board b;
        b.piece(0).move(500, 300);
        // The piece sits at (500, 300), so the grab point is 20, 10 into it. The move below adds
        // the same offset, so without clamping the corner would land exactly on the target.
        b.press(0, 520, 310);     // grabbed 20 px right, 10 px below its corner
        b.move(0, c.targetLeft + 20, c.targetTop + 10);
        EXPECT_DOUBLE_EQ(b.piece(0).left, c.expectedLeft);
        EXPECT_DOUBLE_EQ(b.piece(0).top, c.expectedTop);
        // The drag state tracks the clamped position, not the unclamped one.
        EXPECT_DOUBLE_EQ(b.s.dragLeft, c.expectedLeft);
        EXPECT_DOUBLE_EQ(b.s.dragTop, c.expectedTop);
        EXPECT_EQ(b.piece(0).width, 60);
        EXPECT_EQ(b.piece(0).height, 60);
    }
}

TEST(Drag, LimitsFollowTheWindowSizeAndThePieceSize)
{
    Board b;
    // The window shrinks to 1000 x 500 px. The limits become 1000 - 8 - 90 = 902 and 500 - 64 - 40
    // = 396, taking the 90 x 40 picture's size for the piece.
    b.f.outerWidth = 1000 * b.tpp;
    b.f.outerHeight = 500 * b.tpp;
    QImage wide(90, 40, QImage::Format_ARGB32);
    b.piece(1).setPicture(wide);
    b.piece(1).move(300, 200);
    b.press(1, 310, 210);
    b.move(1, 2000, 2000);
    EXPECT_DOUBLE_EQ(b.piece(1).left, 1000 - 8 - 90);
    EXPECT_DOUBLE_EQ(b.piece(1).top, 500 - 64 - 40);
}

class DragGrab : public ::testing::TestWithParam<double> {};

// The parameter is twips per pixel. Board converts client pixels to twips with it, so the check
// runs at 15 and at 12. The path includes fractional pointers and ends back at the grab point. The
// final release is far from piece 2's place at (520, 114), so it does not snap.
TEST_P(DragGrab, GrabbedPixelStaysUnderThePointer)
{
    Board b(4, GetParam());
    b.piece(2).move(200, 400);
    const double grabX = 17, grabY = 44;
    b.press(2, 200 + grabX, 400 + grabY);
    const double path[][2] = {{250, 420}, {600, 100}, {601, 101}, {380.5, 260.25}, {217, 444}};
    for (const auto& p : path) {
        b.move(2, p[0], p[1]);
        EXPECT_DOUBLE_EQ(b.piece(2).left + grabX, p[0]);
        EXPECT_DOUBLE_EQ(b.piece(2).top + grabY, p[1]);
    }
    b.release(2, 217, 444);
    EXPECT_DOUBLE_EQ(b.piece(2).left, 200);
    EXPECT_DOUBLE_EQ(b.piece(2).top, 400);
}

INSTANTIATE_TEST_SUITE_P(TwipsPerPixel, DragGrab, ::testing::Values(15.0, 12.0));

TEST(Drag, PressBringsPieceToFrontAndCancelsTheSelection)
{
    Board b;
    b.f.Shape1.visible = true;
    b.s.selectionState = 1;
    // Brings piece 3 to the back of the order first, so the press below must move piece 1 there.
    b.f.bringToFront(3);
    // Piece 1 is at (110, 540), so this press is 5 px into it on each axis. The grab offsets are
    // stored in twips: 5 x 15 = 75.
    b.press(1, 40 + 70 + 5, 545);
    EXPECT_EQ(b.f.drawingOrder.back(), 1);   // at once, before any move
    EXPECT_FALSE(b.f.Shape1.visible);
    EXPECT_EQ(b.s.selectionState, 0);
    EXPECT_EQ(b.s.draggedPiece, 1);
    EXPECT_DOUBLE_EQ(b.s.dragLeft, 110);
    EXPECT_DOUBLE_EQ(b.s.dragTop, 540);
    EXPECT_DOUBLE_EQ(b.s.grabOffsetX, 5 * b.tpp);
    EXPECT_DOUBLE_EQ(b.s.grabOffsetY, 5 * b.tpp);
}

TEST(Drag, RightOrMiddlePressCancelsSelectionAndStartsNoDrag)
{
    // Buttons 2 and 4, the right and middle buttons.
    for (int button : {2, 4}) {
        SCOPED_TRACE(button);
        Board b;
        b.putOnPlace(1);   // a release that reached the snap test would snap it
        b.f.Shape1.visible = true;
        b.s.selectionState = 1;
        const std::vector<int> order = b.f.drawingOrder;
        const double left = b.piece(1).left, top = b.piece(1).top;

        b.press(1, left + 30, top + 30, button);
        EXPECT_FALSE(b.f.Shape1.visible);
        EXPECT_EQ(b.s.selectionState, 0);
        EXPECT_EQ(b.s.draggedPiece, -1);
        EXPECT_EQ(b.f.drawingOrder, order);

        b.move(1, left + 130, top + 80, button);
        b.release(1, left + 130, top + 80, button);
        EXPECT_EQ(b.piece(1).left, left);
        EXPECT_EQ(b.piece(1).top, top);
        EXPECT_FALSE(b.f.Timer2.enabled);
        EXPECT_EQ(b.s.pulseActive, 0);
    }
}

TEST(Drag, ReleaseWithoutPressDoesNothing)
{
    // Board leaves draggedPiece at -1. The stale drag position and pulse piece set below must not
    // be used by a release that had no press.
    Board b;
    b.putOnPlace(2);
    b.s.pulsePiece = 3;
    b.s.dragLeft = 900;
    b.s.dragTop = 20;
    b.release(2, b.piece(2).left + 5, b.piece(2).top + 5);
    EXPECT_EQ(b.piece(2).left, b.s.solutionLeft[2]);
    EXPECT_EQ(b.piece(2).top, b.s.solutionTop[2]);
    EXPECT_EQ(b.s.pulsePiece, 3);
    EXPECT_FALSE(b.f.Timer2.enabled);
}

enum class Guard { Busy, Pulse, FrameShown };
enum class Event { Press, Move, Release };

struct GuardCase {
    const char* name;
    Guard guard;
    Event event;
};

const GuardCase kGuardCases[] = {
    {"press while busy", Guard::Busy, Event::Press},
    {"press during a pulse", Guard::Pulse, Event::Press},
    {"move while busy", Guard::Busy, Event::Move},
    {"move during a pulse", Guard::Pulse, Event::Move},
    {"move while the frame is shown", Guard::FrameShown, Event::Move},
    {"release while busy", Guard::Busy, Event::Release},
    {"release during a pulse", Guard::Pulse, Event::Release},
    {"release while the frame is shown", Guard::FrameShown, Event::Release},
};

TEST(Drag, GuardsDropTheEvent)
{
    for (const GuardCase& c : kGuardCases) {
        SCOPED_TRACE(c.name);
        Board b;
        // A drag of piece 0 in progress, held just off its place.
        b.press(0, 70, 570);
        b.move(0, b.s.solutionLeft[0] + 33, b.s.solutionTop[0] + 35);
        b.f.Shape1.visible = true;    // a frame and a selection that a press would cancel
        b.s.selectionState = 1;
        if (c.guard == Guard::Busy)
            b.s.busy = 1;
        if (c.guard == Guard::Pulse)
            b.s.pulseActive = 1;
        // For Busy and Pulse the frame is shown only before a press, which would hide it. This
        // keeps the frame's own guard out of those cases. FrameShown keeps the frame from above.
        if (c.guard != Guard::FrameShown)
            b.f.Shape1.visible = c.event == Event::Press;
        const double left = b.piece(0).left, top = b.piece(0).top;
        const std::vector<int> order = b.f.drawingOrder;

        switch (c.event) {
        case Event::Press: b.press(2, b.piece(2).left + 5, b.piece(2).top + 5); break;
        case Event::Move: b.move(0, left + 200, top + 100); break;
        case Event::Release: b.release(0, left + 30, top + 30); break;
        }

        EXPECT_EQ(b.s.draggedPiece, 0);
        EXPECT_EQ(b.piece(0).left, left);
        EXPECT_EQ(b.piece(0).top, top);
        EXPECT_EQ(b.f.drawingOrder, order);
        EXPECT_EQ(b.s.selectionState, 1);
        EXPECT_EQ(b.f.Shape1.visible, c.event == Event::Press || c.guard == Guard::FrameShown);
        EXPECT_FALSE(b.f.Timer2.enabled);
    }
}

TEST(Drag, ReleaseLeavesThePieceAtTheLastDraggedPosition)
{
    Board b;
    // Piece 3 is at (250, 540), so the grab is 20, 30 into it and the move puts its corner at
    // (810, 270), away from its place at (580, 121).
    b.press(3, 270, 570);
    b.move(3, 830, 300);
    // The release may come from anywhere; the piece stays where the drag put it.
    b.release(3, 5000, -300);
    EXPECT_EQ(b.piece(3).left, 810);
    EXPECT_EQ(b.piece(3).top, 270);
    EXPECT_EQ(b.s.draggedPiece, -1);
    EXPECT_EQ(b.s.pulsePiece, -1);
    EXPECT_FALSE(b.f.Timer2.enabled);
}

} // namespace
