#pragma once
#include <chrono>
#include <string>
#include <vector>

// Before Qt opens the game's window: is there a display to open it on? Qt
// itself aborts without one, in English ("Reinstalling the application may
// fix this problem"); the game says what is missing, in Italian, and ends
// with status 1.

// What the process was given to reach a display.
struct DisplayEnvironment {
    std::string platform;          // -platform, else QT_QPA_PLATFORM: the Qt platforms to try ("" Qt's own: wayland;xcb)
    std::string display;           // DISPLAY
    std::string waylandDisplay;    // WAYLAND_DISPLAY
    std::string waylandSocket;     // WAYLAND_SOCKET (a connection handed over by the compositor)
    std::string runtimeFolder;     // XDG_RUNTIME_DIR, where a relative WAYLAND_DISPLAY lies

    // This process's (argv for -platform, which QApplication takes out of it later).
    static DisplayEnvironment current(int argc, char** argv);
};

// One display Qt will try.
struct DisplayCandidate {
    enum Kind { X11, Wayland } kind;
    std::string shown;     // how the line names it: "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"
    std::string address;   // the X display name, or the Wayland socket's path ("" when none can be told)
    bool connected = false;   // WAYLAND_SOCKET: a connection already made, which only Qt may take
};

struct DisplayPlan {
    bool checked = true;                        // false: a platform without a display (offscreen, vnc...): Qt decides
    std::vector<DisplayCandidate> candidates;   // the displays given, in Qt's order
    std::string missing;                        // the Italian line when none is given, else ""
};

// Which displays Qt will try with this environment, and the line when it was
// given none. `defaultWaylandExists`: whether the runtime folder holds
// wayland-0, which Wayland's library takes when WAYLAND_DISPLAY is not set.
DisplayPlan planDisplays(const DisplayEnvironment& env, bool defaultWaylandExists);

// "" when the game may open its window: no display was needed, or one given
// answered within `patience` (tried again every moment, as a busy machine's
// display may be slow to take a new client). Otherwise the Italian line.
std::string displayProblem(const DisplayEnvironment& env, std::chrono::milliseconds patience);

// The Italian line when Qt could not open the window for a reason of its own
// after a display answered.
std::string windowCannotOpen(const DisplayEnvironment& env);
