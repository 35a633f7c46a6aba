/*
 * Carries out the crash-proof writes: writeBeside puts the bytes under a process-owned temporary
 * name and flushes them, moveIntoPlace renames that over the target and flushes the folder, and
 * writeFileAtomic chains the two. sweepTemporaries deletes temporaries whose process, read from
 * the name, no longer runs. FolderLock holds a flock on a lock file and opens again when that file
 * was replaced meanwhile. StagedFiles writes a set beside their places, then on commit keeps each
 * replaced file under a ".vecchio" name and renames the new ones in, putting the old ones back if
 * a rename fails.
 */
#include "common/file_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "common/datafolder.h"
#include "common/errors.h"

namespace fs = std::filesystem;

namespace {

const std::string_view kTemporaryEnd = ".tmp";

// The process id of a temporary name of this scheme; -1 for any other name.
long processOf(const std::string& name)
{
    if (!isTemporaryName(name))
        return -1;
    // Example: "a.png.1234-5.tmp" has the stem "a.png.1234-5"; the last '-' and the '.' before it
    // frame "1234", giving process 1234.
    const std::string stem = name.substr(0, name.size() - kTemporaryEnd.size());
    const size_t dash = stem.rfind('-');
    const size_t dot = dash == std::string::npos ? std::string::npos : stem.rfind('.', dash);
    // Rejects a name with no dash, no dot before it, or an empty process id or count.
    if (dot == std::string::npos || dot + 1 >= dash || dash + 1 >= stem.size())
        return -1;
    const std::string pid = stem.substr(dot + 1, dash - dot - 1), count = stem.substr(dash + 1);
    // At most nine digits, so std::stol cannot overflow.
    if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos ||
        count.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(pid);
}

} // namespace

fs::path temporaryBeside(const fs::path& target)
{
    // Atomic, so two threads of one process never get the same name.
    static std::atomic<unsigned> count{0};
    fs::path p = target;
    p += "." + std::to_string(::getpid()) + "-" + std::to_string(++count) + std::string(kTemporaryEnd);
    return p;
}

bool isTemporaryName(std::string_view name)
{
    return name.size() > kTemporaryEnd.size() && equalsNoCase(name.substr(name.size() - kTemporaryEnd.size()), kTemporaryEnd);
}

fs::path writeBeside(const fs::path& target, std::string_view bytes)
{
    const fs::path temp = temporaryBeside(target);
    // O_EXCL fails on an existing name instead of writing into another file.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(target.string(), "il file non si può scrivere (" + systemErrorText(errno) + ").");
    size_t done = 0;
    int error = 0;
    while (error == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as EIO, so the loop cannot spin forever.
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += size_t(n);
    }
    // A full disk may show only here; the descriptor is closed either way.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(target.string(), "il file non si può scrivere (" + systemErrorText(error) + ").");
    }
    return temp;
}

void syncFolder(const fs::path& folder)
{
    // An empty parent path means the current folder.
    const std::string dir = folder.empty() ? std::string(".") : folder.string();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void moveIntoPlace(const fs::path& temporary, const fs::path& target)
{
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string why = systemErrorText(errno);
        ::unlink(temporary.c_str());
        fail(target.string(), "il file non si può sostituire (" + why + ").");
    }
    syncFolder(target.parent_path());
}

void writeFileAtomic(const fs::path& path, std::string_view bytes)
{
    moveIntoPlace(writeBeside(path, bytes), path);
}

