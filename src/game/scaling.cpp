// The window was drawn for 12 twips per pixel. On the first load it is
// rescaled so the same pixel layout holds on any screen: the pictures, the
// outline and the solution positions are pixel-exact for that layout.

#include "handlers.h"

#include <cmath>

namespace {

template <typename Control>
void scaleControl(Control& c, double sx, double sy)
{
    c.top = float(c.top * sy);
    c.left = float(c.left * sx);
    c.width = float(c.width * sx);
    c.height = float(c.height * sy);
}

} // namespace

void applyDisplayScaling(Game& g)
{
    GameState& s = g.state;
    Form& f = g.form;
    s.scaleY = g.platform.twipsPerPixelY() / kDesignTwipsPerPixel;
    s.scaleX = g.platform.twipsPerPixelX() / kDesignTwipsPerPixel;
    if (s.scaleY == 1 && s.scaleX == 1)
        return;

    f.outerWidth = f.outerWidth * s.scaleX;
    f.outerHeight = f.outerHeight * s.scaleY;
    f.outerTop = (g.platform.screenHeightTwips() - f.outerHeight) / 2;
    f.outerLeft = (g.platform.screenWidthTwips() - f.outerWidth) / 2;

    for (ImageControl& c : f.Image1)
        scaleControl(c, s.scaleX, s.scaleY);
    for (ImageControl& c : f.Image2)
        scaleControl(c, s.scaleX, s.scaleY);
    scaleControl(f.List1, s.scaleX, s.scaleY);
    f.List1.fontSize = std::floor(f.List1.fontSize * s.scaleY);

    for (int i = 0; i < kSlotCount; ++i) {
        s.designPos.top[i] = f.Image1[i].top;
        s.designPos.left[i] = f.Image1[i].left;
    }
}
