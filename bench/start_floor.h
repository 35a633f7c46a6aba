#pragma once
// The game's start beside the floor program's (puzzle-floor: a Qt window of
// the game's client size with its menu bar and nothing else), timed alike,
// run by run in turns, in one private X server.
#include <vector>

#include "table.h"

// Adds the rows: main window mapped, playable and idle, and peak memory, for
// both programs, with the ratios to the floor in the goals. `runs` after two
// warm-up runs of each.
void measureStartAgainstFloor(std::vector<Row>& rows, int runs);
