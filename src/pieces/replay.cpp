#include "handlers.h"

// The solution replay: one piece per Timer1 tick, in slot order, with every
// other input locked out by busy.

namespace {
void endReplay(Game& g)
{
    g.state.solutionStep = 0;
    g.form.Timer1.enabled = false;
    g.form.Image2[1].visible = true;
    g.state.busy = 0;
}
} // namespace

// No guard: a click during a replay or a pulse repeats these steps and the
// replay goes on from the next piece.
void mnuSoluzione_Click(Game& g)
{
    g.state.busy = 1;
    g.form.Timer1.enabled = true;
    g.form.Image2[1].visible = true;
    g.form.mnuIcona.caption = "Nascondi l'icona";
}

void Timer1_Timer(Game& g)
{
    GameState& s = g.state;
    // A puzzle without pieces has nothing to replay: placing "piece 0" and
    // counting up to a pieceCount of 0 would walk off the tables.
    if (s.solutionStep >= s.pieceCount) {
        endReplay(g);
        return;
    }
    ImageControl& piece = g.form.Image1[s.solutionStep];
    piece.top = s.solutionTop[s.solutionStep];
    piece.left = s.solutionLeft[s.solutionStep];
    s.solutionStep = int16_t(s.solutionStep + 1);
    if (s.solutionStep == s.pieceCount)
        endReplay(g);
}
