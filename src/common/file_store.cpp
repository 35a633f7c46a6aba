#include "common/file_store.h"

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
    const std::string stem = name.substr(0, name.size() - kTemporaryEnd.size());
    const size_t dash = stem.rfind('-');
    const size_t dot = dash == std::string::npos ? std::string::npos : stem.rfind('.', dash);
    if (dot == std::string::npos || dot + 1 >= dash || dash + 1 >= stem.size())
        return -1;
    const std::string pid = stem.substr(dot + 1, dash - dot - 1), count = stem.substr(dash + 1);
    if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos ||
        count.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(pid);
}

} // namespace

fs::path temporaryBeside(const fs::path& target)
{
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
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(target.string(), "il file non si può scrivere (" + systemErrorText(errno) + ").");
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
        if (pid <= 0 || !it->is_regular_file(kind))
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}

FolderLock::FolderLock(const fs::path& folder) : path_(folder / ".nuovo-puzzle.lock")
{
    for (;;) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            fail(folder.string(), "non si può scrivere nella cartella dati (" + systemErrorText(errno) + ").");
        int locked;
        do
            locked = ::flock(fd_, LOCK_EX);
        while (locked != 0 && errno == EINTR);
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

FolderLock::~FolderLock()
{
    ::unlink(path_.c_str());
    ::close(fd_);
}
