#include "selection/group_move.h"

void startGroupMove(Game& g, double x, double y)
{
    g.state.selectionState = 2;
    g.state.bandLastX = float(x);
    g.state.bandLastY = float(y);
}

void groupMoveStep(Game& g, double x, double y)
{
    GameState& s = g.state;
    ShapeControl& f = g.form.Shape1;

    // The frame itself has no bounds.
    f.top = float(y - (s.bandLastY - f.top));
    f.left = float(x - (s.bandLastX - f.left));

    const double H = outerHeightPixels(g);
    const double W = outerWidthPixels(g);
    for (int k = 0; k <= s.selectedCount; ++k) {
        ImageControl& p = g.form.Image1[s.selectedPieces[k]];
        const double nt = y - (s.bandLastY - p.top);
        const double nl = x - (s.bandLastX - p.left);
        // A piece that would reach 0 keeps its place on that axis and falls
        // behind the group for good: bandLast follows the pointer regardless.
        if (nt > 0)
            p.top = float(nt);
        if (nl > 0)
            p.left = float(nl);
        // The far limits test the computed values, not what was kept above.
        if (nt + p.height > H - kBottomAllowance)
            p.top = float(H - p.height - kBottomAllowance);
        if (nl + p.width > W - kRightAllowance)
            p.left = float(W - p.width - kRightAllowance);
    }

    s.bandLastX = float(x);
    s.bandLastY = float(y);
}

void endGroupMove(Game& g)
{
    ShapeControl& f = g.form.Shape1;
    f.visible = false;
    f.height = 0;
    f.width = 0;
    g.state.selectionState = 0;
}
