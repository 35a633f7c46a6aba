/*
 * Builds failing storage inside a forked child, so the test process keeps its own user and mounts.
 * inChild forks, runs the body there, and collects two things: the text the child writes to a
 * pipe, and the child's exit status. Inside a body, becomeOrdinaryUser drops root, mountSmallDisk
 * gives the child a tmpfs of its own, and fillUpDisk writes that disk full. When a step the system
 * does not allow fails, it ends the child through skipInChild, whose reserved status inChild turns
 * into a note starting with kSkippedInChild.
 */
#include "failing_storage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSkipStatus = 77;
// Stays -1 in the parent, so say() writes nothing outside a child.
int gReport = -1;   // the child's pipe to the test

void say(const std::string& text)
{
    if (gReport >= 0 && !text.empty())
        [[maybe_unused]] auto n = ::write(gReport, text.data(), text.size());
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

} // namespace

std::string inChild(const std::function<void()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe to the child";
    // Flushed before the fork so text still buffered in stdio is not written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return "no child process";
    if (pid == 0) {
        ::close(fds[0]);
        gReport = fds[1];
        body();
        // _exit keeps the child from running the exit handlers and destructors it copied from the
        // parent, and it does not flush stdio, so the flush comes first.
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(fds[1]);
    std::string said;
    char buf[512];
    // The parent closed its own write end above, so read returns 0 only once the child has closed
    // its end. EINTR retries the read, and any other error stops it.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;)
        if (n > 0)
            said.append(buf, size_t(n));
        else if (errno != EINTR)
            break;
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // For example, skipInChild("no user") comes back as "skipped: no user".
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipStatus)
        return kSkippedInChild + said;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    // For example, exit status 1 with "x" said gives "the child found failures (status 1): x".
    return "the child " +
           (WIFEXITED(status) ? "found failures (status " + std::to_string(WEXITSTATUS(status)) + ")"
                              : "died of signal " + std::to_string(WTERMSIG(status))) +
           (said.empty() ? "" : ": " + said);
}

void skipInChild(const std::string& why)
{
    say(why);
    std::fflush(nullptr);
    ::_exit(kSkipStatus);
}

void becomeOrdinaryUser(const fs::path& tree)
{
    if (::geteuid() != 0)
        return;
    const passwd* pw = ::getpwnam("nobody");
    if (!pw)
        skipInChild("there is no user nobody");
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    if (::chown(tree.c_str(), uid, gid) != 0)
        skipInChild("cannot give " + tree.string() + " to nobody");
    // lchown changes the links themselves, not what they point at.
    for (const auto& e : fs::recursive_directory_iterator(tree))
        if (::lchown(e.path().c_str(), uid, gid) != 0)
            skipInChild("cannot give " + e.path().string() + " to nobody");
    // Groups first, then group, then user: once setuid gives up root, the other two calls would be
    // refused.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        skipInChild("cannot become nobody");
}

void mountSmallDisk(const fs::path& at, size_t bytes)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // As root this succeeds at once, and the user namespace below is not needed.
    if (::unshare(CLONE_NEWNS) != 0) {
        // An ordinary user may still have a namespace of its own.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            skipInChild(std::string("no mount namespace of the test's own: ") + std::strerror(errno));
        // An unprivileged process must deny setgroups before it may write gid_map. Each map takes
        // the user's own id to itself, one id long.
        writeFile("/proc/self/setgroups", "deny");
        writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    // Private mounts keep the tmpfs from spreading back into the test's own namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        skipInChild(std::string("cannot make the mounts private: ") + std::strerror(errno));
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
        skipInChild(std::string("cannot mount a small disk: ") + std::strerror(errno));
}

void fillUpDisk(const fs::path& filler)
{
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << filler;
    const std::string block(4096, 'x');
    // Blocks, then single bytes, until the disk refuses.
    for (size_t size : {block.size(), size_t(1)})
        while (::write(fd, block.data(), size) == ssize_t(size)) {
        }
    // The last write failed, so errno holds its reason.
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
}
