#pragma once
// Helpers for the offscreen tests of the Qt adapter: one QApplication for the
// whole test program, real mouse events sent to real widgets, and an event
// loop that runs until something happened.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>
#include <functional>

// The offscreen platform's screen is 800 x 600 unless told otherwise: these
// tests give it one of a usual desktop's size, on which the window opens at
// its design size.
inline void offscreenScreenOfADesktop()
{
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    static QTemporaryFile config(QDir::tempPath() + "/test_qt_screen_XXXXXX.json");
    if (!config.open())
        return;
    config.write(R"({"screens": [{"name": "Schermo", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
}

inline QApplication& testApp()
{
    static const bool screen = (offscreenScreenOfADesktop(), true);
    (void)screen;
    static int argc = 1;
    static char name[] = "test_qt";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);   // lives to the end of the program
    return *app;
}

// Runs the event loop until `done` holds or `ms` milliseconds have passed;
// returns whether `done` held.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// One mouse event at a widget-local position, delivered as the window system would.
inline void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held,
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, mods);
    QCoreApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, QPointF pos, Qt::MouseButton b = Qt::LeftButton, Qt::MouseButtons held = {},
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, pos, b, held | b, mods);
}
inline void moveTo(QWidget* w, QPointF pos, Qt::MouseButtons held = {})
{
    sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
inline void release(QWidget* w, QPointF pos, Qt::MouseButton b = Qt::LeftButton, Qt::MouseButtons stillHeld = {})
{
    sendMouse(w, QEvent::MouseButtonRelease, pos, b, stillHeld);
}
