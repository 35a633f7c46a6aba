#pragma once
// A private D-Bus session bus of the player's, as a desktop session has one:
// dbus-daemon run by the player, whose services are the installed package's
// (its service file, with the program where the test unpacked it), so that a
// call to the game's name starts the installed game the desktop's way.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

class SessionBus {
public:
    // `folder`: the player's, for the bus's socket and configuration.
    // `service`: the installed service file; `program`: the installed game,
    // which the copy of the service file names. `env`: what the bus gives
    // the programs it starts (an empty value unsets a variable).
    SessionBus(const fs::path& folder, const fs::path& service, const fs::path& program, uid_t uid, gid_t gid,
               const std::vector<std::pair<std::string, std::string>>& env, const fs::path& log);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool running() const { return connected_; }
    std::string address() const { return address_; }

    // The desktop opens photos with the game (org.freedesktop.Application.Open),
    // waiting `timeoutMs` for its answer, as a desktop would.
    QDBusMessage open(const std::vector<fs::path>& photos, int timeoutMs);

private:
    std::string address_;
    pid_t daemon_ = -1;
    bool connected_ = false;
    QString name_;
};
