#pragma once
// A game whose window state is set up by hand (no data folder, no load), and
// a real MainWindow on top of it.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "game/game.h"
#include "qt_helpers.h"
#include "scripted_platform.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/main_window.h"

inline QImage opaquePicture(int w = 60, int h = 60, QColor colour = Qt::darkGreen)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    return img;
}

// One mouse event as a game handler received it.
struct Call {
    std::string what;   // "down", "move", "up" on a piece; "formDown", ... on the background
    int index;          // the piece, -1 for the background
    int button, shift;
    double x, y;
    bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << c.what << "(" << c.index << ", b" << c.button << ", s" << c.shift << ", " << c.x << ", " << c.y
              << ")";
}

// Handlers that record every mouse event in `calls` and do nothing else.
inline GameHandlers recordingHandlers(std::vector<Call>& calls)
{
    GameHandlers h;
    auto piece = [&calls](const char* what) {
        return [&calls, what](Game&, int i, int b, int s, double x, double y) { calls.push_back({what, i, b, s, x, y}); };
    };
    auto form = [&calls](const char* what) {
        return [&calls, what](Game&, int b, int s, double x, double y) { calls.push_back({what, -1, b, s, x, y}); };
    };
    h.imageDown = piece("down");
    h.imageMove = piece("move");
    h.imageUp = piece("up");
    h.formDown = form("formDown");
    h.formMove = form("formMove");
    h.formUp = form("formUp");
    h.formActivate = [](Game&) {};
    h.listClick = [](Game&) {};
    h.timer1 = h.timer2 = [](Game&) {};
    for (auto& m : h.menu)
        m = [](Game&) {};
    return h;
}

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        appexit::reset();
        GameState& s = g.state;
        s.firstActivationDone = 1;   // as after the first load: the mouse counts
        s.twipsPerPixelX = s.twipsPerPixelY = 15;
        s.draggedPiece = -1;
        s.pulsePiece = -1;
        s.selectedCount = -1;
        // The outer size after the display scaling of a 96-dpi screen.
        g.form.outerWidth = 1214 * 15;
        g.form.outerHeight = 689 * 15;
        for (auto& c : g.form.Image1)
            c.visible = false;
        for (auto& c : g.form.Image2)
            c.visible = false;
        ImageControl& banner = g.form.Image2[3];
        banner.left = 20, banner.top = 0, banner.width = 260, banner.height = 60;
        banner.visible = true;
    }

    void TearDown() override { appexit::reset(); }

    void placePiece(int i, float left, float top, const QImage& picture = opaquePicture())
    {
        ImageControl& c = g.form.Image1[i];
        c.setPicture(picture);
        c.move(left, top);
        c.visible = true;
        if (i + 1 > g.state.pieceCount)
            g.state.pieceCount = int16_t(i + 1);
    }

    // A scene in plain colours: a yellow background picture at (300, 10),
    // piece 0 red at (310, 20) under piece 1 blue at (340, 40) whose left
    // quarter is see-through, piece 2 hidden, piece 3 magenta at (490, 320)
    // inside the frame (500, 300, 100 x 80), the banner stretched from 10 x 10.
    void paintScene()
    {
        g.form.backgroundPicture = opaquePicture(100, 80, Qt::yellow);
        g.form.backgroundLeft = 300, g.form.backgroundTop = 10;

        placePiece(0, 310, 20, opaquePicture(60, 60, Qt::red));
        QImage blue = opaquePicture(60, 60, Qt::blue);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 15; ++x)
                blue.setPixelColor(x, y, QColor(0, 0, 0, 0));
        placePiece(1, 340, 40, blue);
        placePiece(2, 600, 400, opaquePicture(60, 60, Qt::cyan));
        g.form.Image1[2].visible = false;
        placePiece(3, 490, 320, opaquePicture(60, 60, Qt::magenta));

        g.form.Image2[3].picture = opaquePicture(10, 10, Qt::darkGreen);   // stretched into 260 x 60
        g.form.Image2[3].stretch = true;
        g.form.Shape1 = {500, 300, 100, 80, true};
    }

    MainWindow& open(GameHandlers handlers)
    {
        window = std::make_unique<MainWindow>(g, std::move(handlers), [this](int status) { exits.push_back(status); });
        window->show();
        pumpFor(20);   // the first show's activation
        return *window;
    }

    QWidget* canvas() { return window->canvas(); }

    ScriptedPlatform p;
    Game g{p};
    std::unique_ptr<MainWindow> window;
    std::vector<int> exits;
};
