#pragma once
#include <filesystem>

#include "game/state.h"
#include "platform/platform.h"
#include "game/form.h"

// The whole game: its state, its window as data and the outside world.
struct Game {
    explicit Game(Platform& p);

    GameState state;
    Form form;
    Platform& platform;
};

// The data folder: appDir followed by "picture/".
std::filesystem::path dataFolder(const GameState& s);

// The scratch picture FileTemp.gif through which the load decodes a bundle:
// where the platform keeps it, else in the data folder.
std::filesystem::path scratchPicture(Game& g);

// The movement area: the window's outer size in pixels (the limits of a moved
// piece are H - 64 for its bottom and W - 8 for its right edge).
inline double outerWidthPixels(const Game& g) { return g.form.outerWidth / g.state.twipsPerPixelX; }
inline double outerHeightPixels(const Game& g) { return g.form.outerHeight / g.state.twipsPerPixelY; }
inline constexpr double kBottomAllowance = 64;
inline constexpr double kRightAllowance = 8;
