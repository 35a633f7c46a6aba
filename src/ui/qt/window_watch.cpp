/*
 * Reports the end of the game's window through one of two callbacks, at most once, guarded by
 * ended_. On xcb it filters native events for the window's DestroyNotify. On every platform an
 * atexit handler reaches the live watch through gWatch, which each new watch takes over and which
 * ending or destruction clears.
 */
#include "ui/qt/window_watch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

WindowWatch* gWatch = nullptr;

} // namespace

WindowWatch::WindowWatch(QWidget& window, std::function<void()> destroyed, std::function<void()> connectionGone)
    : destroyed_(std::move(destroyed)), connectionGone_(std::move(connectionGone))
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        window_ = unsigned(window.winId());
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    gWatch = this;
    // atexit handlers cannot be removed, so the handler is registered once per process and later
    // watches are found through gWatch.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(leavingThroughExit);
    }
}

WindowWatch::~WindowWatch()
{
    if (gWatch == this)
        gWatch = nullptr;
    if (window_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (ended_ || type != "xcb_generic_event_t")
        return false;
    // Masking with 0x7f drops the bit set on events sent by another client, so those count too.
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The window's own structure events come to it: its destruction too.
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY
        || reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window != window_)
        return false;
    ended_ = true;
    gWatch = nullptr;
    // After this event, not inside Qt's handling of it.
    QTimer::singleShot(0, QCoreApplication::instance(), destroyed_);
    return false;
}

void WindowWatch::leavingThroughExit()
{
    WindowWatch* watch = std::exchange(gWatch, nullptr);
    if (watch && !watch->ended_) {
        watch->ended_ = true;
        watch->connectionGone_();
    }
}
