#pragma once
#include <filesystem>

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

// preparePiecePictures with the sub-pictures passed through `tempPath`
// instead of the data folder's FileTemp.gif.
void preparePiecePictures(Game& g, const std::filesystem::path& tempPath);

// Reads the files of the puzzle the saved layout is about to name
// (currentPuzzle, pieceCount) exactly as the load will: catalogue, description
// file, bundle and its pictures, solution file and outline. It works on a
// scratch copy of the game, so the game is left as it was; a puzzle the load
// would fail on throws the load's own GameError here, before the chooser or the
// restart has written anything.
void checkPuzzleLoads(Game& g);
