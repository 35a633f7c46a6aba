/*
 * Sends each mouse act to the background or piece handler for its phase, always through run_. For
 * a piece, the point becomes twips measured from that piece's top-left corner.
 */
#include "ui/qt/mouse_router.h"

#include <utility>

MouseRouter::MouseRouter(Game& game, const GameHandlers& handlers, double twipsPerPixelX, double twipsPerPixelY,
                         Runner run)
    : game_(game), handlers_(handlers), tppX_(twipsPerPixelX), tppY_(twipsPerPixelY), run_(std::move(run))
{
}

void MouseRouter::route(const MouseAct& act) const
{
    const GameHandlers& h = handlers_;
    Game& g = game_;
    const QPointF p = act.point;
    using Phase = MouseAct::Phase;
    if (act.target.kind == MouseTarget::Background) {
        // Any phase other than Down or Move goes to the up handler.
        auto& handler = act.phase == Phase::Down ? h.formDown : act.phase == Phase::Move ? h.formMove : h.formUp;
        // The lambda captures locals by reference, so run_ must call it before route returns.
        run_([&] { handler(g, act.buttons, act.shift, p.x(), p.y()); });
    } else if (act.target.kind == MouseTarget::Piece) {
        auto& handler = act.phase == Phase::Down ? h.imageDown : act.phase == Phase::Move ? h.imageMove : h.imageUp;
        const int index = act.target.index;
        run_([&] {
            // The piece is looked up inside the runner, so its position is the one when the
            // handler runs. For example, x 130 on a piece at left 100 with 15 twips per pixel
            // gives 450.
            const ImageControl& c = g.form.Image1[index];
            handler(g, index, act.buttons, act.shift, (p.x() - c.left) * tppX_, (p.y() - c.top) * tppY_);
        });
    }
    // A panel takes no events: a press on it reaches nothing.
}
