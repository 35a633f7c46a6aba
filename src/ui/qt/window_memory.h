#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>
#include <string>

// The player's last window, kept for the next start: its size (the window
// without its frame, in the desktop's logical pixels) and whether it was
// maximised.
struct WindowMemory {
    QSize size;
    bool maximised = false;
};

// What `file` remembers; nothing when there is no file, or it holds no
// usable size (the window then opens at its design size).
std::optional<WindowMemory> readWindowMemory(const std::string& file);

// Keeps `memory` in `file`, written whole or not at all, its folder made when
// missing. Returns false when it cannot be written: the window then opens at
// its design size next time, nothing else is lost.
bool writeWindowMemory(const std::string& file, const WindowMemory& memory);

// Room kept around the window inside the desktop's work area for the window
// manager's frame: a title bar above, borders on the other sides (what the
// usual window managers draw, in the desktop's logical pixels). The real
// frame is known only once the window is shown.
inline constexpr QMargins kRoomForFrame{10, 40, 10, 10};

// The size of the first window (no frame) in a work area: the design size
// (a client area of `client` under a menu bar `bar` high) where it fits with
// room for a frame, else the largest client area of the design's
// proportions that fits, under the same menu bar.
QSize fittedWindowSize(QSize client, int bar, const QRect& workArea);

// A remembered size (no frame) as large as it fits the work area with room
// for a frame, each side on its own: the player chose its proportions.
QSize clampedToWorkArea(QSize size, const QRect& workArea);

// The place (the frame's top-left corner) nearest `wanted` at which a window
// of `size` and its frame lie inside the work area; the top-left of the
// work area wins where it is too small.
QPoint placedInWorkArea(QPoint wanted, QSize size, const QRect& workArea);
