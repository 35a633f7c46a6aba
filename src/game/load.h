#pragma once
#include "game/game.h"

// The outline step of the load: the picture named by the description file, decoded
// and painted onto the window background beneath every piece.
void paintOutline(Game& g);
