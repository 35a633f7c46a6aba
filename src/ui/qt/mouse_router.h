#pragma once
#include <functional>

#include "game/game.h"
#include "ui/qt/canvas.h"
#include "ui/qt/game_handlers.h"

// Turns what the player did on the canvas into the game's mouse handlers:
// on the background in design pixels, on a piece in twips from the piece's
// top-left corner where it stands when the handler runs; a panel takes no
// events. Every call goes through `run`, which reports a failure and brings
// Qt in line with the Form after it.
class MouseRouter {
public:
    using Runner = std::function<void(const std::function<void()>&)>;
    MouseRouter(Game& game, const GameHandlers& handlers, double twipsPerPixelX, double twipsPerPixelY,
                Runner run);

    void route(const MouseAct& act) const;

private:
    Game& game_;
    const GameHandlers& handlers_;
    double tppX_, tppY_;
    Runner run_;
};
