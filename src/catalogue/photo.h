#pragma once
// A photo of the player's own, opened with the game or dropped on its window,
// becomes a new puzzle of the catalogue and is chosen at once. These are the
// game's rules for it; the making itself is the puzzle maker's, and the
// dialog the window's.

#include <string>
#include <vector>

#include "game/game.h"

// The game's answer to files offered to it.
struct PhotoOffer {
    enum Kind {
        Ignored,    // the game is busy (a load, a replay, a snap pulse): nothing happens
        Refused,    // `message` tells the player why, in Italian
        Accepted,   // `photo` may be shown in the photo dialog
    };
    Kind kind = Ignored;
    std::string message;
    std::string photo;
};

// Decides what happens to the files offered, in the order given (an empty
// path stands for something that is not a file on this computer). Exactly
// one readable picture file is accepted, and only while a new puzzle can be
// written into the data folder.
PhotoOffer offerPhotos(const Game& g, const std::vector<std::string>& paths);

// Why no new puzzle can be written into the data folder now, in Italian; ""
// when one can: the catalogue is full, or the folder cannot be written.
std::string photoPuzzleProblem(const Game& g);

// The puzzle just made under `key` is chosen as a click on its list entry
// would choose it. Returns false, and does nothing, while the game is busy
// or pulsing. Throws GameError when the key is not in the catalogue.
bool playMadePuzzle(Game& g, const std::string& key);
