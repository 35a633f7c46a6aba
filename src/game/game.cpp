#include "game/game.h"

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
