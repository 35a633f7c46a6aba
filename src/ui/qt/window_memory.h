#pragma once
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
