#pragma once
#include "game/game.h"

// Moving the selected pieces together, driven by the background events of
// the selection frame.

// A press inside a selected frame grips it; nothing moves yet.
void startGroupMove(Game& g, double x, double y);
// One move: the frame and every selected piece follow the pointer's
// displacement since the previous step.
void groupMoveStep(Game& g, double x, double y);
// The release: the frame goes and the selection ends.
void endGroupMove(Game& g);
