#pragma once
#include <array>
#include <functional>

#include "game/game.h"

// The game's event handlers as the window calls them. The defaults are the
// real ones; tests may put recorders in their place.
struct GameHandlers {
    std::function<void(Game&)> formActivate;
    std::function<void(Game&, int, int, int, double, double)> imageDown, imageMove, imageUp;
    std::function<void(Game&, int, int, double, double)> formDown, formMove, formUp;
    std::function<void(Game&)> listClick;
    std::function<void(Game&)> choosePhoto;   // Ctrl+O
    std::function<void(Game&)> timer1, timer2;
    // In menu order: Soluzione, Nuovo, Ricomincia, Salva schema, Icona, Istruzioni.
    std::array<std::function<void(Game&)>, 6> menu;

    static GameHandlers real();
};
