#pragma once
#include "game/game.h"

// Step 15 of the load: the outline named by the description file, decoded
// and painted onto the window background beneath every piece.
void paintOutline(Game& g);
