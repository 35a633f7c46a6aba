#pragma once
#include <filesystem>
#include <string>

#include "platform/data_place.h"

// The player's state folder: what the game keeps of its own between runs
// that is neither a puzzle nor the saved layout (the window's size, the
// progress on each puzzle, the one-game lock). Beside the puzzles
// (<appDir>picture/) when the game works beside the program; installed, the
// player's $XDG_STATE_HOME/<package>/ (by default ~/.local/state/<package>/),
// where the XDG rules keep such things. A relative XDG_STATE_HOME is ignored.
// Empty when no folder can be told.
std::filesystem::path stateFolder(const DataPlace& place, const std::string& xdgStateHome, const std::string& home);

// Where the player's window size is remembered: finestra.ini in the state
// folder. Empty when no folder can be told (the window then always opens at
// its design size).
std::filesystem::path windowStateFile(const DataPlace& place, const std::string& xdgStateHome,
                                      const std::string& home);

// The player's runtime folder ($XDG_RUNTIME_DIR), where the game keeps the
// socket its later starts reach it on, when it may: set, absolute, a folder
// of this user's that nobody else may enter, as the XDG rules want it. A
// folder another account made first (say /tmp/runtime-<player>) is none.
// Empty otherwise (the socket then lies in the state folder).
std::filesystem::path runtimeFolder(const std::string& xdgRuntimeDir);
