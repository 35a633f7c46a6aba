#pragma once
// Weston, the Wayland reference compositor from Debian, started for a test:
// headless (an output in memory, no input at all) or nested in an X server
// (its output a window there, its seat fed by that server's pointer and
// keyboard, so XTest events reach Wayland clients as a player's would). It
// runs as the player, so the player's programs may connect to its socket.
#include <QImage>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

class Weston {
public:
    enum class Backend { Headless, NestedInX };
    // desktop-shell: Weston's desktop, which places a new window at random
    // where it fits as first mapped. kiosk-shell: each window centred (a
    // window of fixed size) or filling the output (the game's), so a test
    // knows where it is.
    enum class Shell { Desktop, Kiosk };

    // Starts weston in `folder` (made by the caller, owned by `uid`); for
    // NestedInX, on the X display `xDisplay`. Throws std::runtime_error when
    // its socket does not come up.
    Weston(Backend backend, const fs::path& folder, uid_t uid, gid_t gid, const std::string& xDisplay = "",
           Shell shell = Shell::Desktop);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    // The output: 1920 x 1200 headless (desktop-shell places a window with
    // no pointer to go by up to 410 pixels from the top left corner, and the
    // game's window must fit); nested, 1600 x 1000 with desktop-shell and
    // 1194 x 760 with kiosk-shell, which fills the output with the game's
    // window: as wide as the design client area and higher than it with its
    // menu bar, so the game draws its board at exactly the design scale.
    QSize size() const { return size_; }
    // WAYLAND_DISPLAY for a client: the socket's full path.
    std::string socket() const { return (runtime_ / "wayland-test").string(); }
    fs::path runtime() const { return runtime_; }
    // The whole output through weston-screenshooter (null when it failed).
    QImage screenshot();
    std::string log() const;
    // Weston goes away at once, as a crashed compositor does.
    void die();

private:
    fs::path folder_, runtime_;
    uid_t uid_;
    gid_t gid_;
    QSize size_;
    pid_t pid_ = -1;
    int shots_ = 0;
};