void sweepTemporaries(const fs::path& folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const long pid = processOf(it->path().filename().string());
        std::error_code kind;
        // A pid of 0 is skipped too: kill with 0 would address the whole process group.
        if (pid <= 0 || !it->is_regular_file(kind))
            continue;
        // Signal 0 only tests for the process; a removal happens only on ESRCH, so a live process
        // of another user (EPERM) keeps its files.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}

FolderLock::FolderLock(const fs::path& folder) : path_(folder / ".nuovo-puzzle.lock")
{
    for (;;) {
        // Without O_EXCL, this may open a file that the current holder is about to unlink.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            fail(folder.string(), "non si può scrivere nella cartella dati (" + systemErrorText(errno) + ").");
        int locked;
        do
            locked = ::flock(fd_, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        // After the lock, the open file must still be the one under the name; if the holder
        // unlinked it in between, this lock guards nothing and the loop opens the new file.
        struct stat held {}, named {};
        if (locked == 0 && ::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return;
        const int why = errno;
        ::close(fd_);
        if (locked != 0)
            fail(folder.string(), "non si può scrivere nella cartella dati (" + systemErrorText(why) + ").");
    }
}

// Unlinking before closing lets a waiter, once woken, see that its file is gone and retry; closing
// first could leave two processes each holding a lock.
FolderLock::~FolderLock()
{
    ::unlink(path_.c_str());
    ::close(fd_);
}

namespace {

// A name beside `target` that is this process's own.
fs::path besideOwn(const fs::path& target, const char* what)
{
    fs::path p = target;
    // "<target>.<pid>.vecchio", one per process, so two committing processes keep their own
    // earlier copies.
    p += "." + std::to_string(::getpid()) + "." + what;
    return p;
}

}   // namespace

StagedFiles::~StagedFiles()
{
    std::error_code ec;
    // After a commit files_ is empty; after a failure only stages not yet moved still exist to
    // remove.
    for (const auto& [target, stage] : files_)
        fs::remove(stage, ec);
}

void StagedFiles::add(const fs::path& target, std::string_view bytes)
{
    // A folder in the file's place would stop the move later: found now,
    // before anything moves.
    if (std::error_code ec; fs::is_directory(fs::symlink_status(target, ec)))
        fail(target.string(), "il file non si può scrivere (al suo posto c'è una cartella).");
    // Under the file store's temporary name: one a killed maker leaves
    // behind is swept by the next start.
    const fs::path stage = writeBeside(target, bytes);
    // The stage file is written only after the folder check, so a refused target leaves nothing
    // behind.
    files_.emplace_back(target, stage);   // only what this wrote is removed on failure
}

void StagedFiles::commit()
{
    std::vector<fs::path> earlier(files_.size());   // empty: nothing there before
    auto dropEarlier = [&] {
        std::error_code ec;
        for (const fs::path& e : earlier)
            if (!e.empty())
                fs::remove(e, ec);
    };
    for (size_t i = 0; i < files_.size(); ++i) {
        const fs::path& target = files_[i].first;
        std::error_code ec;
        // With no earlier file, earlier[i] stays empty, which rollback reads as remove the new
        // file.
        if (!fs::exists(fs::symlink_status(target, ec)))
            continue;
        earlier[i] = besideOwn(target, "vecchio");
        fs::remove(earlier[i], ec);
        // A hard link keeps the old file at no cost; a copy stands in where links fail.
        fs::create_hard_link(target, earlier[i], ec);
        if (ec)
            fs::copy_file(target, earlier[i], fs::copy_options::overwrite_existing, ec);
        if (ec) {
            earlier[i].clear();
            // Nothing has moved yet, so dropping the kept files leaves the folder as it was.
            dropEarlier();
            fail(target.string(), "il file di prima non si può mettere da parte (" + systemErrorText(ec) + ").");
        }
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        std::error_code ec;
        fs::rename(files_[i].second, files_[i].first, ec);
        if (!ec)
            continue;
        bool restored = true;
        for (size_t j = 0; j < i; ++j) {
            std::error_code back;
            if (earlier[j].empty())
                fs::remove(files_[j].first, back);
            else
                fs::rename(earlier[j], files_[j].first, back);
            if (back) {
                restored = false;
                // A file that cannot be put back keeps its ".vecchio" copy, so dropEarlier leaves
                // it.
                earlier[j].clear();   // kept beside its place: nothing of the earlier puzzle is lost
            }
        }
        // This also removes the kept copies of files from i on, whose targets were never replaced.
        dropEarlier();
        const std::string left = restored ? "." : "; alcuni file del puzzle di prima sono rimasti accanto al "
                                                  "loro posto, con il nome che finisce in .vecchio.";
        fail(files_[i].first.string(), "il file non si può scrivere (" + systemErrorText(ec) + ")" + left);
    }
    dropEarlier();
    // The renames survive a power cut.
    std::vector<fs::path> folders;
    // Each folder is flushed once, however many files it received.
    for (const auto& [target, stage] : files_)
        if (std::find(folders.begin(), folders.end(), target.parent_path()) == folders.end())
            folders.push_back(target.parent_path());
    for (const fs::path& folder : folders)
        syncFolder(folder);
    files_.clear();
}
