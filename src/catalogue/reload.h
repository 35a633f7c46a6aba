#pragma once
#include "game/game.h"

// Every one of the 208 slots back on its design position, as the chooser and
// the restart do before they reload.
inline void putSlotsBackAtDesign(Game& g)
{
    for (int i = 0; i < kSlotCount; ++i) {
        g.form.Image1[i].top = float(g.state.designPos.top[i]);
        g.form.Image1[i].left = float(g.state.designPos.left[i]);
    }
}
