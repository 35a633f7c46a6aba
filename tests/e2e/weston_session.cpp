/*
 * Starts Weston as a child process running as the given user, inside a private folder that holds
 * its runtime directory, its log and a folder for screenshots. The constructor returns only once
 * the socket exists and the log names the chosen shell. The output size is fixed at construction
 * from the backend and shell. screenshot runs weston-screenshooter against the same socket and
 * reads back the picture it writes. The destructor stops a running compositor with SIGTERM and
 * then SIGKILL; die kills it at once and clears pid_, so the destructor then does nothing.
 */
#include "weston_session.h"

#include <QDir>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "game_session.h"   // spawnAs, waitChild

// Headless always gets 1920 x 1200, whatever the shell; only a nested output depends on the shell,
// 1194 x 760 for kiosk and 1600 x 1000 for desktop.
Weston::Weston(Backend backend, const fs::path& folder, uid_t uid, gid_t gid, const std::string& xDisplay,
               Shell shell)
    : folder_(folder), runtime_(folder / "run"), uid_(uid), gid_(gid),
      size_(backend == Backend::Headless ? QSize(1920, 1200)
            : shell == Shell::Kiosk        ? QSize(1194, 760)
                                           : QSize(1600, 1000))
{
    // Both folders get owner-only permissions, replacing any bits already set, and pass to the
    // player's uid unless that is root, because weston runs as that uid and must create its socket
    // and pictures in them.
    for (const fs::path& sub : {runtime_, folder_ / "shots"}) {
        fs::create_directories(sub);
        fs::permissions(sub, fs::perms::owner_all, fs::perm_options::replace);
        if (uid != 0 && chown(sub.c_str(), uid, gid) != 0)
            throw std::runtime_error("chown of " + sub.string() + " failed");
    }
    std::vector<std::string> args = {"weston", "--socket=wayland-test", "--no-config", "--idle-time=0",
                                     // --debug: weston-screenshooter may take pictures
                                     "--debug", "--log=" + (folder_ / "weston.log").string(),
                                     "--width=" + std::to_string(size_.width()),
                                     "--height=" + std::to_string(size_.height()),
                                     "--use-pixman"};
    args.push_back(backend == Backend::Headless ? "--backend=headless-backend.so" : "--backend=x11-backend.so");
    args.push_back(shell == Shell::Desktop ? "--shell=desktop-shell.so" : "--shell=kiosk-shell.so");
    // WAYLAND_DISPLAY and WAYLAND_SOCKET are set empty so nothing from the test's own environment
    // reaches weston; DISPLAY is given a value only for NestedInX.
    pid_ = spawnAs(args, uid, gid,
                   {{"XDG_RUNTIME_DIR", runtime_.string()},
                    {"HOME", folder_.string()},
                    {"WAYLAND_DISPLAY", ""},
                    {"WAYLAND_SOCKET", ""},
                    {"DISPLAY", backend == Backend::NestedInX ? xDisplay : ""}},
                   folder_, folder_ / "weston.out");
    // Up once its shell is there to place windows (the socket comes first).
    const std::string ready = shell == Shell::Desktop ? "weston-desktop-shell" : "kiosk-shell.so";
    // Polls every 50 ms for up to 20 s; each round rereads the whole log through log().
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        // WNOHANG reaps an exited child without blocking; the log then goes into the error.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("weston ended at once:\n" + log());
        }
        if (fs::exists(socket()) && log().find(ready) != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("weston did not come up:\n" + log());
}

// A negative result from waitChild after SIGTERM leads to SIGKILL.
Weston::~Weston()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (waitChild(pid_, 5000) < 0)
            kill(pid_, SIGKILL);
    }
}

void Weston::die()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitChild(pid_, 5000);
        pid_ = -1;
    }
}

// A missing log file yields an empty string.
std::string Weston::log() const
{
    std::ifstream in(folder_ / "weston.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QImage Weston::screenshot()
{
    // weston-screenshooter writes wayland-screenshot-<time>.png into its
    // working folder: one folder per picture, so the newest is never in doubt.
    const fs::path shots = folder_ / "shots" / std::to_string(++shots_);
    fs::create_directories(shots);
    // A failed chown, like a nonzero result from waitChild, gives a null QImage.
    if (uid_ != 0 && chown(shots.c_str(), uid_, gid_) != 0)
        return {};
    const pid_t pid = spawnAs({"weston-screenshooter"}, uid_, gid_,
                              {{"XDG_RUNTIME_DIR", runtime_.string()}, {"WAYLAND_DISPLAY", socket()}}, shots,
                              folder_ / "screenshooter.log");
    if (waitChild(pid, 15000) != 0)
        return {};
    // With no PNG the image stays null; with several, the last one iterated wins.
    QImage shot;
    for (const auto& e : fs::directory_iterator(shots))
        if (e.path().extension() == ".png")
            shot = QImage(QString::fromStdString(e.path().string())).convertToFormat(QImage::Format_RGB32);
    // The folder goes right after reading, so the picture lives only in the returned image.
    fs::remove_all(shots);
    return shot;
}
