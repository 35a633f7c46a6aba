#include "platform/window_place.h"

namespace fs = std::filesystem;

namespace {

bool isAbsolute(const std::string& s) { return !s.empty() && s.front() == '/'; }

} // namespace

fs::path windowStateFile(const DataPlace& place, const std::string& xdgStateHome, const std::string& home)
{
    constexpr const char* kFile = "finestra.ini";
    if (!place.problem.empty() || place.appDir.empty())
        return {};
    if (!place.installed)
        return fs::path(place.appDir) / "picture" / kFile;
    if (isAbsolute(xdgStateHome))
        return (fs::path(xdgStateHome) / kPackageName / kFile).lexically_normal();
    if (isAbsolute(home))
        return (fs::path(home) / ".local" / "state" / kPackageName / kFile).lexically_normal();
    return {};
}
