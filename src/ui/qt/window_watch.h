#pragma once
#include <QAbstractNativeEventFilter>
#include <functional>

class QWidget;

// The game never runs on without its window. On X11 another program may
// destroy the window (`xdotool windowclose`), or end the game's connection
// to the X server (`xkill`, a server that goes away), after which Qt leaves
// through exit(). Either way the game would be gone for the player, yet a
// game left running would take every later start, and a photo handed to it
// would become a puzzle nobody sees.
//
// `destroyed` runs on the event loop once the window is destroyed from
// outside; `connectionGone` runs on the way out when the program leaves
// through exit() while the window is there (the event loop was between
// handlers, so the game's state is whole). One of them runs, once. Whoever
// ends the game ordinarily destroys the watch first.
class WindowWatch : public QAbstractNativeEventFilter {
public:
    WindowWatch(QWidget& window, std::function<void()> destroyed, std::function<void()> connectionGone);
    ~WindowWatch() override;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    static void leavingThroughExit();

    unsigned window_ = 0;   // the X window, 0 elsewhere
    std::function<void()> destroyed_, connectionGone_;
    bool ended_ = false;
};
