/*
 * Keeps the window's client size and maximised state in a small INI file between runs, and fits
 * sizes and positions into a desktop work area. The file is read through QSettings and written as
 * the same three keys through writeFileAtomic. All three fits keep kRoomForFrame free around the
 * window through roomInside.
 */
#include "ui/qt/window_memory.h"

#include <QSettings>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "common/errors.h"
#include "common/file_store.h"
#include "ui/qt/qt_text.h"

namespace {

// Sizes no window ever has are taken for a damaged file.
constexpr int kLargest = 32768;

} // namespace

std::optional<WindowMemory> readWindowMemory(const std::string& file)
{
    if (file.empty())
        return std::nullopt;
    const QSettings settings(qt(file), QSettings::IniFormat);
    bool wide = false, high = false;
    const int width = settings.value("finestra/larghezza").toInt(&wide);
    const int height = settings.value("finestra/altezza").toInt(&high);
    // toInt leaves its flag false when a key is missing or is not an integer; each side must then
    // lie in 1..kLargest.
    if (!wide || !high || width <= 0 || height <= 0 || width > kLargest || height > kLargest)
        return std::nullopt;
    return WindowMemory{QSize(width, height), settings.value("finestra/massimizzata").toBool()};
}

bool writeWindowMemory(const std::string& file, const WindowMemory& memory)
{
    if (file.empty())
        return false;
    // As QSettings reads it (and wrote it before), through the one file store.
    const std::string text = "[finestra]\nlarghezza=" + std::to_string(memory.size.width()) +
                             "\naltezza=" + std::to_string(memory.size.height()) +
                             "\nmassimizzata=" + (memory.maximised ? "true" : "false") + "\n";
    try {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        writeFileAtomic(file, text);
        return true;
    } catch (const GameError&) {
        return false;   // a window that opens at its design size next time; nothing else is lost
    }
}

namespace {

// What the work area leaves for a window once the frame has its room.
QSize roomInside(const QRect& workArea)
{
    // At least 1 by 1 even when the margins exceed the work area, so the scale in fittedWindowSize
    // stays positive.
    return workArea.marginsRemoved(kRoomForFrame).size().expandedTo(QSize(1, 1));
}

} // namespace

QSize fittedWindowSize(QSize client, int bar, const QRect& workArea)
{
    const QSize room = roomInside(workArea);
    // Client 800x600 under a 20-pixel bar in a 1920x1080 work area: the room is 1900x1030 and 620
    // fits, so 800x620 comes back unchanged.
    if (client.width() <= room.width() && client.height() + bar <= room.height())
        return QSize(client.width(), client.height() + bar);
    // Otherwise the tighter of the two ratios scales both sides, which keeps the proportions; the
    // bar keeps its height.
    const double scale = std::min(double(room.width()) / client.width(),
                                  double(std::max(room.height() - bar, 1)) / client.height());
    const QSize fitted(std::max(1, int(std::floor(client.width() * scale))),
                       std::max(1, int(std::floor(client.height() * scale))));
    return QSize(fitted.width(), fitted.height() + bar);
}

QSize clampedToWorkArea(QSize size, const QRect& workArea)
{
    return size.boundedTo(roomInside(workArea));
}

QPoint placedInWorkArea(QPoint wanted, QSize size, const QRect& workArea)
{
    const QMargins& f = kRoomForFrame;
    // right and bottom are the last corner positions at which frame and window still end inside: a
    // 1920-wide area at 0 and an 800-wide window give 1100. min comes before max, so an oversized
    // window goes to the left or top edge.
    const int right = workArea.left() + workArea.width() - (f.left() + size.width() + f.right());
    const int bottom = workArea.top() + workArea.height() - (f.top() + size.height() + f.bottom());
    return QPoint(std::max(workArea.left(), std::min(wanted.x(), right)),
                  std::max(workArea.top(), std::min(wanted.y(), bottom)));
}
