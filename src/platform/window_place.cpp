/*
 * Picks the player's per-user folders. stateFolder chooses beside the program or under the XDG
 * state place, and windowStateFile puts finestra.ini in it. runtimeFolder accepts XDG_RUNTIME_DIR
 * only when it passes ownership and permission checks.
 */
#include "platform/window_place.h"

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool isAbsolute(const std::string& s) { return !s.empty() && s.front() == '/'; }

} // namespace

fs::path stateFolder(const DataPlace& place, const std::string& xdgStateHome, const std::string& home)
{
    // A place with a problem or no appDir yields no folder, whatever the environment holds.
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

fs::path runtimeFolder(const std::string& xdgRuntimeDir)
{
    struct stat st {};
    // lstat does not follow a symlink, so a link to a folder fails S_ISDIR. The mask 077 rejects
    // any group or other bit: mode 0700 passes, 0750 fails.
    if (!isAbsolute(xdgRuntimeDir) || ::lstat(xdgRuntimeDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return {};
    return fs::path(xdgRuntimeDir).lexically_normal();
}
