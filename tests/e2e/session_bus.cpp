/*
 * Sets up a private session bus in `folder` and connects the test to it. The constructor copies
 * the service file with its Exec line pointed at `program`, writes a bus configuration that
 * listens on a socket in the folder, and starts dbus-daemon as `uid`/`gid`. It then waits for that
 * socket and opens a named Qt connection. Any step that fails returns early and leaves running()
 * false. open() sends org.freedesktop.Application.Open through that connection, which makes the
 * bus start the service, and the destructor disconnects and stops the daemon.
 */
#include "session_bus.h"

#include <QUrl>
#include <QVariantMap>
#include <csignal>

#include "game_session.h"

namespace {

// The bus's name for this connection of the test's (one per bus).
int gBuses = 0;

} // namespace

SessionBus::SessionBus(const fs::path& folder, const fs::path& service, const fs::path& program, uid_t uid,
                       gid_t gid, const std::vector<std::pair<std::string, std::string>>& env, const fs::path& log)
{
    const fs::path services = folder / "services";
    fs::create_directories(services);
    // The daemon runs as the player and must read this folder; if chown fails, nothing is started
    // and running() stays false.
    if (uid != 0 && ::chown(services.c_str(), uid, gid) != 0)
        return;
    std::string text = readFile(service);
    const std::string installed = "Exec=/usr/bin/puzzle";
    // Only the first Exec line is redirected; a file without it is copied unchanged.
    if (const size_t at = text.find(installed); at != std::string::npos)
        text.replace(at, installed.size(), "Exec=" + program.string());
    writeFile(services / service.filename(), text);
    address_ = "unix:path=" + (folder / "socket").string();
    writeFile(folder / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>" + address_ + "</listen><auth>EXTERNAL</auth>"
              "<servicedir>" + services.string() + "</servicedir>"
              "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n");
    std::vector<std::pair<std::string, std::string>> all = env;
    // Programs the bus activates get this bus's address, so the game reaches the same bus.
    all.emplace_back("DBUS_SESSION_BUS_ADDRESS", address_);
    daemon_ = spawnAs({"dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork", "--nopidfile"},
                      uid, gid, all, folder, log);
    // The socket appearing is taken as the daemon being ready; after 10s connected_ stays false,
    // though the destructor still stops the daemon.
    if (!waitFor([&] { return fs::exists(folder / "socket"); }, 10s))
        return;
    // Qt reuses a connection that already has the same name, so each bus gets its own:
    // player-bus-1, player-bus-2 and so on.
    name_ = QStringLiteral("player-bus-%1").arg(++gBuses);
    connected_ = QDBusConnection::connectToBus(QString::fromStdString(address_), name_).isConnected();
}

SessionBus::~SessionBus()
{
    // name_ is empty when the constructor gave up before connecting.
    if (!name_.isEmpty())
        QDBusConnection::disconnectFromBus(name_);
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        waitChild(daemon_, 5000);
    }
}

QDBusMessage SessionBus::open(const std::vector<fs::path>& photos, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall("it.puzzlegioco.Puzzle", "/it/puzzlegioco/Puzzle",
                                                       "org.freedesktop.Application", "Open");
    QStringList uris;
    for (const fs::path& p : photos)
        uris << QUrl::fromLocalFile(QString::fromStdString(p.string())).toString();
    // Open takes a URI list and a platform-data dictionary, left empty here.
    call << uris << QVariantMap{};
    return QDBusConnection(name_).call(call, QDBus::Block, timeoutMs);
}
