#include "ui/qt/window_memory.h"

#include <QSettings>

namespace {

// Sizes no window ever has are taken for a damaged file.
constexpr int kLargest = 32768;

QString qt(const std::string& s) { return QString::fromStdString(s); }

} // namespace

std::optional<WindowMemory> readWindowMemory(const std::string& file)
{
    if (file.empty())
        return std::nullopt;
    const QSettings settings(qt(file), QSettings::IniFormat);
    bool wide = false, high = false;
    const int width = settings.value("finestra/larghezza").toInt(&wide);
    const int height = settings.value("finestra/altezza").toInt(&high);
    if (!wide || !high || width <= 0 || height <= 0 || width > kLargest || height > kLargest)
        return std::nullopt;
    return WindowMemory{QSize(width, height), settings.value("finestra/massimizzata").toBool()};
}

bool writeWindowMemory(const std::string& file, const WindowMemory& memory)
{
    if (file.empty())
        return false;
    // QSettings writes a new file beside the old one and renames it over.
    QSettings settings(qt(file), QSettings::IniFormat);
    settings.setValue("finestra/larghezza", memory.size.width());
    settings.setValue("finestra/altezza", memory.size.height());
    settings.setValue("finestra/massimizzata", memory.maximised);
    settings.sync();
    return settings.status() == QSettings::NoError;
}
