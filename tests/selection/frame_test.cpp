/*
 * Tests the selection frame that Board draws on the background: its four states are told from
 * Shape1.visible and selectionState, and background presses, moves and releases and presses on a
 * piece drive it from one state to another. Each row of a transition table starts from the same
 * frame set up by enter, applies one event and checks the resulting state, the frame's rectangle,
 * the band's anchor and last pointer, draggedPiece and whether piece 0 was carried. Further tests
 * follow a frame as it spans anchor and pointer, check which pieces a finished frame selects and
 * the 20-pixel minimum, and cover cancelling, hovering and events arriving while the board is busy
 * or pulsing.
 */
#include <gtest/gtest.h>

#include <optional>

#include "../pieces/board.h"

namespace {

// The four states of the selection, told by selectionState and Shape1.
enum class Sel { Idle, Drawing, Selected, Moving };

// Names let a failing comparison print the state as a word rather than as an enum value.
const char* name(Sel s)
{
    switch (s) {
    case Sel::Idle: return "idle";
    case Sel::Drawing: return "drawing";
    case Sel::Selected: return "selected";
    case Sel::Moving: return "moving";
    }
    return "?";
}

// A hidden Shape1 means idle whatever selectionState holds; while it is visible, 0, 1 and 2 mean
// drawing, selected and moving, and any other value is reported as a failure and treated as idle.
Sel stateOf(const Board& b)
{
    if (!b.f.Shape1.visible)
        return Sel::Idle;
    switch (b.s.selectionState) {
    case 0: return Sel::Drawing;
    case 1: return Sel::Selected;
    case 2: return Sel::Moving;
    }
    ADD_FAILURE() << "selectionState " << b.s.selectionState;
    return Sel::Idle;
}

// The frame of every starting state: left 300, top 200, 200 x 150, anchored
// at its top-left corner; piece 0 lies inside it and is the selection.
constexpr float kL = 300, kT = 200, kW = 200, kH = 150;

// Puts the board in a starting state: piece 0 at (350, 250) lies inside the frame from 300 to 500
// across and 200 to 350 down, the band's anchor is at the frame's top-left corner and the last
// pointer is at (400, 300).
void enter(Board& b, Sel from, int selectionStateWhenIdle, float w, float h)
{
    b.piece(0).move(350, 250);
    const bool hasSelection = from == Sel::Selected || from == Sel::Moving;
    // selectedCount holds the last used index into selectedPieces, so 0 means one piece and -1
    // none; the strictly-inside test expects 1 for two pieces.
    b.s.selectedCount = hasSelection ? 0 : -1;
    b.s.selectedPieces[0] = 0;
    b.s.bandStartX = kL;
    b.s.bandStartY = kT;
    // A move in the moving state to (410, 280) is measured from this point, which gives the +10,
    // -20 that the table expects for both frame and piece.
    b.s.bandLastX = 400;
    b.s.bandLastY = 300;
    b.f.Shape1 = {kL, kT, w, h, from != Sel::Idle};
    // In the idle state selectionState takes the caller's value, so a row can start from a stray 1
    // or 2 and check that the handlers reset it.
    b.s.selectionState = int16_t(from == Sel::Idle      ? selectionStateWhenIdle
                                 : from == Sel::Selected ? 1
                                 : from == Sel::Moving   ? 2
                                                         : 0);
}

enum class Ev { Press, Move, Release, PiecePress };

struct Rect {
    float left, top, width, height;
};

struct Transition {
    const char* what;
    Sel from;
    Ev event;
    int button;
    double x, y;
    Sel to;
    std::optional<Rect> frame;   // the frame afterwards, when it matters
    int idleState = 0;           // selectionState left in the idle state by another handler
    // Let a row start from a frame under 20 pixels on one side.
    float startWidth = kW, startHeight = kH;
};

// Buttons are 1 for left, 2 for right and 4 for middle, and 0 for a move with no button held. For
// example, drawing from the anchor (300, 200) to (420, 260) gives 120 x 60; 500.5 is half a pixel
// past the right edge, while the outline itself counts as inside. Releasing at the end of a move
// hides the frame and leaves it at the anchor with zero size.
const Transition kTable[] = {
    {"press starts a frame at the pointer", Sel::Idle, Ev::Press, 1, 640, 120, Sel::Drawing, Rect{640, 120, 0, 0}},
    {"right press draws too", Sel::Idle, Ev::Press, 2, 640, 120, Sel::Drawing, Rect{640, 120, 0, 0}},
    {"move stays idle", Sel::Idle, Ev::Move, 0, 640, 120, Sel::Idle, std::nullopt},
    {"move resets a stray selectionState 1", Sel::Idle, Ev::Move, 0, 640, 120, Sel::Idle, std::nullopt, 1},
    {"release stays idle", Sel::Idle, Ev::Release, 1, 640, 120, Sel::Idle, std::nullopt},
    {"release resets a stray selectionState 2", Sel::Idle, Ev::Release, 1, 640, 120, Sel::Idle, std::nullopt, 2},
    {"move stretches the frame", Sel::Drawing, Ev::Move, 1, 420, 260, Sel::Drawing, Rect{300, 200, 120, 60}},
    {"second button restarts the frame", Sel::Drawing, Ev::Press, 2, 420, 260, Sel::Drawing, Rect{420, 260, 0, 0}},
    {"release selects", Sel::Drawing, Ev::Release, 1, 420, 260, Sel::Selected, Rect{kL, kT, kW, kH}},
    {"move drops a frame narrower than 20 px", Sel::Selected, Ev::Move, 0, 900, 500, Sel::Idle, std::nullopt, 0,
     19, kH},
    {"move drops a frame lower than 20 px", Sel::Selected, Ev::Move, 0, 900, 500, Sel::Idle, std::nullopt, 0, kW,
     19},
    {"move keeps a big enough frame", Sel::Selected, Ev::Move, 0, 900, 500, Sel::Selected, Rect{kL, kT, kW, kH}},
    {"press inside grips the group", Sel::Selected, Ev::Press, 1, 400, 300, Sel::Moving, Rect{kL, kT, kW, kH}},
    {"press on the outline counts as inside", Sel::Selected, Ev::Press, 1, kL + kW, kT + kH, Sel::Moving,
     Rect{kL, kT, kW, kH}},
    {"middle press inside grips too", Sel::Selected, Ev::Press, 4, kL, kT, Sel::Moving, Rect{kL, kT, kW, kH}},
    {"press just outside cancels", Sel::Selected, Ev::Press, 1, kL + kW + 0.5, 300, Sel::Idle, std::nullopt},
    {"press above cancels", Sel::Selected, Ev::Press, 1, 400, kT - 1, Sel::Idle, std::nullopt},
    {"release keeps the selection", Sel::Selected, Ev::Release, 1, 900, 500, Sel::Selected, Rect{kL, kT, kW, kH}},
    {"move carries the frame", Sel::Moving, Ev::Move, 1, 410, 280, Sel::Moving, Rect{kL + 10, kT - 20, kW, kH}},
    {"second button restarts the frame, still moving", Sel::Moving, Ev::Press, 2, 410, 280, Sel::Moving,
     Rect{410, 280, 0, 0}},
    {"release ends the move", Sel::Moving, Ev::Release, 1, 410, 280, Sel::Idle, Rect{kL, kT, 0, 0}},
    {"piece press cancels the drawing", Sel::Drawing, Ev::PiecePress, 1, 0, 0, Sel::Idle, std::nullopt},
    {"piece press cancels the selection", Sel::Selected, Ev::PiecePress, 1, 0, 0, Sel::Idle, std::nullopt},
    {"right piece press cancels the selection", Sel::Selected, Ev::PiecePress, 2, 0, 0, Sel::Idle, std::nullopt},
    {"piece press cancels the move", Sel::Moving, Ev::PiecePress, 1, 0, 0, Sel::Idle, std::nullopt},
};

TEST(SelectionFrame, StateTable)
{
    for (const Transition& t : kTable) {
        SCOPED_TRACE(std::string(name(t.from)) + ": " + t.what);
        Board b;
        enter(b, t.from, t.idleState, t.startWidth, t.startHeight);
        // A dragged piece set beforehand shows which events clear it: each move sets it to -1,
        // background presses and releases leave it, and piece presses are not checked.
        b.s.draggedPiece = 3;
        const float pieceLeft = b.piece(0).left, pieceTop = b.piece(0).top;
        switch (t.event) {
        case Ev::Press: b.bgPress(t.x, t.y, t.button); break;
        case Ev::Move: b.bgMove(t.x, t.y, t.button); break;
        case Ev::Release: b.bgRelease(t.x, t.y, t.button); break;
        case Ev::PiecePress: b.press(0, 360, 260, t.button); break;
        }
        EXPECT_EQ(name(stateOf(b)), name(t.to));
        // Every idle outcome must also leave selectionState at 0, which the stray-value rows
        // depend on.
        if (t.to == Sel::Idle) {
            EXPECT_EQ(b.s.selectionState, 0);
        }
        if (t.frame) {
            EXPECT_EQ(b.f.Shape1.left, t.frame->left);
            EXPECT_EQ(b.f.Shape1.top, t.frame->top);
            EXPECT_EQ(b.f.Shape1.width, t.frame->width);
            EXPECT_EQ(b.f.Shape1.height, t.frame->height);
        }
        // A frame (re)started by a press is anchored at the pointer.
        if (t.event == Ev::Press && t.frame && t.frame->width == 0 && t.to != Sel::Idle) {
            EXPECT_EQ(b.s.bandStartX, float(t.x));
            EXPECT_EQ(b.s.bandStartY, float(t.y));
        }
        // Gripping the group records the pointer and moves nothing yet.
        if (t.from == Sel::Selected && t.to == Sel::Moving) {
            EXPECT_EQ(b.s.bandLastX, float(t.x));
            EXPECT_EQ(b.s.bandLastY, float(t.y));
        }
        if (t.from == Sel::Drawing && t.event == Ev::Release) {
            EXPECT_EQ(b.selected(), std::vector<int>{0});
        }
        if (t.event == Ev::Move) {
            EXPECT_EQ(b.s.draggedPiece, -1);
        }
        if (t.event != Ev::Move && t.event != Ev::PiecePress) {
            EXPECT_EQ(b.s.draggedPiece, 3);
        }
        // Only a move in the moving state carries the piece.
        const bool carried = t.from == Sel::Moving && t.event == Ev::Move;
        // Piece 0 moves by the same offset as the pointer from the last position (400, 300): +10
        // across and -20 down.
        EXPECT_EQ(b.piece(0).left, carried ? pieceLeft + 10 : pieceLeft);
        EXPECT_EQ(b.piece(0).top, carried ? pieceTop - 20 : pieceTop);
    }
}

// With the anchor at (500, 300), the frame's left and top are the smaller of anchor and pointer
// and its size is their distance: the pointer at (430, 350) gives left 430, top 300, 70 x 50. A
// pointer outside the client area gives a negative left.
TEST(SelectionFrame, FrameAlwaysSpansAnchorAndPointer)
{
    Board b;
    b.bgPress(500, 300);
    struct Step {
        double x, y;
        Rect frame;
    };
    const Step path[] = {
        {560, 340, {500, 300, 60, 40}},   // down right
        {430, 350, {430, 300, 70, 50}},   // down left
        {420, 250, {420, 250, 80, 50}},   // up left
        {590, 230, {500, 230, 90, 70}},   // up right
        {500, 300, {500, 300, 0, 0}},     // back on the anchor
        {-40, 900, {-40, 300, 540, 600}}, // outside the client area
        {520, 311, {500, 300, 20, 11}},
    };
    for (const Step& st : path) {
        SCOPED_TRACE(testing::Message() << st.x << ", " << st.y);
        b.bgMove(st.x, st.y);
        EXPECT_EQ(b.f.Shape1.left, st.frame.left);
        EXPECT_EQ(b.f.Shape1.top, st.frame.top);
        EXPECT_EQ(b.f.Shape1.width, st.frame.width);
        EXPECT_EQ(b.f.Shape1.height, st.frame.height);
        EXPECT_TRUE(b.f.Shape1.visible);
        EXPECT_EQ(b.s.selectionState, 0);
    }
}

// A finished frame selects only the puzzle's pieces that lie wholly inside it without touching an
// edge; the pieces are 60 pixels on a side, as the edge cases imply (340 + 60 reaches the right
// edge at 400).
TEST(SelectionFrame, SelectsOnlyPiecesStrictlyInside)
{
    Board b(6);
    // Frame: left 100, top 100, right 400, bottom 300.
    b.piece(0).move(101, 101);     // inside, one pixel off the corner
    b.piece(1).move(100, 150);     // touches the left edge
    b.piece(2).move(150, 100);     // touches the top edge
    b.piece(3).move(340, 150);     // touches the right edge
    b.piece(4).move(150, 240);     // touches the bottom edge
    b.piece(5).move(339, 239);     // inside, one pixel off the far corner
    // Board(6) holds pieces 0 to 5, so piece 6 is ignored even with a picture and lying inside the
    // frame.
    b.piece(6).move(200, 200);     // inside, but not a piece of this puzzle
    b.piece(6).setPicture(QImage(60, 60, QImage::Format_ARGB32));
    // After putOnPlace, piece 0 is moved back into the frame to show that a piece marked as on its
    // place can still be selected.
    b.putOnPlace(0);               // also a piece lying on its place counts
    b.piece(0).move(101, 101);
    b.drawFrame(100, 100, 400, 300);
    EXPECT_EQ(b.s.selectionState, 1);
    EXPECT_TRUE(b.f.Shape1.visible);
    EXPECT_EQ(b.selected(), (std::vector<int>{0, 5}));
    EXPECT_EQ(b.s.selectedCount, 1);
}

// Each side must reach 20 pixels on its own: 19.5 x 19.5 is dropped, 20 x 20 stays. The check runs
// at the first move with no button held.
TEST(SelectionFrame, FrameSmallerThanTwentyPixelsIsDroppedAtTheNextMove)
{
    struct Case {
        double w, h;
        bool stays;
    };
    const Case cases[] = {{0, 0, false}, {19, 40, false}, {40, 19, false}, {19.5, 19.5, false},
                          {20, 20, true}, {20, 300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        Board b;
        b.drawFrame(600, 100, 600 + c.w, 100 + c.h);
        ASSERT_EQ(b.s.selectionState, 1);
        b.bgMove(610, 110, 0);
        EXPECT_EQ(b.f.Shape1.visible, c.stays);
        EXPECT_EQ(b.s.selectionState, c.stays ? 1 : 0);
    }
}

// After a press outside has cancelled the frame, moving with the button held draws nothing new,
// and the release leaves the idle state.
TEST(SelectionFrame, PressOutsideOnlyCancels)
{
    Board b;
    b.drawFrame(600, 100, 700, 200);
    b.bgPress(800, 300);
    EXPECT_FALSE(b.f.Shape1.visible);
    b.bgMove(850, 350);
    b.bgMove(900, 400);
    EXPECT_FALSE(b.f.Shape1.visible);   // the held button draws nothing
    b.bgRelease(900, 400);
    EXPECT_EQ(b.s.selectionState, 0);
    EXPECT_FALSE(b.f.Shape1.visible);
}

// Pressing a selected piece cancels the selection and drags only that piece: from (640, 140) to
// (680, 190) moves piece 0 by 40, 50 to (660, 170), while piece 1 stays at (700, 120).
TEST(SelectionFrame, PressOnASelectedPieceCancelsAndDragsItAlone)
{
    Board b;
    b.piece(0).move(620, 120);
    b.piece(1).move(700, 120);
    b.drawFrame(600, 100, 800, 250);
    ASSERT_EQ(b.selected(), (std::vector<int>{0, 1}));
    b.press(0, 640, 140);
    EXPECT_FALSE(b.f.Shape1.visible);
    EXPECT_EQ(b.s.selectionState, 0);
    b.move(0, 680, 190);
    b.release(0, 680, 190);
    EXPECT_EQ(b.piece(0).left, 660);
    EXPECT_EQ(b.piece(0).top, 170);
    EXPECT_EQ(b.piece(1).left, 700);
    EXPECT_EQ(b.piece(1).top, 120);
}

// Moves over a piece with no button held neither drag it nor cancel the selection.
TEST(SelectionFrame, HoveringOverPiecesWithoutAButtonChangesNothing)
{
    Board b;
    b.piece(0).move(620, 120);
    b.drawFrame(600, 100, 800, 250);
    b.move(0, 650, 150, 0);
    b.move(0, 660, 170, 0);
    EXPECT_TRUE(b.f.Shape1.visible);
    EXPECT_EQ(b.s.selectionState, 1);
    EXPECT_EQ(b.piece(0).left, 620);
    EXPECT_EQ(b.selected(), (std::vector<int>{0}));
}

// With busy set in the first pass and pulseActive in the second, a whole press, move and release
// on the background leaves the frame, the state and draggedPiece as they were.
TEST(SelectionFrame, IgnoredWhileBusyOrPulsing)
{
    for (int which = 0; which < 2; ++which) {
        Board b;
        b.drawFrame(600, 100, 700, 200);
        (which == 0 ? b.s.busy : b.s.pulseActive) = 1;
        b.s.draggedPiece = 2;
        b.bgPress(900, 500);
        b.bgMove(950, 550);
        b.bgRelease(950, 550);
        EXPECT_TRUE(b.f.Shape1.visible);
        EXPECT_EQ(b.f.Shape1.left, 600);
        EXPECT_EQ(b.f.Shape1.width, 100);
        EXPECT_EQ(b.s.selectionState, 1);
        EXPECT_EQ(b.s.draggedPiece, 2);
    }
}

} // namespace
