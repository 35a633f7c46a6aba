// "Ricomincia": the current puzzle dealt out anew.

#include "handlers.h"

#include "catalogue/reload.h"

void mnuRicomincia_Click(Game& g)
{
    if (g.state.busy == 1)
        return;
    // Files broken since the last load end the game here, before the
    // player's saved layout is overwritten.
    checkPuzzleLoads(g);
    putSlotsBackAtDesign(g);
    g.state.savedLayoutFlag = "NO";
    writeSavedLayout(g);
    loadPuzzle(g);
}
