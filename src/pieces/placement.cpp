#include <cmath>

#include "handlers.h"

namespace {
constexpr double kSnapTolerance = 10;   // pixels on each axis, strict
}

void placementCheck(Game& g, int index)
{
    GameState& s = g.state;
    if (!(std::abs(s.dragTop - s.solutionTop[index]) < kSnapTolerance &&
          std::abs(s.dragLeft - s.solutionLeft[index]) < kSnapTolerance))
        return;

    ImageControl& piece = g.form.Image1[index];
    piece.top = s.solutionTop[index];
    piece.left = s.solutionLeft[index];
    s.pulsePiece = int16_t(index);
    startPulse(g);
    // Runs after the pulse has started and before its first tick, so the
    // pulse of the completing snap ends with the applause.
    checkCompletion(g);
}

void checkCompletion(Game& g)
{
    GameState& s = g.state;
    for (int i = 0; i < s.pieceCount; ++i) {
        const ImageControl& piece = g.form.Image1[i];
        if (piece.top != s.solutionTop[i] || piece.left != s.solutionLeft[i])
            return;
    }
    s.puzzleSolved = 1;
    g.form.Image2[1].visible = true;
    g.form.mnuIcona.caption = "Nascondi l'icona";
}
