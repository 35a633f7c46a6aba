#include "handlers.h"

// The snap pulse: 30 ticks of Timer2, the piece growing one pixel a tick for
// 10 ticks and shrinking for 20, then restored, set on its place, sent behind
// everything and confirmed by exactly one sound.

namespace {
constexpr int kTurnStep = 10;
constexpr int kLastStep = 30;
}

void startPulse(Game& g)
{
    GameState& s = g.state;
    if (s.pulsePiece == -1)
        return;
    ImageControl& piece = g.form.Image1[s.pulsePiece];
    s.pulseWidth = piece.width;
    s.pulseHeight = piece.height;
    piece.stretch = true;
    s.pulseStep = 0;
    s.pulseActive = 1;
    s.pulseDirection = 1;
    g.form.Timer2.enabled = true;
}

void Timer2_Timer(Game& g)
{
    GameState& s = g.state;
    const int p = s.pulsePiece;
    ImageControl& piece = g.form.Image1[p];

    piece.width = piece.width + s.pulseDirection;
    piece.height = piece.height + s.pulseDirection;
    s.pulseStep = int16_t(s.pulseStep + 1);
    if (s.pulseStep == kTurnStep)
        s.pulseDirection = -1;
    if (s.pulseStep != kLastStep)
        return;

    s.pulseStep = 0;
    g.form.Timer2.enabled = false;
    piece.stretch = false;
    piece.width = float(s.pulseWidth);
    piece.height = float(s.pulseHeight);
    piece.top = s.solutionTop[p];
    piece.left = s.solutionLeft[p];
    g.form.sendToBack(p);
    s.pulseActive = 0;
    if (s.puzzleSolved == 1) {
        s.puzzleSolved = 0;
        g.platform.playSound(s.applauseSoundPath);
    } else {
        g.platform.playSound(s.snapSoundPath);
    }
}
