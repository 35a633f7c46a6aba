#include "platform/window_place.h"

namespace fs = std::filesystem;

namespace {

bool isAbsolute(const std::string& s) { return !s.empty() && s.front() == '/'; }

} // namespace

fs::path stateFolder(const DataPlace& place, const std::string& xdgStateHome, const std::string& home)
{
    if (!place.problem.empty() || place.appDir.empty())
        return {};
    if (!place.installed)
        return fs::path(place.appDir) / "picture";
    if (isAbsolute(xdgStateHome))
        return (fs::path(xdgStateHome) / kPackageName).lexically_normal();
    if (isAbsolute(home))
        return (fs::path(home) / ".local" / "state" / kPackageName).lexically_normal();
    return {};
}

fs::path windowStateFile(const DataPlace& place, const std::string& xdgStateHome, const std::string& home)
{
    const fs::path folder = stateFolder(place, xdgStateHome, home);
    return folder.empty() ? folder : folder / "finestra.ini";
}
