#include "common/puzzle_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/errors.h"

std::string descriptionName(int number)
{
    return "PICTURE_" + std::to_string(number) + ".txt";
}

std::string bundleName(int number)
{
    return "PICTURE_" + std::to_string(number) + ".gif";
}

std::string solutionName(int number)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "soluzione_%03d.txt", number);
    return buf;
}

std::string defaultOutlineName(int number)
{
    return "maschera_" + std::to_string(number) + ".gif";
}

namespace {

// The key without its ".txt", in whatever case it is written.
std::string stemOf(const std::string& key)
{
    const size_t n = key.size();
    if (n > 4 && key[n - 4] == '.' && (key[n - 3] | 0x20) == 't' && (key[n - 2] | 0x20) == 'x' && (key[n - 1] | 0x20) == 't')
        return key.substr(0, n - 4);
    return key;
}

}   // namespace

std::string sharpPictureFileName(const std::string& key)
{
    return stemOf(key) + ".hd.jpg";
}

std::string sharpCutFileName(const std::string& key)
{
    return stemOf(key) + ".hd.cut";
}

std::vector<std::string> descriptionLines(const Description& d)
{
    char head[16];
    std::snprintf(head, sizeof head, "%03zu ", d.pieceBytes.size());
    std::vector<std::string> lines{head + d.title, d.outline, std::to_string(d.previewBytes)};
    for (size_t bytes : d.pieceBytes)
        lines.push_back(std::to_string(bytes));
    return lines;
}

std::vector<std::string> solutionLines(const std::vector<SolutionEntry>& entries)
{
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const SolutionEntry& e : entries)
        lines.push_back(std::to_string(e.x) + ";" + std::to_string(e.y));
    return lines;
}

void writeFileAtomic(const std::filesystem::path& path, std::string_view bytes)
{
    const std::string target = path.string();
    const std::string temp = target + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(target, "il file non si può scrivere (" + systemErrorText(errno) + ").");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const std::string why = systemErrorText(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            fail(target, "il file non si può scrivere (" + why + ").");
        }
        done += size_t(n);
    }
    // A full disk may show only here; the descriptor is closed either way.
    int error = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(target, "il file non si può scrivere (" + systemErrorText(error) + ").");
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = systemErrorText(errno);
        ::unlink(temp.c_str());
        fail(target, "il file non si può sostituire (" + why + ").");
    }
    // Make the rename itself durable.
    const std::string dir = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
