#pragma once
#include <filesystem>
#include <optional>
#include <string>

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

// The chooser's and the restart's way into a puzzle: `key`, with `count`
// pieces (or, when none is given, the count its description file gives).
// The player's progress on the puzzle on the board is kept first (a restart
// drops it instead, once the saved layout is written). The puzzle's files are
// read first, exactly as the load will read them; then
// every slot goes back to its design position, the saved layout is written
// with "NO" and the load runs. A puzzle that cannot be loaded, or a saved
// layout that cannot be written, changes nothing: the game goes on with the
// puzzle it had, its pieces where they lay, the saved layout as it was and the
// list hidden, and form.message tells the player which puzzle and why.
// `restart` words that message for a restart.
void dealAfresh(Game& g, const std::string& key, std::optional<int16_t> count, bool restart);
