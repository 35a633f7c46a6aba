/*
 * Builds the window's design state as plain data. createForm scales each control's design geometry
 * to screen pixels through place, fills the four panels with the given pictures and sets the
 * drawing order. drawingOrder holds image ids, slots 0 to 207 and panels from kImage2Base, and
 * they are painted first to last. bringToFront and sendToBack move one id to either end of that
 * order.
 */
#include "game/form.h"

#include <algorithm>

// Left and top of each piece slot in design pixels, indexed by slot; createForm gives every slot a
// 60 by 60 size at its entry.
const std::array<std::array<int, 2>, kSlotCount> kSlotDesignPositions = {{
    {960, 540}, {410, 530}, {650, 540}, {920, 550}, {1020, 20}, {740, 530}, {20, 550}, {190, 490},
    {1030, 70}, {1000, 160}, {60, 550}, {1010, 290}, {350, 530}, {30, 450}, {660, 530}, {330, 540},
    {120, 330}, {610, 530}, {140, 550}, {120, 530}, {270, 550}, {10, 450}, {1060, 20}, {200, 520},
    {270, 530}, {510, 530}, {380, 540}, {1050, 240}, {1050, 360}, {1030, 150}, {590, 550}, {740, 530},
    {60, 470}, {1060, 140}, {1000, 60}, {30, 520}, {710, 550}, {160, 470}, {360, 540}, {390, 520},
    {80, 380}, {400, 550}, {190, 350}, {700, 540}, {1020, 390}, {1000, 220}, {1010, 140}, {1000, 100},
    {1000, 170}, {10, 340}, {200, 370}, {770, 540}, {1010, 140}, {60, 400}, {980, 520}, {1040, 340},
    {390, 540}, {1060, 160}, {1060, 110}, {70, 500}, {1020, 260}, {150, 480}, {1050, 60}, {120, 460},
    {1040, 80}, {1000, 350}, {550, 540}, {140, 510}, {600, 530}, {1030, 80}, {1000, 300}, {980, 530},
    {850, 550}, {620, 530}, {620, 540}, {330, 550}, {910, 530}, {210, 330}, {870, 540}, {360, 520},
    {740, 540}, {890, 530}, {590, 520}, {1010, 10}, {400, 540}, {20, 380}, {180, 550}, {720, 520},
    {890, 520}, {500, 520}, {10, 510}, {100, 550}, {120, 490}, {30, 520}, {450, 530}, {10, 550},
    {1060, 350}, {970, 520}, {1000, 10}, {130, 520}, {780, 520}, {270, 520}, {980, 550}, {1050, 240},
    {420, 540}, {830, 530}, {680, 520}, {170, 520}, {60, 500}, {290, 540}, {1020, 400}, {1010, 310},
    {670, 550}, {290, 540}, {220, 550}, {750, 540}, {220, 540}, {500, 540}, {470, 550}, {100, 430},
    {1040, 70}, {160, 350}, {1060, 240}, {540, 540}, {1060, 140}, {1060, 70}, {1060, 110}, {1060, 300},
    {860, 530}, {620, 540}, {980, 540}, {1040, 60}, {460, 520}, {530, 530}, {690, 540}, {870, 530},
    {10, 330}, {900, 540}, {440, 540}, {1010, 200}, {580, 540}, {180, 330}, {890, 540}, {1030, 20},
    {1060, 110}, {1050, 10}, {190, 530}, {200, 520}, {40, 540}, {230, 540}, {280, 540}, {310, 530},
    {420, 530}, {480, 540}, {550, 550}, {930, 520}, {1060, 400}, {1020, 300}, {1060, 320}, {790, 550},
    {300, 540}, {1030, 180}, {520, 540}, {750, 550}, {630, 550}, {1060, 200}, {1050, 200}, {1060, 290},
    {430, 550}, {20, 400}, {10, 390}, {30, 340}, {30, 330}, {170, 470}, {150, 380}, {980, 540},
    {130, 370}, {210, 390}, {200, 410}, {620, 520}, {80, 350}, {120, 400}, {130, 340}, {210, 420},
    {1060, 410}, {420, 520}, {70, 520}, {70, 360}, {140, 530}, {1060, 90}, {510, 550}, {1010, 80},
    {100, 440}, {170, 330}, {1050, 250}, {740, 540}, {460, 540}, {570, 540}, {960, 540}, {730, 520},
    {680, 530}, {530, 520}, {870, 540}, {20, 550}, {110, 400}, {160, 550}, {1060, 10}, {320, 520},
}};

