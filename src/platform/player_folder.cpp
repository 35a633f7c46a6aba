// The player's own data folder, filled from the installed data and kept up to
// date with it, without ever losing a file the player made or changed.

#include "platform/data_place.h"

#include <QCryptographicHash>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "handlers.h"

namespace fs = std::filesystem;

const char* const kInstalledRecordName = ".installati";

namespace {

const char* const kSavedLayoutName = "num_schema.txt";

bool endsWithNoCase(const std::string& s, std::string_view end)
{
    return s.size() >= end.size() && equalsNoCase(std::string_view(s).substr(s.size() - end.size()), end);
}

bool isTemporaryName(const std::string& name) { return endsWithNoCase(name, ".tmp"); }

bool isDescriptionName(const fs::path& rel)
{
    const std::string name = rel.string();
    return !rel.has_parent_path() && upperAscii(name).rfind("PICTURE_", 0) == 0 && endsWithNoCase(name, ".txt");
}

// Paths inside the data folder are matched as the game matches names:
// without regard to case.
std::string matchKey(const fs::path& rel) { return upperAscii(rel.generic_string()); }

// The files of the shipped data folder, as paths relative to it. The waiting
// program (linked, not copied), the game's temporary picture, half-written
// files and a record of copies stay behind.
std::vector<fs::path> shippedFiles(const fs::path& shipped)
{
    std::vector<fs::path> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(shipped, ec), end;
    if (ec)
        fail(shipped.string(), "la cartella dei dati installati non si può leggere (" + systemErrorText(ec.value()) + ").");
    for (; it != end; it.increment(ec)) {
        if (ec)
            fail(shipped.string(),
                 "la cartella dei dati installati non si può leggere (" + systemErrorText(ec.value()) + ").");
        if (!it->is_regular_file(ec))
            continue;
        const fs::path rel = it->path().lexically_relative(shipped);
        const std::string name = rel.filename().string();
        if (isTemporaryName(name) || name == kInstalledRecordName)
            continue;
        if (!rel.has_parent_path() && (name == "attesa" || equalsNoCase(name, "FileTemp.gif")))
            continue;
        out.push_back(rel);
    }
    return out;
}

// The file of a data folder for a path relative to it, found as the game
// finds names; empty when there is none.
fs::path fileIn(const fs::path& picture, const fs::path& rel)
{
    const fs::path folder = rel.has_parent_path() ? findInFolder(picture, rel.parent_path().string()) : picture;
    const fs::path found = findInFolder(folder, rel.filename().string());
    std::error_code ec;
    return fs::is_regular_file(found, ec) ? found : fs::path();
}

// Where the player's copy of a shipped file goes: over the player's file of
// that name when there is one (whatever its case), else under the shipped name.
fs::path placeFor(const fs::path& picture, const fs::path& rel)
{
    const fs::path there = fileIn(picture, rel);
    if (!there.empty())
        return there;
    return rel.has_parent_path() ? findInFolder(picture, rel.parent_path().string()) / rel.filename() : picture / rel;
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

// --- Contents ---

// A file's size and the time its inode last changed: unchanged, its contents
// are taken as unchanged too, so an ordinary start reads no file whole. The
// inode's time, not the contents' time that a package or a copy may set to
// anything: every write, rename or restore from a backup moves it.
struct Stamp {
    long long size = -1, changed = -1;   // bytes, nanoseconds
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const fs::path& p)
{
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {(long long)st.st_size, (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

// The whole file; false when it cannot be read, with the reason in `error`.
bool readWhole(const fs::path& p, std::string& bytes, int& error)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bytes.clear();
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

std::string hashOf(std::string_view bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// --- The record of copies ---

struct Copy {
    std::string rel;      // relative to the data folder, as written
    std::string hash;     // of the contents copied
    Stamp copy, source;   // the player's copy and the installed file when copied
};

class CopyRecord {
public:
    explicit CopyRecord(const fs::path& picture) : path_(picture / kInstalledRecordName)
    {
        // One line per file: hash, the two stamps, the path. A record that
        // cannot be read counts as empty: then only a file equal to the
        // installed one is taken for a copy.
        std::ifstream in(path_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            Copy c;
            fields >> c.hash >> c.copy.size >> c.copy.changed >> c.source.size >> c.source.changed;
            if (!fields || fields.get() != ' ' || c.hash.size() != 64)
                continue;
            std::getline(fields, c.rel);
            if (!c.rel.empty())
                copies_[matchKey(c.rel)] = c;
        }
    }

    const Copy* find(const fs::path& rel) const
    {
        auto it = copies_.find(matchKey(rel));
        return it == copies_.end() ? nullptr : &it->second;
    }
    void set(const Copy& c)
    {
        Copy& slot = copies_[matchKey(c.rel)];
        if (slot.rel != c.rel || slot.hash != c.hash || !(slot.copy == c.copy) || !(slot.source == c.source)) {
            slot = c;
            changed_ = true;
        }
    }
    void erase(const fs::path& rel) { changed_ = copies_.erase(matchKey(rel)) > 0 || changed_; }

    bool changed() const { return changed_; }
    std::string text() const
    {
        std::string out;
        for (const auto& [key, c] : copies_)
            if (c.rel.find('\n') == std::string::npos)
                out += c.hash + " " + std::to_string(c.copy.size) + " " + std::to_string(c.copy.changed) + " " +
                       std::to_string(c.source.size) + " " + std::to_string(c.source.changed) + " " + c.rel + "\n";
        return out;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    std::map<std::string, Copy> copies_;
    bool changed_ = false;
};

// Hashes of the files read during one fill, each file read at most once.
class Contents {
public:
    Contents(const fs::path& shipped, const fs::path& picture, const CopyRecord& record)
        : shipped_(shipped), picture_(picture), record_(record) {}

    // The player's file, relative to the data folder: known unchanged from its
    // stamp when the record has it, else read. "" when it cannot be read.
    std::string player(const fs::path& rel)
    {
        const Copy* c = record_.find(rel);
        const fs::path p = picture_ / rel;
        if (c && c->copy == stampOf(p))
            return c->hash;
        return hashFile(p);
    }
    // The installed file, likewise.
    std::string installed(const fs::path& rel)
    {
        const Copy* c = record_.find(rel);
        const fs::path p = shipped_ / rel;
        if (c && c->source == stampOf(p))
            return c->hash;
        return hashFile(p);
    }

private:
    std::string hashFile(const fs::path& p)
    {
        auto it = hashes_.find(p);
        if (it != hashes_.end())
            return it->second;
        std::string bytes;
        int error = 0;
        return hashes_[p] = readWhole(p, bytes, error) ? hashOf(bytes) : std::string();
    }

    fs::path shipped_, picture_;
    const CopyRecord& record_;
    std::map<fs::path, std::string> hashes_;
};

// --- Writing ---

// A name beside `target` that no other process uses: the process id and a
// count. It ends in ".tmp", so neither the game nor a later fill takes it
// for data.
fs::path temporaryBeside(const fs::path& target)
{
    static std::atomic<unsigned> count{0};
    return target.parent_path() /
           (target.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".tmp");
}

[[noreturn]] void cannotCopy(const fs::path& target, int error)
{
    fail(target.string(), "il file non si può copiare nella cartella dei dati del giocatore (" + systemErrorText(error) +
                              ").");
}

[[noreturn]] void cannotReplace(const fs::path& target, int error)
{
    fail(target.string(), "il file non si può sostituire nella cartella dei dati del giocatore (" +
                              systemErrorText(error) + ").");
}

void makeFolder(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
        fail(folder.string(), "la cartella dei dati del giocatore non si può creare (" +
                                  systemErrorText(ec ? ec.value() : ENOTDIR) + ").");
}

// Writes `bytes` whole, flushed to disk, under a temporary name beside
// `target`; returns that name. Nothing is left behind on failure.
fs::path writeBeside(const fs::path& target, std::string_view bytes)
{
    makeFolder(target.parent_path());
    const fs::path temp = temporaryBeside(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        cannotCopy(target, errno);
    size_t done = 0;
    int error = 0;
    while (error == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += size_t(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        cannotCopy(target, error);
    }
    return temp;
}

void syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string readShipped(const fs::path& file)
{
    std::string bytes;
    int error = 0;
    if (!readWhole(file, bytes, error))
        fail(file.string(), "il file dei dati installati non si può leggere (" + systemErrorText(error) + ").");
    return bytes;
}

// Half-written files an interrupted fill left behind: under the fixed names
// of earlier versions (a shipped file's name and ".tmp"; the saved layout's is
// the save's own) and under the names of processes that have ended.
void removeLeftovers(const fs::path& folder, const std::vector<fs::path>& files)
{
    std::vector<std::string> earlier = {"ATTESA.TMP"};
    for (const fs::path& rel : files)
        if (!equalsNoCase(rel.filename().string(), kSavedLayoutName))
            earlier.push_back(upperAscii(rel.filename().string()) + ".TMP");
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isTemporaryName(name) || !it->is_regular_file(ec))
            continue;
        bool leftover = std::find(earlier.begin(), earlier.end(), upperAscii(name)) != earlier.end();
        // name.<pid>-<count>.tmp
        const size_t dash = name.rfind('-'), dot = dash == std::string::npos ? dash : name.rfind('.', dash);
        if (!leftover && dot != std::string::npos && dot + 1 < dash) {
            const std::string pid = name.substr(dot + 1, dash - dot - 1);
            if (pid.find_first_not_of("0123456789") == std::string::npos && pid.size() < 10)
                leftover = ::kill(pid_t(std::stol(pid)), 0) != 0 && errno == ESRCH;
        }
        if (leftover)
            ::unlink(it->path().c_str());
    }
}

// --- One shipped puzzle, or one shipped file of another kind ---

struct Unit {
    std::string description;      // the puzzle's key; empty for a file of another kind
    std::vector<fs::path> files;  // shipped, relative to the data folder, the description last
};

std::vector<Unit> unitsOf(const fs::path& shipped, const std::vector<fs::path>& files)
{
    std::vector<Unit> puzzles, others;
    std::map<std::string, bool> inPuzzle;
    for (const fs::path& rel : files)
        if (isDescriptionName(rel)) {
            Unit u{rel.string(), filesOfPuzzle(shipped, rel.string())};
            for (const fs::path& f : u.files)
                inPuzzle[matchKey(f)] = true;
            puzzles.push_back(std::move(u));
        }
    for (const fs::path& rel : files)
        if (!inPuzzle.count(matchKey(rel)) && !equalsNoCase(rel.string(), kSavedLayoutName))
            others.push_back(Unit{"", {rel}});
    // Other files first: a puzzle enters the list once all it needs is there.
    others.insert(others.end(), std::make_move_iterator(puzzles.begin()), std::make_move_iterator(puzzles.end()));
    return others;
}

class Filler {
public:
    Filler(const fs::path& shipped, const fs::path& picture)
        : shipped_(shipped), picture_(picture), record_(picture), contents_(shipped, picture, record_) {}

    void keepUpToDate(const Unit& u)
    {
        const std::vector<fs::path> there = playersFiles(u);
        if (there.empty()) {
            replace(u, there);   // not there yet
            return;
        }
        // A puzzle without its description is no puzzle: what is there is
        // a copy cut short, finished with the installed version whole.
        if (!u.description.empty() && !holds(there, u.description)) {
            replace(u, there);
            return;
        }
        for (const fs::path& rel : there)
            if (!isACopy(rel))
                return;   // the player's: left as it is
        if (sameAsInstalled(u, there))
            record(u);
        else
            replace(u, there);
    }

    void copySavedLayoutIfMissing()
    {
        const fs::path from = shipped_ / kSavedLayoutName;
        std::error_code ec;
        if (!fs::is_regular_file(from, ec) || !fileIn(picture_, kSavedLayoutName).empty())
            return;
        const fs::path to = picture_ / kSavedLayoutName;
        const fs::path temp = writeBeside(to, readShipped(from));
        // Never over a saved layout: one that a game saved meanwhile is kept.
        int error = 0;
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno == EEXIST ? 0 : errno;
            // A file system without the flag: the plain rename, while there is none.
            if ((error == EINVAL || error == ENOSYS) && !fs::exists(fs::symlink_status(to, ec)))
                error = ::rename(temp.c_str(), to.c_str()) == 0 ? 0 : errno;
        }
        ::unlink(temp.c_str());
        if (error != 0)
            cannotCopy(to, error);
    }

    void saveRecord()
    {
        if (!record_.changed())
            return;
        const fs::path temp = writeBeside(record_.path(), record_.text());
        if (::rename(temp.c_str(), record_.path().c_str()) != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            cannotReplace(record_.path(), error);
        }
    }

private:
    // The player's files of a shipped unit, relative to the data folder:
    // those of the puzzle by the player's own description, and those found
    // under the shipped names.
    std::vector<fs::path> playersFiles(const Unit& u) const
    {
        std::vector<fs::path> out;
        if (!u.description.empty())
            out = filesOfPuzzle(picture_, u.description);
        for (const fs::path& rel : u.files) {
            const fs::path p = fileIn(picture_, rel);
            if (!p.empty() && !holds(out, p.lexically_relative(picture_)))
                out.push_back(p.lexically_relative(picture_));
        }
        return out;
    }

    static bool holds(const std::vector<fs::path>& files, const fs::path& rel)
    {
        return std::any_of(files.begin(), files.end(), [&](const fs::path& f) { return matchKey(f) == matchKey(rel); });
    }

    // A file an installed version put there, unchanged since: as recorded
    // when it was copied, or the same as the installed file now (a copy the
    // record missed: made by a version that kept none, or cut short before
    // the record was written).
    bool isACopy(const fs::path& rel)
    {
        const std::string hash = contents_.player(rel);
        if (hash.empty())
            return false;
        const Copy* c = record_.find(rel);
        if (c && c->hash == hash)
            return true;
        const fs::path installed = fileIn(shipped_, rel);
        return !installed.empty() && contents_.installed(installed.lexically_relative(shipped_)) == hash;
    }

    bool sameAsInstalled(const Unit& u, const std::vector<fs::path>& there)
    {
        if (there.size() != u.files.size())
            return false;
        for (const fs::path& rel : u.files)
            if (!holds(there, rel) || contents_.player(fileIn(picture_, rel).lexically_relative(picture_)) !=
                                          contents_.installed(rel))
                return false;
        return true;
    }

    // The copies of the unit, as they are now, become the record's.
    void record(const Unit& u)
    {
        for (const fs::path& rel : u.files) {
            const fs::path p = fileIn(picture_, rel);
            record_.set(Copy{p.lexically_relative(picture_).generic_string(), contents_.installed(rel), stampOf(p),
                             stampOf(shipped_ / rel)});
        }
    }

    // The installed version of the unit in place of the player's files
    // `there`, all together: every file written beside its place first; then
    // the description goes, the rest is renamed in, files of the old version
    // that the new one lacks go, and the description comes back last. A
    // start cut short anywhere leaves no description, and the next start
    // finishes the work.
    void replace(const Unit& u, const std::vector<fs::path>& there)
    {
        struct Pending {
            fs::path rel, temp, target;
            std::string hash;
            Stamp source;
        };
        std::vector<Pending> pending;
        auto dropTemporaries = [&] {
            for (const Pending& p : pending)
                ::unlink(p.temp.c_str());
        };
        try {
            for (const fs::path& rel : u.files) {
                const Stamp source = stampOf(shipped_ / rel);
                const std::string bytes = readShipped(shipped_ / rel);
                const fs::path target = placeFor(picture_, rel);
                pending.push_back({rel, writeBeside(target, bytes), target, hashOf(bytes), source});
            }
        } catch (const GameError&) {
            dropTemporaries();
            throw;
        }

        auto removeOrFail = [&](const fs::path& file) {
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                const int error = errno;
                dropTemporaries();
                cannotReplace(file, error);
            }
        };
        if (!u.description.empty())
            if (const fs::path d = fileIn(picture_, u.description); !d.empty())
                removeOrFail(d);
        for (const fs::path& rel : there)
            if (!holds(u.files, rel) && !rel.has_parent_path()) {   // an outline of the old version may serve others
                removeOrFail(picture_ / rel);
                record_.erase(rel);
            }
        for (size_t k = 0; k < pending.size(); ++k) {
            const Pending& p = pending[k];
            if (::rename(p.temp.c_str(), p.target.c_str()) != 0) {
                const int error = errno;
                for (size_t j = k; j < pending.size(); ++j)
                    ::unlink(pending[j].temp.c_str());
                cannotReplace(p.target, error);
            }
            record_.set(Copy{p.target.lexically_relative(picture_).generic_string(), p.hash, stampOf(p.target),
                             p.source});
        }
        std::vector<fs::path> folders;
        for (const Pending& p : pending)
            if (std::find(folders.begin(), folders.end(), p.target.parent_path()) == folders.end())
                folders.push_back(p.target.parent_path());
        for (const fs::path& folder : folders)
            syncFolder(folder);
    }

    fs::path shipped_, picture_;
    CopyRecord record_;
    Contents contents_;
};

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
    const fs::path temp = temporaryBeside(link);
    if (::symlink(program.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(link.string(), "il collegamento al programma di attesa non si può creare (" + systemErrorText(error) + ").");
    }
}

} // namespace

std::vector<fs::path> filesOfPuzzle(const fs::path& folder, const std::string& key)
{
    std::vector<fs::path> out;
    auto add = [&](const fs::path& rel) {
        if (std::none_of(out.begin(), out.end(), [&](const fs::path& f) { return matchKey(f) == matchKey(rel); }))
            out.push_back(rel);
    };
    // The key up to its extension, and the dot: PICTURE_7.
    const std::string upperKey = upperAscii(key);
    const std::string stem = upperKey.substr(0, upperKey.rfind('.') + 1);
    std::string description;
    for (const std::string& name : listFolder(folder)) {
        if (stem.empty() || upperAscii(name).rfind(stem, 0) != 0 || isTemporaryName(name))
            continue;
        if (equalsNoCase(name, key))
            description = name;
        else
            add(name);
    }
    std::error_code ec;
    const fs::path solution = findInFolder(folder, solutionFileName(key));
    if (fs::is_regular_file(solution, ec))
        add(solution.filename());
    if (!description.empty()) {
        if (const std::string outline = outlineOf(folder / description); !outline.empty()) {
            const fs::path masks = findInFolder(folder, "maschere");
            const fs::path file = findInFolder(masks, outline);
            if (fs::is_regular_file(file, ec))
                add(masks.filename() / file.filename());
        }
        add(description);
    }
    return out;
}

void fillPlayerFolder(const fs::path& shipped, const fs::path& picture, const fs::path& waitingProgram)
{
    makeFolder(picture);
    // Installed into the player's own home, the two folders are one: the
    // installed files are the player's, and there is nothing to copy.
    std::error_code ec;
    if (!fs::equivalent(shipped, picture, ec)) {
        const std::vector<fs::path> files = shippedFiles(shipped);
        removeLeftovers(picture, files);
        removeLeftovers(findInFolder(picture, "maschere"), files);
        Filler filler(shipped, picture);
        for (const Unit& u : unitsOf(shipped, files))
            filler.keepUpToDate(u);
        filler.copySavedLayoutIfMissing();
        filler.saveRecord();
    }
    linkWaitingProgram(picture, waitingProgram);
}
