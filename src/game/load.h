#pragma once
#include "game/game.h"

// The outline step of the load: the picture named by the description file, decoded
// and painted onto the window background beneath every piece.
void paintOutline(Game& g);

// A saved layout the catalogue no longer fits must not keep the player out of
// the game (an update may remove a puzzle or replace it with one of another
// size): the first load starts on the first puzzle of the list, with that
// puzzle's own piece count, when the saved one is gone; a puzzle whose own
// piece count differs from the saved one is dealt with its own count instead
// of restored. Nothing is written: the file changes when the player saves,
// chooses or restarts. Runs right after the catalogue is built. Returns true
// when a layout saved with "SI" no longer fits its puzzle (an update changed
// its piece count), so the player can be told why the pieces were dealt.
bool fitSavedLayoutToCatalogue(Game& g, bool firstLoad);