void ImageControl::setPicture(const QImage& p)
{
    picture = p;
    // A stretched control keeps its size and scales the picture into it.
    if (!stretch) {
        width = float(p.width());
        height = float(p.height());
    }
}

void Form::bringToFront(int id)
{
    // Only the first occurrence is removed, which is the only one while each id enters the order
    // once, as in createForm; an id not yet listed is just added on top.
    auto it = std::find(drawingOrder.begin(), drawingOrder.end(), id);
    if (it != drawingOrder.end())
        drawingOrder.erase(it);
    drawingOrder.push_back(id);
}

void Form::sendToBack(int id)
{
    auto it = std::find(drawingOrder.begin(), drawingOrder.end(), id);
    if (it != drawingOrder.end())
        drawingOrder.erase(it);
    // The start of the vector is drawn first, so the id ends up beneath all others.
    drawingOrder.insert(drawingOrder.begin(), id);
}

namespace {

// Design geometry in design pixels (twips / 12), converted to the screen's pixels.
void place(float& left, float& top, float& width, float& height, double l, double t, double w, double h,
           double tppX, double tppY)
{
    const double k = kDesignTwipsPerPixel;
    // Twelve twips per design pixel: a left of 310 with 15 twips per screen pixel gives 310 × 12 /
    // 15 = 248, and 12 twips per pixel leaves design pixels as they are.
    left = float(l * k / tppX);
    top = float(t * k / tppY);
    width = float(w * k / tppX);
    height = float(h * k / tppY);
}

} // namespace

Form createForm(double tppX, double tppY, const WindowPictures& pictures)
{
    Form f;
    const double k = kDesignTwipsPerPixel;
    // The outer size stays in twips and includes the frame: (1194 + 20) × 12 = 14568 wide and (637
    // + 52) × 12 = 8268 high.
    f.outerWidth = (kClientWidth + kFrameLeft + kFrameRight) * k;
    f.outerHeight = (kClientHeight + kFrameTop + kFrameBottom) * k;

    for (int i = 0; i < kSlotCount; ++i) {
        ImageControl& c = f.Image1[i];
        place(c.left, c.top, c.width, c.height, kSlotDesignPositions[i][0], kSlotDesignPositions[i][1], 60, 60,
              tppX, tppY);
        // Slots start visible; of the panels below, only the banner is made visible.
        c.visible = true;
    }

    ImageControl& board = f.Image2[0];
    // The same figures as kBoardLeft, kBoardTop, kBoardWidth and kBoardHeight, the origin of the
    // solution positions.
    place(board.left, board.top, board.width, board.height, 310, 10, 672, 506, tppX, tppY);
    board.picture = pictures.outline;

    ImageControl& preview = f.Image2[1];
    // Its size matches kPreviewWidth and kPreviewHeight, which the preview picture fits inside.
    place(preview.left, preview.top, preview.width, preview.height, 20, 60, 250, 183, tppX, tppY);
    preview.picture = pictures.sample;

    ImageControl& help = f.Image2[2];
    // The instructions panel shares the board's top-left corner with a smaller size.
    place(help.left, help.top, help.width, help.height, 310, 10, 568, 450, tppX, tppY);
    help.picture = pictures.instructions;

    ImageControl& banner = f.Image2[3];
    place(banner.left, banner.top, banner.width, banner.height, 20, 0, 260, 60, tppX, tppY);
    // The banner is the only stretched control, so a later setPicture keeps its 260 by 60 design
    // size.
    banner.stretch = true;
    banner.visible = true;
    banner.picture = pictures.banner;

    place(f.Shape1.left, f.Shape1.top, f.Shape1.width, f.Shape1.height, 330, 160, 57, 49, tppX, tppY);
    place(f.List1.left, f.List1.top, f.List1.width, f.List1.height, 10, 60, 280, 208, tppX, tppY);

    // Panels first, pieces above them in slot order.
    for (int k2 = 0; k2 < 4; ++k2)
        f.drawingOrder.push_back(kImage2Base + k2);
    // The panels went in first as ids 208 to 211, so every slot, listed after them, is painted
    // above the board and preview.
    for (int i = 0; i < kSlotCount; ++i)
        f.drawingOrder.push_back(i);
    return f;
}
