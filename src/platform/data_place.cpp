#include "platform/data_place.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/datafolder.h"
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

#ifndef PUZZLE_PACKAGE_NAME
#define PUZZLE_PACKAGE_NAME "puzzle-gioco"
#endif
// Where the installed data and the waiting program lie, seen from bin/
// (set by the build from the install folders).
#ifndef PUZZLE_BIN_TO_DATA
#define PUZZLE_BIN_TO_DATA "../share/" PUZZLE_PACKAGE_NAME
#endif
#ifndef PUZZLE_BIN_TO_LIBEXEC
#define PUZZLE_BIN_TO_LIBEXEC "../libexec/" PUZZLE_PACKAGE_NAME
#endif

const char* const kPackageName = PUZZLE_PACKAGE_NAME;

namespace {

std::string withSlash(const fs::path& p)
{
    std::string s = p.lexically_normal().string();
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

bool isAbsolute(const std::string& s) { return !s.empty() && s.front() == '/'; }

} // namespace

fs::path installedDataFolder(const std::string& programFolder)
{
    return (fs::path(programFolder) / PUZZLE_BIN_TO_DATA / "picture").lexically_normal();
}

fs::path installedWaitingProgram(const std::string& programFolder)
{
    return (fs::path(programFolder) / PUZZLE_BIN_TO_LIBEXEC / "attesa").lexically_normal();
}

DataPlace chooseDataPlace(const std::string& programFolder, bool pictureWritable, bool installedDataExists,
                          const std::string& xdgDataHome, const std::string& home)
{
    DataPlace place;
    if (pictureWritable || !installedDataExists) {
        // The build folder or a portable copy: everything beside the program.
        place.appDir = withSlash(programFolder);
        return place;
    }
    place.installed = true;
    place.shipped = installedDataFolder(programFolder);
    place.waitingProgram = installedWaitingProgram(programFolder);
    fs::path base;
    if (isAbsolute(xdgDataHome))
        base = xdgDataHome;
    else if (isAbsolute(home))
        base = fs::path(home) / ".local" / "share";
    else {
        place.problem = "la cartella dei dati del giocatore non si può stabilire: "
                        "né XDG_DATA_HOME né HOME indicano una cartella.";
        return place;
    }
    place.appDir = withSlash(base / kPackageName);
    return place;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir)
        return account->pw_dir;
    return "";
}

DataPlace dataPlaceFor(const std::string& programFolder)
{
    const std::string picture = programFolder + "picture";
    std::error_code ec;
    const bool writable = fs::is_directory(picture, ec) && ::access(picture.c_str(), W_OK) == 0;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return chooseDataPlace(programFolder, writable, fs::is_directory(installedDataFolder(programFolder), ec),
                           xdg ? xdg : "", homeFolder());
}

std::vector<fs::path> installedDataFolders(const fs::path& shipped, const std::string& xdgDataDirs)
{
    // The program's own first: a folder of another install (an older one
    // under /usr/local, say) adds its puzzles but never hides the program's.
    std::vector<fs::path> folders{shipped};
    const std::string dirs = xdgDataDirs.empty() ? "/usr/local/share/:/usr/share/" : xdgDataDirs;
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const fs::path dir = dirs.substr(at, end - at);
        at = end + 1;
        if (!dir.is_absolute())
            continue;   // as the XDG base directory rules say
        const fs::path folder = (dir / kPackageName / "picture").lexically_normal();
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            continue;
        if (std::none_of(folders.begin(), folders.end(), [&](const fs::path& f) {
                std::error_code ec2;
                return f.lexically_normal() == folder || fs::equivalent(f, folder, ec2);
            }))
            folders.push_back(folder);
    }
    return folders;
}

std::vector<std::string> earlierCopies(const fs::path& player)
{
    // The record an earlier version kept of what it copied: one line a file,
    // "hash size change-time source-size source-change-time path", the sizes
    // in bytes and the times in nanoseconds. A copy whose size and change
    // time are still the recorded ones is unchanged since.
    std::vector<std::string> copies;
    std::ifstream in(player / kEarlierCopiesRecord, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hash;
        long long size = -1, changed = -1, sourceSize = -1, sourceChanged = -1;
        fields >> hash >> size >> changed >> sourceSize >> sourceChanged;
        std::string rel;
        if (!fields || fields.get() != ' ' || !std::getline(fields, rel) || rel.empty())
            continue;
        const fs::path relPath = fs::path(rel).lexically_normal();
        if (relPath.is_absolute() || relPath.empty() || *relPath.begin() == "..")
            continue;
        struct stat st {};
        const fs::path copy = player / relPath;
        if (::stat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size ||
            (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec != changed)
            continue;
        copies.push_back(relPath.generic_string());
    }
    return copies;
}

void useDataPlace(const DataPlace& place)
{
    if (!place.installed || place.appDir.empty()) {
        useDataLayers({});
        return;
    }
    const fs::path player = fs::path(place.appDir) / "picture";
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    useDataLayers({player, installedDataFolders(place.shipped, dirs ? dirs : ""), {{"attesa", place.waitingProgram}},
                   earlierCopies(player)});
}
