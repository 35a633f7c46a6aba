#pragma once
// A game whose window state is set up by hand (no data folder, no load), and
// a real MainWindow on top of it.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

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
