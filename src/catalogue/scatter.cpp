// Dealing the pieces out over the places the slots stood on when the load
// began.

#include "handlers.h"

#include <cmath>

void scatterPieces(Game& g)
{
    GameState& s = g.state;
    auto& list = s.shuffleList;
    const int n = s.pieceCount;

    // The partner is drawn from 0 to N - 2 at every step, also below i. This
    // is the game's own deal, not a fair shuffle, and is kept as it is.
    for (int i = 0; i < n; ++i) {
        const double u = g.platform.rnd();
        const int r = int(std::floor((n - 1) * u));
        if (r < 0 || r >= n)   // only a generator outside [0, 1) gets here
            continue;
        std::swap(list[i], list[r]);
        std::swap(list[kTableSize + i], list[kTableSize + r]);
    }

    for (int i = 0; i < n; ++i) {
        g.form.Image1[i].top = list[i];
        g.form.Image1[i].left = list[kTableSize + i];
    }
}
