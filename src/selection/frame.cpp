#include <algorithm>
#include <cmath>

#include "handlers.h"
#include "selection/group_move.h"

// The selection frame on the window background. selectionState and the
// visibility of Shape1 together tell the state:
//   idle     0, hidden      drawing 0, shown
//   selected 1, shown       moving  2, shown
// Every button draws, selects and moves alike. Positions are client pixels.

namespace {
constexpr float kMinimumFrame = 20;   // a smaller selected frame is dropped

// Nothing on the background counts before the first load has run: the frame
// would be drawn over the design window and carry pieces not yet dealt.
bool ignoringInput(const GameState& s) { return s.pulseActive == 1 || s.busy == 1 || s.firstActivationDone == 0; }

// Every piece of the puzzle lying strictly inside the frame; touching an
// edge is not enough.
void selectionTest(Game& g)
{
    GameState& s = g.state;
    const ShapeControl& f = g.form.Shape1;
    s.selectedCount = -1;
    const double T = f.top, L = f.left;
    const double B = T + f.height, R = L + f.width;
    for (int i = 0; i < s.pieceCount; ++i) {
        const ImageControl& p = g.form.Image1[i];
        const double t = p.top, l = p.left, h = p.height, w = p.width;
        if (t > T && l > L && t + h < B && l + w < R) {
            s.selectedCount = int16_t(s.selectedCount + 1);
            s.selectedPieces[s.selectedCount] = int16_t(i);
        }
    }
}
} // namespace

void Form_MouseDown(Game& g, int /*button*/, int /*shift*/, double x, double y)
{
    GameState& s = g.state;
    if (ignoringInput(s))
        return;
    ShapeControl& f = g.form.Shape1;

    if (s.selectionState == 1) {
        const double T = f.top, L = f.left;
        const double B = T + f.height, R = L + f.width;
        if (T <= y && y <= B && L <= x && x <= R) {
            startGroupMove(g, x, y);
        } else {
            // Only cancels: a new frame needs a new press.
            s.selectionState = 0;
            f.visible = false;
        }
        return;
    }

    // Drawing, idle or moving: a frame of size 0 starts at the pointer. In the
    // moving state the state stays, so the small frame carries the group on.
    f.height = 0;
    f.width = 0;
    f.visible = true;
    f.top = float(y);
    f.left = float(x);
    s.bandStartX = float(x);
    s.bandStartY = float(y);
}

void Form_MouseMove(Game& g, int /*button*/, int /*shift*/, double x, double y)
{
    GameState& s = g.state;
    if (ignoringInput(s))
        return;
    ShapeControl& f = g.form.Shape1;

    // A move reaching the background means no piece holds the pointer.
    s.draggedPiece = -1;

    if (!f.visible) {
        s.selectionState = 0;
        return;
    }
    if (s.selectionState == 1) {
        if (f.width < kMinimumFrame || f.height < kMinimumFrame) {
            f.visible = false;
            s.selectionState = 0;
        }
        return;
    }
    if (s.selectionState == 2) {
        groupMoveStep(g, x, y);
        return;
    }

    f.height = float(std::abs(y - s.bandStartY));
    f.width = float(std::abs(x - s.bandStartX));
    f.top = float(std::min<double>(y, s.bandStartY));
    f.left = float(std::min<double>(x, s.bandStartX));
}

void Form_MouseUp(Game& g, int /*button*/, int /*shift*/, double /*x*/, double /*y*/)
{
    GameState& s = g.state;
    if (ignoringInput(s))
        return;

    if (!g.form.Shape1.visible) {
        s.selectionState = 0;
        return;
    }
    if (s.selectionState == 0) {
        s.selectionState = 1;
        selectionTest(g);
    } else if (s.selectionState == 2) {
        endGroupMove(g);
    }
}
