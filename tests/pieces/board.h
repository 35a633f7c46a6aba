#pragma once
// A small puzzle set up by hand on Game, without loading anything: n loose
// pieces of 60 x 60 pixels in the design window (outer 1214 x 689 pixels),
// each with its own place on the board. Shared by the piece and selection
// tests.

#include <QImage>
#include <vector>

#include "handlers.h"
#include "scripted_platform.h"

struct Board {
    static constexpr double kOuterWidthPx = 1214, kOuterHeightPx = 689;
    // Movement limits of a 60 x 60 piece in that window.
    static constexpr double kMaxLeft = kOuterWidthPx - 8 - 60;    // 1146
    static constexpr double kMaxTop = kOuterHeightPx - 64 - 60;   // 565

    ScriptedPlatform platform;
    Game g{platform};
    GameState& s = g.state;
    Form& f = g.form;
    double tpp;

    explicit Board(int pieces = 4, double twipsPerPixel = 15) : tpp(twipsPerPixel)
    {
        s.pieceCount = int16_t(pieces);
        s.firstActivationDone = 1;   // as after the first load: the mouse counts
        s.twipsPerPixelX = s.twipsPerPixelY = tpp;
        f.outerWidth = kOuterWidthPx * tpp;
        f.outerHeight = kOuterHeightPx * tpp;
        s.draggedPiece = -1;
        s.pulsePiece = -1;
        s.selectionState = 0;
        s.selectedCount = -1;
        f.Shape1 = {};
        s.snapSoundPath = "/game/picture/aggiusta.wav";
        s.applauseSoundPath = "/game/picture/applausi.wav";
        for (int i = 0; i < kSlotCount; ++i)
            f.Image1[i].visible = i < pieces;
        for (int i = 0; i < pieces; ++i) {
            QImage picture(60, 60, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            f.Image1[i].setPicture(picture);
            // Loose along the bottom strip, places in a row on the board.
            f.Image1[i].move(float(40 + 70 * i), 540);
            s.solutionLeft[i] = int16_t(400 + 60 * i);
            s.solutionTop[i] = int16_t(100 + 7 * i);
        }
    }

    ImageControl& piece(int i) { return f.Image1[i]; }

    // Piece events take client pixels here and hand the handlers twips
    // relative to the piece, as the window does.
    double tx(int i, double px) { return (px - f.Image1[i].left) * tpp; }
    double ty(int i, double py) { return (py - f.Image1[i].top) * tpp; }
    void press(int i, double px, double py, int button = 1) { Image1_MouseDown(g, i, button, 0, tx(i, px), ty(i, py)); }
    void move(int i, double px, double py, int button = 1) { Image1_MouseMove(g, i, button, 0, tx(i, px), ty(i, py)); }
    void release(int i, double px, double py, int button = 1) { Image1_MouseUp(g, i, button, 0, tx(i, px), ty(i, py)); }

    // Drags piece i by its centre so that its top-left corner lands at
    // (left, top), and releases it there.
    void drop(int i, double left, double top)
    {
        const double cx = piece(i).left + 30, cy = piece(i).top + 30;
        press(i, cx, cy);
        move(i, left + 30, top + 30);
        release(i, left + 30, top + 30);
    }
    // Press and release without a move.
    void click(int i)
    {
        const double cx = piece(i).left + 30, cy = piece(i).top + 30;
        press(i, cx, cy);
        release(i, cx, cy);
    }
    void putOnPlace(int i) { piece(i).move(s.solutionLeft[i], s.solutionTop[i]); }

    // Ticks a running timer until it stops; returns the number of ticks.
    int runPulse() { return run(f.Timer2, Timer2_Timer); }
    int runReplay() { return run(f.Timer1, Timer1_Timer); }
    int run(const TimerControl& timer, void (*tick)(Game&))
    {
        int ticks = 0;
        while (timer.enabled && ticks < 1000) {
            tick(g);
            ++ticks;
        }
        return ticks;
    }

    // Background events, in client pixels.
    void bgPress(double x, double y, int button = 1) { Form_MouseDown(g, button, 0, x, y); }
    void bgMove(double x, double y, int button = 1) { Form_MouseMove(g, button, 0, x, y); }
    void bgRelease(double x, double y, int button = 1) { Form_MouseUp(g, button, 0, x, y); }
    // Draws a frame from (x1, y1) to (x2, y2) and releases it.
    void drawFrame(double x1, double y1, double x2, double y2)
    {
        bgPress(x1, y1);
        bgMove(x2, y2);
        bgRelease(x2, y2);
    }
    std::vector<int> selected() const
    {
        return std::vector<int>(s.selectedPieces.begin(), s.selectedPieces.begin() + (s.selectedCount + 1));
    }
};
