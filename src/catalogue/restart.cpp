// "Ricomincia": the current puzzle dealt out anew.

#include "handlers.h"

#include "catalogue/reload.h"

void mnuRicomincia_Click(Game& g)
{
    if (g.state.busy == 1)
        return;
    dealAfresh(g, g.state.currentPuzzle, g.state.pieceCount, true);
}
