#pragma once
#include <QImage>
#include <array>
#include <string>
#include <vector>

#include "game/state.h"

// The window as plain data. Positions and sizes of controls are client-area
// pixels held in single precision; the window's outer size and position are
// twips. No widget lives here: the Qt adapter draws this and feeds it events.

struct ImageControl {
    float left = 0, top = 0, width = 0, height = 0;
    bool visible = false;
    bool stretch = false;   // a stretched image scales its picture to its size
    QImage picture;

    // A control that is not stretched takes the picture's own size.
    void setPicture(const QImage& p);
    void move(float newLeft, float newTop) { left = newLeft; top = newTop; }
};

struct ShapeControl {   // the selection frame: a rectangle outline
    float left = 0, top = 0, width = 0, height = 0;
    bool visible = false;
};

struct ListBoxControl {
    float left = 0, top = 0, width = 0, height = 0;
    bool visible = false;
    std::vector<std::string> items;
    int listIndex = -1;          // the selected entry, -1 for none
    std::string fontName = "Arial";
    double fontSize = 9;         // points
};

struct TimerControl {
    bool enabled = false;
    int interval = 0;            // milliseconds
};

struct MenuItem {
    std::string name;
    std::string caption;         // '&' marks the mnemonic
};

// Ids of the images in the drawing order.
inline constexpr int kImage2Base = kSlotCount;            // Image2(k) has id 208 + k
inline constexpr int kImageCount = kSlotCount + 4;

inline constexpr int kDesignTwipsPerPixel = 12;
inline constexpr int kClientWidth = 1194;                 // design client area, pixels
inline constexpr int kClientHeight = 637;
inline constexpr int kFrameLeft = 10, kFrameRight = 10, kFrameTop = 42, kFrameBottom = 10;

// Design positions (Left, Top) of the 208 piece slots, in design pixels.
extern const std::array<std::array<int, 2>, kSlotCount> kSlotDesignPositions;

struct Form {
    std::string caption = "puzzle";
    double outerWidth = 0, outerHeight = 0;   // twips
    double outerLeft = 0, outerTop = 0;       // twips

    std::array<ImageControl, kSlotCount> Image1;
    std::array<ImageControl, 4> Image2;
    ShapeControl Shape1;
    ListBoxControl List1;
    TimerControl Timer1{false, 50};
    TimerControl Timer2{false, 20};

    MenuItem mnuSoluzione{"mnuSoluzione", "&Soluzione"};
    MenuItem mnuNuovo{"mnuNuovo", "&Nuovo schema"};
    MenuItem mnuRicomincia{"mnuRicomincia", "&Ricomincia"};
    MenuItem mnuSalvaSchema{"mnuSalvaSchema", "&Salva schema ed esci"};
    MenuItem mnuIcona{"mnuIcona", "&Scopri l'icona"};
    MenuItem mnuInformazioni{"mnuInformazioni", "&Istruzioni"};

    // Where the piece of each slot belongs (Left, Top): the solution
    // positions of the puzzle loaded. A piece shown exactly there lies on
    // its place; the window draws it as part of the picture.
    std::array<std::array<int, 2>, kSlotCount> pieceHome{};

    // Image ids, bottom first. Shape1 is drawn above every image and the list
    // above everything.
    std::vector<int> drawingOrder;

    // The picture painted onto the window background (the board outline),
    // beneath every control; null when cleared.
    QImage backgroundPicture;
    float backgroundLeft = 0, backgroundTop = 0;

    // A message for the player (Italian) about something that failed while
    // the game goes on: the window shows it once in a message box and
    // empties it.
    std::string message;
    // The player asked for a photo of their own: the window opens the
    // desktop's file chooser once and lowers the flag.
    bool photoChooserAsked = false;

    ImageControl& image(int id) { return id < kImage2Base ? Image1[id] : Image2[id - kImage2Base]; }
    const ImageControl& image(int id) const { return id < kImage2Base ? Image1[id] : Image2[id - kImage2Base]; }
    void bringToFront(int id);
    void sendToBack(int id);
    std::array<MenuItem*, 6> menu() { return {&mnuSoluzione, &mnuNuovo, &mnuRicomincia, &mnuSalvaSchema, &mnuIcona, &mnuInformazioni}; }
};

struct WindowPictures {
    QImage outline, sample, instructions, banner;
};

// The window in its design state, with every control at its design geometry
// in twips divided by the screen's twips per pixel (the display scaling of
// the first load then restores the design pixel layout).
Form createForm(double twipsPerPixelX, double twipsPerPixelY, const WindowPictures& pictures);
