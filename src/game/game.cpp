/*
 * Builds the game around the platform: the form takes the platform's twips per pixel and its four
 * window pictures, and the data paths hang off the program folder kept in state.appDir.
 */
#include "game/game.h"

#include "common/datafolder.h"

namespace {
WindowPictures loadWindowPictures(Platform& p)
{
    return {p.windowPicture(WindowPicture::Outline), p.windowPicture(WindowPicture::Sample),
            p.windowPicture(WindowPicture::Instructions), p.windowPicture(WindowPicture::Banner)};
}
} // namespace

Game::Game(Platform& p)
    : form(createForm(p.twipsPerPixelX(), p.twipsPerPixelY(), loadWindowPictures(p))), platform(p)
{
}

std::filesystem::path dataFolder(const GameState& s)
{
    return std::filesystem::path(s.appDir) / "picture";
}

std::filesystem::path scratchPicture(Game& g)
{
    // When the platform gives an empty name, the scratch picture is FileTemp.gif in the data
    // folder instead.
    if (std::string file = g.platform.scratchPictureFile(); !file.empty())
        return file;
    return placeInFolder(dataFolder(g.state), "FileTemp.gif");
}
