#include "platform/data_place.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "handlers.h"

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

// The files of the shipped data folder, as paths relative to it. The waiting
// program (linked, not copied), the game's temporary picture and half-written
// files stay behind.
std::vector<fs::path> shippedFiles(const fs::path& shipped)
{
    std::vector<fs::path> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(shipped, ec), end;
    if (ec)
        fail(shipped.string(), "la cartella dei dati installati non si può leggere.");
    for (; it != end; it.increment(ec)) {
        if (ec)
            fail(shipped.string(), "la cartella dei dati installati non si può leggere.");
        if (!it->is_regular_file(ec))
            continue;
        const fs::path rel = it->path().lexically_relative(shipped);
        const std::string name = rel.filename().string();
        const std::string upper = upperAscii(name);
        if (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".TMP") == 0)
            continue;
        if (rel.has_parent_path() == false && (name == "attesa" || equalsNoCase(name, "FileTemp.gif")))
            continue;
        out.push_back(rel);
    }
    return out;
}

// The player's file for a shipped file, found as the game finds names:
// without regard to case. Empty when there is none.
fs::path playerFile(const fs::path& picture, const fs::path& rel)
{
    const fs::path folder = rel.has_parent_path() ? picture / rel.parent_path() : picture;
    const fs::path found = findInFolder(folder, rel.filename().string());
    std::error_code ec;
    return fs::symlink_status(found, ec).type() != fs::file_type::not_found && !ec ? found : fs::path();
}

std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool sameContents(const fs::path& a, const fs::path& b)
{
    std::error_code ea, eb;
    if (!fs::is_regular_file(a, ea) || !fs::is_regular_file(b, eb) || fs::file_size(a, ea) != fs::file_size(b, eb))
        return false;
    return readBytes(a) == readBytes(b);
}

// The outline named on a description file's second line, as the game reads it.
std::string outlineOf(const fs::path& description)
{
    std::ifstream in(description, std::ios::binary);
    std::string line;
    for (int k = 0; k < 2 && std::getline(in, line); ++k) {
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::string name = trimBlanks(fromCp1252(line));
    return isPlainFileName(name) ? name : std::string();
}

// A shipped puzzle's files, relative to the data folder, its description last.
std::vector<fs::path> puzzleFiles(const fs::path& shipped, const std::string& key)
{
    std::vector<fs::path> files = {bundleFileName(key), solutionFileName(key)};
    const std::string outline = outlineOf(shipped / key);
    if (!outline.empty())
        files.push_back(fs::path("maschere") / outline);
    files.push_back(key);
    return files;
}

[[noreturn]] void cannotCopy(const fs::path& target)
{
    fail(target.string(), "il file non si può copiare nella cartella dei dati del giocatore.");
}

// Copies `from` to `to`, written whole under a temporary name first; never
// replaces a file that is there.
void copyNew(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec || !fs::is_directory(to.parent_path()))
        fail(to.parent_path().string(), "la cartella dei dati del giocatore non si può creare.");
    const std::string bytes = readBytes(from);
    if (bytes.empty() && fs::file_size(from, ec) != 0)
        fail(from.string(), "il file dei dati installati non si può leggere.");

    const std::string temp = to.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        cannotCopy(to);
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // RENAME_NOREPLACE: a file that appeared meanwhile is kept, not replaced.
    if (ok && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        ok = errno == EEXIST;   // someone else's copy got there first: keep it
        if (!ok && (errno == EINVAL || errno == ENOSYS) && !fs::exists(fs::symlink_status(to, ec)))
            ok = ::rename(temp.c_str(), to.c_str()) == 0;
    }
    ::unlink(temp.c_str());
    if (!ok)
        cannotCopy(to);
}

void linkWaitingProgram(const fs::path& picture, const fs::path& program)
{
    const fs::path link = picture / "attesa";
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(link, ec);
    if (fs::is_symlink(st)) {
        if (fs::read_symlink(link, ec) == program && !ec)
            return;
    } else if (fs::exists(st)) {
        return;   // a program of the player's own under that name: left as it is
    }
    // A link made aside and renamed over the old one: there is always a
    // waiting program, old or new.
    const fs::path temp = picture / "attesa.tmp";
    fs::remove(temp, ec);
    fs::create_symlink(program, temp, ec);
    if (!ec)
        fs::rename(temp, link, ec);
    if (ec) {
        fs::remove(temp, ec);
        fail(link.string(), "il collegamento al programma di attesa non si può creare.");
    }
}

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

void fillPlayerFolder(const fs::path& shipped, const fs::path& picture, const fs::path& waitingProgram)
{
    std::error_code ec;
    fs::create_directories(picture, ec);
    if (ec || !fs::is_directory(picture))
        fail(picture.string(), "la cartella dei dati del giocatore non si può creare.");

    const std::vector<fs::path> files = shippedFiles(shipped);

    // Each shipped puzzle with its own files. One that is all there needs
    // nothing; one that is partly there is either a copy cut short (the same
    // contents: finish it) or shares a name with a puzzle of the player's own
    // (other contents: leave it out, every file of it).
    std::set<fs::path> kept, leftOut;
    for (const fs::path& rel : files) {
        const std::string upper = upperAscii(rel.string());
        if (rel.has_parent_path() || upper.rfind("PICTURE_", 0) != 0 || upper.size() < 4 ||
            upper.compare(upper.size() - 4, 4, ".TXT") != 0)
            continue;
        const std::vector<fs::path> own = puzzleFiles(shipped, rel.string());
        bool allThere = true, taken = false;
        std::vector<std::pair<fs::path, fs::path>> there;
        for (const fs::path& f : own) {
            const fs::path p = playerFile(picture, f);
            if (p.empty())
                allThere = false;
            else
                there.emplace_back(f, p);
        }
        if (!allThere)
            for (const auto& [f, p] : there)
                taken = taken || !sameContents(shipped / f, p);
        for (const fs::path& f : own)
            (taken ? leftOut : kept).insert(f);
    }

    auto copyIfMissing = [&](const fs::path& rel) {
        if (playerFile(picture, rel).empty())
            copyNew(shipped / rel, picture / rel);
    };
    // Everything but the descriptions first, so that a puzzle enters the
    // game's list only once all its files are there.
    std::vector<fs::path> descriptions;
    for (const fs::path& rel : files) {
        if (leftOut.count(rel) && !kept.count(rel))
            continue;
        const std::string upper = upperAscii(rel.string());
        if (!rel.has_parent_path() && upper.rfind("PICTURE_", 0) == 0 && upper.size() >= 4 &&
            upper.compare(upper.size() - 4, 4, ".TXT") == 0) {
            descriptions.push_back(rel);
            continue;
        }
        copyIfMissing(rel);
    }
    for (const fs::path& rel : descriptions)
        copyIfMissing(rel);

    linkWaitingProgram(picture, waitingProgram);
}
