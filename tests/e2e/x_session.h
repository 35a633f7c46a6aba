#pragma once
// A private X server and the player's hands on it: Xvfb started for the run,
// windows found by their owner's process id, screenshots read back from the
// server, and pointer and keyboard input sent through the XTest extension.
#include <QImage>
#include <QRect>
#include <QSize>
#include <X11/Xlib.h>
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls a condition every few milliseconds until it holds or time runs out.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds every = 40ms);
void pause(std::chrono::milliseconds ms);

class XServer {
public:
    // Starts Xvfb on a display number of its own choosing (-displayfd), with
    // a screen of `screen` pixels at 96 dpi, and connects to it. Throws
    // std::runtime_error when that fails.
    explicit XServer(QSize screen = QSize(1600, 1000));
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& displayName() const { return display_; }
    Display* dpy() const { return dpy_; }

    struct TopWindow {
        Window id = 0;
        pid_t pid = 0;
        std::string name;
        QRect rect;        // root coordinates
        bool viewable = false;
    };
    // Top-level windows of the root, bottom first. Under a window manager:
    // the windows it manages (not its frames), in root coordinates.
    std::vector<TopWindow> topWindows();

    // Starts a window manager (openbox) on this server, stopped with it.
    // Throws std::runtime_error when it does not come up.
    void startWindowManager();
    // A window's property: the names of the atoms it lists, or its numbers.
    std::vector<std::string> atomNames(Window w, const char* property);
    std::vector<long> numbers(Window w, const char* property);
    // The window the window manager calls active (0 when none).
    Window activeWindow();
    // The window that has the keyboard focus.
    Window focusWindow();
    std::string windowName(Window w);

    // Screen pixels as the player sees them (every window composed).
    QImage grab(const QRect& rootRect);

    void moveTo(int x, int y);
    void button(int button, bool down);
    void key(const char* keysymName);
    void focus(Window w);
    // Moves a top-level window, as a player would drag its title bar.
    void moveWindow(Window w, int x, int y);
    // Resizes a top-level window, as a player would drag its border.
    void resizeWindow(Window w, int width, int height);
    // Asks the window manager to maximise a window, as its title bar's button would.
    void maximise(Window w);
    // Sends the close request a window frame's close button would send.
    void requestClose(Window w);
    void sync();
    // The server goes away at once, as a crashed one does; nothing of it
    // may be used after.
    void die();

private:
    pid_t pid_ = -1;
    pid_t wm_ = -1;
    std::string display_;
    Display* dpy_ = nullptr;
};
