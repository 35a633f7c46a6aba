/*
 * Checks, before Qt starts, whether the process has a display to open its window on.
 * DisplayEnvironment::current gathers the platform list and the display variables. planDisplays
 * turns them into candidates in the order Qt tries them, or into the line for none given.
 * displayProblem stats the default Wayland socket, plans, then probes every candidate each 100 ms
 * until one answers or its patience runs out. windowCannotOpen words the failure that comes after
 * a display answered.
 */
#include "ui/qt/display_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

std::string variable(const char* name)
{
    // An unset variable and an empty one both give "", and the code below treats them alike.
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> split(const std::string& list, char separator)
{
    std::vector<std::string> out;
    // Empty fields are kept: "a;;b" gives "a", "", "b", and "" gives one empty entry, which
    // planDisplays passes over.
    for (size_t from = 0;;) {
        const size_t at = list.find(separator, from);
        out.push_back(list.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

std::string waylandPath(const std::string& name, const std::string& runtime)
{
    // A relative name needs the runtime folder; without it the result is "", which reachWayland
    // never reaches.
    if (!name.empty() && name.front() == '/')
        return name;
    return runtime.empty() ? std::string() : runtime + "/" + name;
}

bool reachX(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    // A connection that exists but carries an error counts as unreached; it is still disconnected
    // so nothing is left open.
    const bool reached = c && xcb_connection_has_error(c) == 0;
    if (c)
        xcb_disconnect(c);
    return reached;
}

bool reachWayland(const std::string& path)
{
    sockaddr_un address{};
    // The address is zeroed, so the path must leave room in sun_path for its terminating zero
    // byte.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int result;
    // A connect interrupted by a signal is tried again; the socket is closed at once, as only
    // whether it answers matters.
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    ::close(fd);
    return result == 0;
}

std::string listed(const std::vector<DisplayCandidate>& candidates)
{
    std::string out;
    for (const DisplayCandidate& c : candidates)
        out += (out.empty() ? "" : ", ") + c.shown;
    return out;
}

} // namespace

DisplayEnvironment DisplayEnvironment::current(int argc, char** argv)
{
    DisplayEnvironment env;
    env.platform = variable("QT_QPA_PLATFORM");
    // The last -platform with a value wins over QT_QPA_PLATFORM; a trailing -platform without one
    // is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            env.platform = argv[i + 1];
    env.display = variable("DISPLAY");
    env.waylandDisplay = variable("WAYLAND_DISPLAY");
    env.waylandSocket = variable("WAYLAND_SOCKET");
    env.runtimeFolder = variable("XDG_RUNTIME_DIR");
    return env;
}

DisplayPlan planDisplays(const DisplayEnvironment& env, bool defaultWaylandExists)
{
    DisplayPlan plan;
    bool x11 = false, wayland = false;
    // Qt's own choice when none is named: Wayland, then X11.
    for (const std::string& entry : split(env.platform.empty() ? "wayland;xcb" : env.platform, ';')) {
        // Options after ':' are dropped, so "xcb:foo" counts as "xcb"; only the first xcb and
        // first wayland entry add candidates.
        const std::string name = entry.substr(0, entry.find(':'));
        if (name == "xcb" && !x11) {
            x11 = true;
            if (!env.display.empty())
                plan.candidates.push_back({DisplayCandidate::X11, "DISPLAY=" + env.display, env.display});
        } else if (name.rfind("wayland", 0) == 0 && !wayland) {
            wayland = true;
            // WAYLAND_SOCKET comes before WAYLAND_DISPLAY; its candidate has no address and is
            // marked connected, so it is never probed.
            if (!env.waylandSocket.empty())
                plan.candidates.push_back({DisplayCandidate::Wayland, "WAYLAND_SOCKET=" + env.waylandSocket, "", true});
            else if (!env.waylandDisplay.empty())
                plan.candidates.push_back({DisplayCandidate::Wayland, "WAYLAND_DISPLAY=" + env.waylandDisplay,
                                           waylandPath(env.waylandDisplay, env.runtimeFolder)});
            else if (defaultWaylandExists)
                plan.candidates.push_back(
                    {DisplayCandidate::Wayland, "wayland-0", waylandPath("wayland-0", env.runtimeFolder)});
        } else if (!name.empty() && name != "xcb" && name.rfind("wayland", 0) != 0) {
            // offscreen, minimal, vnc, a framebuffer...: no display to look for.
            return DisplayPlan{false, {}, ""};
        }
    }
    // With no platform named and no DISPLAY, no Wayland variables and no wayland-0, both flags are
    // set and the line names both variables.
    if (plan.candidates.empty() && (x11 || wayland))
        plan.missing = std::string("puzzle: nessuno schermo su cui aprire la finestra: ") +
                       (x11 && wayland ? "né DISPLAY né WAYLAND_DISPLAY sono impostate."
                        : wayland      ? "WAYLAND_DISPLAY non è impostata."
                                       : "DISPLAY non è impostata.");
    return plan;
}

std::string displayProblem(const DisplayEnvironment& env, std::chrono::milliseconds patience)
{
    struct stat st {};
    const std::string defaultWayland = waylandPath("wayland-0", env.runtimeFolder);
    // With no runtime folder the default path is "" and wayland-0 counts as absent.
    const DisplayPlan plan = planDisplays(env, !defaultWayland.empty() && ::stat(defaultWayland.c_str(), &st) == 0);
    if (!plan.checked)
        return "";
    if (!plan.missing.empty())
        return plan.missing;
    // A platform list of only empty entries names no display and leaves the choice to Qt.
    if (plan.candidates.empty())
        return "";
    const auto end = std::chrono::steady_clock::now() + patience;
    // The candidates are always tried at least once, even with zero patience.
    for (;;) {
        for (const DisplayCandidate& c : plan.candidates)
            if (c.connected || (c.kind == DisplayCandidate::X11 ? reachX(c.address) : reachWayland(c.address)))
                return "";
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One candidate gets the singular line, several the plural, each listing the candidates' shown
    // names.
    return plan.candidates.size() == 1
               ? "puzzle: lo schermo non risponde (" + listed(plan.candidates) + "): la finestra non si può aprire."
               : "puzzle: gli schermi non rispondono (" + listed(plan.candidates) +
                     "): la finestra non si può aprire.";
}

std::string windowCannotOpen(const DisplayEnvironment& env)
{
    std::string given;
    // WAYLAND_SOCKET is not listed here, only the two display variables that are set.
    for (const auto& [name, value] : {std::pair{"DISPLAY", env.display}, std::pair{"WAYLAND_DISPLAY", env.waylandDisplay}})
        if (!value.empty())
            given += (given.empty() ? "" : ", ") + std::string(name) + "=" + value;
    return "puzzle: la finestra non si può aprire: il sistema grafico non l'ha accettata" +
           (given.empty() ? std::string(".") : " (" + given + ").");
}
