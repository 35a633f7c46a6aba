#pragma once
#include <filesystem>
#include <string>

#include "platform/data_place.h"

// Where the player's window size is remembered. Beside the puzzles
// (<appDir>picture/finestra.ini) when the game works beside the program;
// installed, in the player's state folder ($XDG_STATE_HOME/<package>/, by
// default ~/.local/state/<package>/), where the XDG rules keep a program's
// window layout. A relative XDG_STATE_HOME is ignored. Empty when no folder
// can be told (the window then always opens at its design size).
std::filesystem::path windowStateFile(const DataPlace& place, const std::string& xdgStateHome,
                                      const std::string& home);
