#include <algorithm>

#include "handlers.h"

// Dragging one piece: the press grabs it, each move carries it so that the
// grabbed point stays under the pointer, the release drops it and runs the
// snap test. Piece events carry twips relative to the piece.

// Before the first load has run the screen's twips per pixel are still 0 and
// the design positions not yet recorded: no piece event counts then.
static bool beforeFirstLoad(const GameState& s) { return s.firstActivationDone == 0; }

void Image1_MouseDown(Game& g, int index, int button, int /*shift*/, double x, double y)
{
    GameState& s = g.state;
    if (s.pulseActive == 1 || s.busy == 1 || beforeFirstLoad(s))
        return;
    // A hidden slot takes no press. One can still reach it when a load hid it
    // while a button was held on it (the list or the menu worked from the
    // keyboard), and a drag of a slot beyond the puzzle's pieces would follow.
    if (!g.form.Image1[index].visible)
        return;

    // Any button on a piece cancels the group selection.
    g.form.Shape1.visible = false;
    s.selectionState = 0;
    if (button != 1)
        return;

    ImageControl& piece = g.form.Image1[index];
    g.form.bringToFront(index);
    s.draggedPiece = int16_t(index);
    s.dragTop = piece.top;
    s.dragLeft = piece.left;
    s.grabOffsetX = x;
    s.grabOffsetY = y;
}

void Image1_MouseMove(Game& g, int index, int /*button*/, int /*shift*/, double x, double y)
{
    GameState& s = g.state;
    if (s.busy == 1 || beforeFirstLoad(s))
        return;
    if (s.pulseActive == 1 || g.form.Shape1.visible)
        return;
    if (s.draggedPiece == -1)
        return;

    // The piece receiving the move is the one that moves; the held buttons
    // do not matter.
    ImageControl& piece = g.form.Image1[index];
    double newLeft = piece.left + x / s.twipsPerPixelX - s.grabOffsetX / s.twipsPerPixelX;
    double newTop = piece.top + y / s.twipsPerPixelY - s.grabOffsetY / s.twipsPerPixelY;

    if (newTop < 0)
        newTop = 0;
    if (newLeft < 0)
        newLeft = 0;

    // The upper limits win over the lower ones when both apply.
    const double h = outerHeightPixels(g);
    const double w = outerWidthPixels(g);
    if (newTop + piece.height > h - kBottomAllowance)
        newTop = h - piece.height - kBottomAllowance;
    if (newLeft + piece.width > w - kRightAllowance)
        newLeft = w - piece.width - kRightAllowance;

    piece.move(float(newLeft), float(newTop));
    s.dragTop = piece.top;
    s.dragLeft = piece.left;
}

void Image1_MouseUp(Game& g, int index, int /*button*/, int /*shift*/, double /*x*/, double /*y*/)
{
    GameState& s = g.state;
    if (s.pulseActive == 1 || g.form.Shape1.visible)
        return;
    if (s.busy == 1 || beforeFirstLoad(s))
        return;
    if (s.draggedPiece == -1)
        return;

    s.draggedPiece = -1;
    s.pulsePiece = -1;
    ImageControl& piece = g.form.Image1[index];
    piece.top = float(s.dragTop);
    piece.left = float(s.dragLeft);
    placementCheck(g, index);
}
