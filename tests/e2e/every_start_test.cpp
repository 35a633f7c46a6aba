// Every start of the installed game answers the player: beside a game that
// is stopped or whose event loop is held, with the Italian word within
// moments (and the game never opens that photo later); beside a game whose
// window another program destroyed (that game has ended, its layout kept);
// wherever the runtime folder cannot be used; whatever connects to the
// game's socket; without a display, or from a folder that is gone. Each
// case prints the time its start took to answer.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <X11/Xlib.h>
#include <csignal>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "installed.h"
#include "session_bus.h"

namespace {

const char* const kPhotoDialog = "Gioca con la tua foto";
const std::string kNoAnswer = "Il puzzle è già aperto, ma non risponde. Chiudilo e riprova.";

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The main thread of a process held still from a helper process of its own
// (ptrace stops that thread alone): the game's event loop takes nothing,
// while its other threads run on, as in a game busy for long.
class HeldMainThread {
public:
    explicit HeldMainThread(pid_t pid)
    {
        int toHelper[2], fromHelper[2];
        if (::pipe(toHelper) != 0 || ::pipe(fromHelper) != 0)
            return;
        helper_ = ::fork();
        if (helper_ == 0) {
            ::close(toHelper[1]);
            ::close(fromHelper[0]);
            int st = 0;
            const bool held = ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0
                              && ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0
                              && ::waitpid(pid, &st, __WALL) == pid;
            const char word = held ? 'h' : 'x';
            [[maybe_unused]] ssize_t n = ::write(fromHelper[1], &word, 1);
            char release;
            n = ::read(toHelper[0], &release, 1);
            ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            ::_exit(0);
        }
        ::close(toHelper[0]);
        ::close(fromHelper[1]);
        release_ = toHelper[1];
        char word = 0;
        held_ = ::read(fromHelper[0], &word, 1) == 1 && word == 'h';
        ::close(fromHelper[0]);
    }
    ~HeldMainThread() { release(); }
    bool held() const { return held_; }
    void release()
    {
        if (release_ < 0)
            return;
        ::close(std::exchange(release_, -1));   // the helper lets go, and ends
        waitChild(helper_, 10000);
    }

private:
    pid_t helper_ = -1;
    int release_ = -1;
    bool held_ = false;
};

class EveryStart : public Installed {
protected:
    void SetUp() override
    {
        Installed::SetUp();
        runtime_ = playerFolder("run");
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    }

    // A start of the player's, sharing `runtime` (the player's runtime
    // folder; "" leaves XDG_RUNTIME_DIR unset).
    InstalledRun player(std::optional<fs::path> runtime = {})
    {
        InstalledRun r = run();
        const fs::path folder = runtime.value_or(runtime_);
        if (folder.empty())
            r.env.emplace_back("XDG_RUNTIME_DIR", "");
        else
            r.runtime = folder;
        return r;
    }
    fs::path program() const { return root_ / "usr/bin/puzzle"; }
    fs::path service() const { return root_ / "usr/share/dbus-1/services/it.puzzlegioco.Puzzle.service"; }

    // A photo of the player's, in the home.
    fs::path photo(const std::string& name, const std::string& asset = "ladybird.jpg")
    {
        const fs::path p = home_ / name;
        fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos" / asset, p, fs::copy_options::overwrite_existing);
        if (uid_ != 0 && chown(p.c_str(), uid_, gid_) != 0)
            ADD_FAILURE() << "chown " << p;
        return p;
    }

    // A window of `pid` with this title (id 0 when none came in time).
    XServer::TopWindow windowOf(pid_t pid, const std::string& title, std::chrono::milliseconds timeout)
    {
        XServer::TopWindow found;
        waitFor(
            [&] {
                for (const auto& w : gX->topWindows())
                    if (w.viewable && w.pid == pid && w.name == title)
                        found = w;
                return found.id != 0;
            },
            timeout);
        return found;
    }
    // Any photo dialog on the screen.
    bool photoDialogShown(std::chrono::milliseconds within)
    {
        return waitFor(
            [&] {
                for (const auto& w : gX->topWindows())
                    if (w.viewable && w.name == kPhotoDialog)
                        return true;
                return false;
            },
            within);
    }
    void closeDialog(const XServer::TopWindow& dialog)
    {
        gX->focus(dialog.id);
        gX->key("Escape");
        EXPECT_TRUE(waitFor([&] { return !photoDialogShown(0ms); }, 5s)) << "the dialog did not close";
    }

    // The player's session bus, the game's service the package's.
    std::unique_ptr<SessionBus> sessionBus(std::optional<fs::path> runtime = {})
    {
        const fs::path folder = playerFolder("bus");
        const fs::path run = runtime.value_or(runtime_);
        return std::make_unique<SessionBus>(folder, service(), program(), uid_, gid_,
                                            std::vector<std::pair<std::string, std::string>>{
                                                {"DISPLAY", gX->displayName()},
                                                {"QT_QPA_PLATFORM", "xcb"},
                                                {"HOME", home_.string()},
                                                {"XDG_DATA_HOME", ""},
                                                {"XDG_RUNTIME_DIR", run.string()},
                                                {"PULSE_SERVER", "unix:" + (folder / "no-sound-server").string()}},
                                            artifactFolder() / (name_ + "-bus.log"));
    }
    // The one game the desktop started through the bus with a first photo
    // (whose dialog the player turns down); 0 when none came.
    pid_t startThroughTheBus(SessionBus& bus)
    {
        const QDBusMessage reply = bus.open({photo("Coccinella.jpg")}, 60000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (!waitFor([&] { return processesOf(program()).size() == 1; }, 30s))
            return 0;
        const pid_t game = processesOf(program()).front();
        const XServer::TopWindow dialog = windowOf(game, kPhotoDialog, 40s);
        EXPECT_NE(dialog.id, 0u) << "no photo dialog after Open";
        if (dialog.id)
            closeDialog(dialog);
        return game;
    }

    std::string logOf(const std::string& session) { return readFile(artifactFolder() / (session + ".log")); }

    // The game's state folder, where its lock names its socket.
    fs::path stateFolder() const { return home_ / ".local/state" / kPackage; }
    fs::path socketOfTheGame()
    {
        for (const auto& e : fs::directory_iterator(stateFolder()))
            if (e.path().extension() == ".lock")
                return readFile(e.path());
        return {};
    }

    fs::path runtime_;
};

// A start beside a game that cannot answer now, whether the whole game is
// stopped (kill -STOP) or only its event loop is held: the start says so in
// Italian within moments (the old wait was 30 s), the desktop's call over
// D-Bus gets the word or its own time runs out, and when the game answers
// again it never opens the photo whose start gave up. Then a start is
// handed over as ever.
TEST_F(EveryStart, BesideAGameThatCannotAnswerTheStartSaysSoAndThePhotoNeverOpensLater)
{
    enum class Hold { Stopped, LoopHeld };
    enum class Way { Program, Desktop };
    struct Case {
        const char* name;
        Hold hold;
        Way way;
    };
    const Case cases[] = {
        {"a stopped game, a start of the program", Hold::Stopped, Way::Program},
        {"a game whose loop is held, a start of the program", Hold::LoopHeld, Way::Program},
        {"a stopped game, the desktop over D-Bus", Hold::Stopped, Way::Desktop},
        {"a game whose loop is held, the desktop over D-Bus", Hold::LoopHeld, Way::Desktop},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home_ = playerFolder("giocatore" + std::to_string(++round));
        std::unique_ptr<SessionBus> bus;
        std::unique_ptr<GameSession> session;
        pid_t game = 0;
        if (c.way == Way::Desktop) {
            bus = sessionBus();
            ASSERT_TRUE(bus->running()) << "no private session bus";
            game = startThroughTheBus(*bus);
        } else {
            session = std::make_unique<GameSession>(*gX, name_ + "-game" + std::to_string(round), player());
            startAndWait(*session);
            game = session->pid();
        }
        ASSERT_GT(game, 0) << "no game";
        struct Kill {
            pid_t pid;
            ~Kill()
            {
                ::kill(pid, SIGCONT);
                ::kill(pid, SIGKILL);
            }
        } killGame{game};

        std::optional<HeldMainThread> held;
        if (c.hold == Hold::Stopped)
            ASSERT_EQ(::kill(game, SIGSTOP), 0);
        else {
            held.emplace(game);
            if (!held->held()) {
                // An ordinary user under Yama's ptrace rules may not: as root (the CI) it runs.
                std::printf("%s: LEFT OUT, the system does not let the test hold a thread (ptrace)\n", c.name);
                continue;
            }
        }

        const fs::path foto = photo("Prato.jpg", "garden.jpg");
        const auto started = Clock::now();
        double answeredMs = 0;
        if (c.way == Way::Program) {
            GameSession second(*gX, name_ + "-second" + std::to_string(round), player());
            second.start({foto.string()});
            const XServer::TopWindow box = second.waitForMessageBox();
            answeredMs = msSince(started);
            ASSERT_NE(box.id, 0u) << "no word from the start; it " << (second.running() ? "still runs" : "ended");
            EXPECT_LT(answeredMs, 10000) << "the start waited for the game";
            second.save(gX->grab(box.rect), name_ + "-" + std::to_string(round) + "-message");
            EXPECT_EQ(second.acknowledge(box), std::optional<int>(1));
            EXPECT_NE(logOf(name_ + "-second" + std::to_string(round)).find("puzzle: " + kNoAnswer), std::string::npos)
                << "no Italian line on standard error";
        } else {
            // A desktop waits a few seconds for its call (GLib's own wait is 25 s).
            const QDBusMessage reply = bus->open({foto}, 5000);
            answeredMs = msSince(started);
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            if (c.hold == Hold::LoopHeld) {
                // The game's own word, which the desktop may show.
                EXPECT_EQ(reply.errorMessage().toStdString(), kNoAnswer);
                EXPECT_LT(answeredMs, 4500) << "the desktop's own time ran out first";
            }
        }
        std::printf("%s: answered after %.0f ms\n", c.name, answeredMs);

        // The game answers again: the photo whose start gave up never opens.
        if (held)
            held->release();
        else
            ::kill(game, SIGCONT);
        EXPECT_FALSE(photoDialogShown(4s)) << "the game opened the photo its start had given up";
        EXPECT_EQ(processesOf(program()), std::vector<pid_t>{game}) << "not one game";

        // And takes the next one.
        const fs::path next = photo("Tazze.jpg", "colorful-cups.jpg");
        if (c.way == Way::Program) {
            GameSession third(*gX, name_ + "-third" + std::to_string(round), player());
            third.start({next.string()});
            EXPECT_EQ(third.waitExit(30s), std::optional<int>(0));
        } else {
            const QDBusMessage reply = bus->open({next}, 30000);
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        }
        EXPECT_NE(windowOf(game, kPhotoDialog, 20s).id, 0u) << "the game took no photo after it answered again";
    }
}

// Another program destroys the game's window (`xdotool windowclose`), or
// ends the game's connection to the X server (`xkill`): the game ends, its
// moved pieces saved as at the end of a desktop session, and a later start
// is a game of its own instead of handing its photo to a game nobody sees.
TEST_F(EveryStart, AGameWhoseWindowIsDestroyedEndsAndKeepsItsLayout)
{
    struct Case {
        const char* name;
        bool killClient;   // XKillClient rather than XDestroyWindow
        int status;        // Qt ends a game whose connection broke with 1
    };
    const Case cases[] = {
        {"its window destroyed", false, 0},
        {"its connection to the X server killed", true, 1},
    };
    const PuzzleFiles first = PuzzleFiles::read(shipped(), "PICTURE_1.txt");
    const std::vector<QPoint> grid = gridLayout(first);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home_ = playerFolder("giocatore" + std::to_string(++round));
        const fs::path data = run().dataFolder;
        fs::create_directories(data);
        writeFile(data / "num_schema.txt", SavedLayout{"PICTURE_1.txt", "SI", grid}.text());
        for (fs::path p = data / "num_schema.txt"; p != home_; p = p.parent_path())
            if (uid_ != 0) {
                ASSERT_EQ(chown(p.c_str(), uid_, gid_), 0) << p;
            }

        GameSession game(*gX, name_ + "-game" + std::to_string(round), player());
        startAndWait(game);
        const QPoint grab = grabPoint(first.pieces[0]);
        const QPoint to(640, 300);   // on the board, far from the piece's own place
        game.drag(grid[0] + grab, to + grab);
        ASSERT_GT(matchPicture(game.settledCanvas(), first.pieces[0], to).share(), 0.9) << "the piece did not move";

        const Window window = game.mainWindow().id;
        const auto destroyed = Clock::now();
        if (c.killClient)
            XKillClient(gX->dpy(), window);
        else
            XDestroyWindow(gX->dpy(), window);
        XSync(gX->dpy(), False);
        const std::optional<int> status = game.waitExit(20s);
        std::printf("%s: the game ended %.0f ms later\n", c.name, msSince(destroyed));
        ASSERT_TRUE(status.has_value()) << "the game runs on without a window";
        EXPECT_EQ(*status, c.status);
        const SavedLayout saved = SavedLayout::parse(readFile(game.layoutFile()));
        ASSERT_EQ(saved.pos.size(), grid.size());
        EXPECT_EQ(saved.pos[0], to) << "the moved piece was not saved";
        EXPECT_TRUE(std::equal(grid.begin() + 1, grid.end(), saved.pos.begin() + 1));

        // The next start plays, with its photo.
        GameSession next(*gX, name_ + "-next" + std::to_string(round), player());
        next.start({photo("Prato.jpg", "garden.jpg").string()});
        EXPECT_NE(windowOf(next.pid(), kPhotoDialog, 40s).id, 0u) << "the next start did not play";
    }
}

// One game per player where the runtime folder cannot hold the game's
// socket: another account made it first, its path is too long for a socket
// name, there is none. A second start hands its photo over; the desktop's
// activation over D-Bus finds the game's name there too.
TEST_F(EveryStart, OneGameWhereverTheRuntimeFolderCannotBeUsed)
{
    struct Case {
        const char* name;
        fs::path runtime;   // "" for none
        bool throughTheBus;
    };
    std::vector<Case> cases;
    if (uid_ != 0) {
        // Made by another account (here the test's own, root) before the
        // player: the player may not even look inside.
        const fs::path others = homeParent_ / "runtime-giocatore";
        fs::create_directories(others);
        fs::permissions(others, fs::perms::owner_all, fs::perm_options::replace);
        cases.push_back({"another account's runtime folder", others, false});
    }
    cases.push_back({"a runtime folder too long for a socket's name", playerFolder(std::string(110, 'r')), false});
    cases.push_back({"no runtime folder", "", false});
    cases.push_back({"no runtime folder, the desktop over D-Bus", "", true});

    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home_ = playerFolder("giocatore" + std::to_string(++round));
        std::unique_ptr<SessionBus> bus;
        std::unique_ptr<GameSession> session;
        pid_t game = 0;
        if (c.throughTheBus) {
            bus = sessionBus(c.runtime);
            ASSERT_TRUE(bus->running());
            game = startThroughTheBus(*bus);
        } else {
            session = std::make_unique<GameSession>(*gX, name_ + "-game" + std::to_string(round), player(c.runtime));
            startAndWait(*session);
            game = session->pid();
        }
        ASSERT_GT(game, 0) << "no game";
        struct Kill {
            pid_t pid;
            ~Kill() { ::kill(pid, SIGKILL); }
        } killGame{game};

        GameSession second(*gX, name_ + "-second" + std::to_string(round), player(c.runtime));
        const auto started = Clock::now();
        second.start({photo("Prato.jpg", "garden.jpg").string()});
        const std::optional<int> status = second.waitExit(30s);
        std::printf("%s: the second start handed its photo over after %.0f ms\n", c.name, msSince(started));
        ASSERT_EQ(status, std::optional<int>(0)) << "the second start did not hand over";
        EXPECT_NE(windowOf(game, kPhotoDialog, 20s).id, 0u) << "no photo dialog in the running game";
        EXPECT_EQ(processesOf(program()), std::vector<pid_t>{game}) << "not one game";
        // Without a runtime folder neither the game (with its waiting
        // program) nor a start complains of it.
        if (c.runtime.empty()) {
            for (const std::string& s : {name_ + "-game" + std::to_string(round), name_ + "-second" + std::to_string(round)})
                if (!c.throughTheBus || s.find("-second") != std::string::npos) {
                    EXPECT_EQ(logOf(s).find("XDG_RUNTIME_DIR"), std::string::npos) << s << ":\n" << logOf(s);
                }
        }
    }
}

// Whatever connects to the game's socket (here a program of the player's)
// is answered and let go: a half message at the end of the game's time; a
// flood of connections that send nothing holds a handful of the game's
// descriptors, the oldest let go as new ones come; and a start hands over
// meanwhile.
TEST_F(EveryStart, NothingThatConnectsToTheGameHoldsIt)
{
    GameSession game(*gX, name_ + "-game", player());
    startAndWait(game);
    game.waitForWaitingProgram();
    const fs::path socket = socketOfTheGame();
    ASSERT_FALSE(socket.empty()) << "no lock naming the game's socket in " << stateFolder();
    // The connections the game holds: its ends of them bear its socket's
    // name (the system's table of local sockets; 03: connected).
    auto held = [&] {
        std::ifstream table("/proc/net/unix");
        std::string line;
        long n = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string num, refs, protocol, flags, type, state, inode, name;
            if ((fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name) && name == socket.string()
                && state == "03")
                ++n;
        }
        return n;
    };

    // The player's program: a half message, and what the game answered and
    // when; then many connections that send nothing, held open until the
    // test is done with them.
    int report[2], done[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(done), 0);
    constexpr int kFlood = 300;
    // Made before the fork: the child allocates nothing.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    const pid_t peer = ::fork();
    if (peer == 0) {
        ::close(report[0]);
        ::close(done[1]);
        if (uid_ != 0 && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0))
            ::_exit(125);
        auto connectOne = [&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
        };
        const int half = connectOne();
        const char length[2] = {0, 0};   // half of a request's length
        ::send(half, length, 2, MSG_NOSIGNAL);
        timespec sent{}, now{};
        ::clock_gettime(CLOCK_MONOTONIC, &sent);
        char answer[16] = {};
        size_t got = 0;
        const char* end = "<open>";
        for (;;) {
            pollfd p{half, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                break;
            char ch;
            if (::recv(half, &ch, 1, 0) <= 0) {
                end = "<end>";
                break;
            }
            if (got + 1 < sizeof answer)
                answer[got++] = ch;
        }
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        char line[64];
        const long ms = (now.tv_sec - sent.tv_sec) * 1000 + (now.tv_nsec - sent.tv_nsec) / 1000000;
        const int size = std::snprintf(line, sizeof line, "%s%s %ld\n", answer, end, ms);
        [[maybe_unused]] ssize_t n = ::write(report[1], line, size_t(size));
        static int flood[kFlood];
        for (int& fd : flood)
            fd = connectOne();
        n = ::write(report[1], "open\n", 5);
        char byte;
        n = ::read(done[0], &byte, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(done[0]);
    auto readLine = [&] {
        std::string line;
        char ch;
        while (::read(report[0], &ch, 1) == 1 && ch != '\n')
            line += ch;
        return line;
    };
    const std::string answer = readLine();
    std::printf("a half message: answered and let go (answer, ms): %s\n", answer.c_str());
    EXPECT_EQ(answer.substr(0, answer.find(' ')), "t<end>") << "the half message was not answered and let go";

    ASSERT_EQ(readLine(), "open");
    pause(500ms);   // the game accepts them
    std::printf("%d connections that send nothing: the game holds %ld of them\n", kFlood, held());
    EXPECT_LE(held(), 8);
    EXPECT_GT(held(), 0) << "the game's connections are not where the test looks";

    GameSession second(*gX, name_ + "-second", player());
    const auto started = Clock::now();
    second.start({photo("Prato.jpg", "garden.jpg").string()});
    EXPECT_EQ(second.waitExit(30s), std::optional<int>(0));
    std::printf("a start beside them handed its photo over after %.0f ms\n", msSince(started));
    EXPECT_NE(windowOf(game.pid(), kPhotoDialog, 20s).id, 0u) << "no photo dialog in the running game";
    ::close(done[1]);
    ::close(report[0]);
    waitChild(peer, 10000);
}

// A start with nothing to open its window on ends with the game's own
// Italian line and status 1 (Qt would abort, in English, with 134): no
// display given at all, or one that does not answer (tried again for a
// moment first).
TEST_F(EveryStart, WithoutADisplayTheStartSaysWhatIsMissing)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        std::string line;
    };
    // A display number nobody serves.
    int unused = 90;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused)))
        ++unused;
    const std::string none = ":" + std::to_string(unused);
    const Case cases[] = {
        {"no display at all",
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
         "puzzle: nessuno schermo su cui aprire la finestra: né DISPLAY né WAYLAND_DISPLAY sono impostate."},
        {"an X display nobody serves",
         {{"DISPLAY", none}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
         "puzzle: lo schermo non risponde (DISPLAY=" + none + "): la finestra non si può aprire."},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledRun r = player();
        r.env.insert(r.env.end(), c.env.begin(), c.env.end());
        const std::string session = name_ + "-" + std::to_string(++round);
        GameSession start(*gX, session, r);
        const auto started = Clock::now();
        start.start({photo("Prato.jpg", "garden.jpg").string()});
        const std::optional<int> status = start.waitExit(30s);
        std::printf("%s: ended after %.0f ms\n", c.name, msSince(started));
        EXPECT_EQ(status, std::optional<int>(1));
        const std::string log = logOf(session);
        EXPECT_NE(log.find(c.line + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Reinstalling"), std::string::npos) << log;
    }
}

// A start beside the running game whatever it was given: a relative photo
// name from a folder that no longer exists, ten thousand photo names (a
// request over 1 MiB). Each hands over, and the running game tells the
// player it cannot take that (a message, never the photo dialog).
TEST_F(EveryStart, AStartBesideTheGameHandsOverWhateverItWasGiven)
{
    GameSession game(*gX, name_ + "-game", player());
    startAndWait(game);

    // Over 1 MiB of names, as ten thousand photos of a folder make.
    std::vector<std::string> many;
    size_t bytes = 0;
    for (int k = 0; many.size() < 10000 || bytes <= (1u << 20); ++k) {
        many.push_back((home_ / "Immagini" / "Vacanze al mare" / ("foto della vacanza, numero " + std::to_string(k) + ".jpg"))
                           .string());
        bytes += many.back().size();
    }
    const fs::path gone = home_ / "cartella che sparisce";
    fs::create_directories(gone);
    if (uid_ != 0) {
        ASSERT_EQ(chown(gone.c_str(), uid_, gid_), 0);
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool fromAFolderThatIsGone;
    };
    const Case cases[] = {
        {"a relative name from a folder that is gone", {"foto.jpg"}, true},
        {"ten thousand photo names", many, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string session = name_ + "-" + std::to_string(++round);
        const auto started = Clock::now();
        int status = -1;
        if (c.fromAFolderThatIsGone) {
            // The start's working folder is removed under it before it runs.
            const std::vector<std::pair<std::string, std::string>> env = {
                {"DISPLAY", gX->displayName()}, {"QT_QPA_PLATFORM", "xcb"}, {"HOME", home_.string()},
                {"XDG_DATA_HOME", ""}, {"XDG_RUNTIME_DIR", runtime_.string()}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                {"PWD", gone.string()}};
            const pid_t pid = spawnAs({"/bin/sh", "-c", "cd \"$0\" && rmdir \"$0\" && exec \"$1\" \"$2\"", gone.string(),
                                       program().string(), c.args.front()},
                                      uid_, gid_, env, {}, artifactFolder() / (session + ".log"));
            status = waitChild(pid, 30000);
        } else {
            GameSession start(*gX, session, player());
            start.start(c.args);
            status = start.waitExit(30s).value_or(-1);
        }
        std::printf("%s: handed over after %.0f ms\n", c.name, msSince(started));
        EXPECT_EQ(status, 0) << logOf(session);
        const XServer::TopWindow message = windowOf(game.pid(), "Puzzle", 20s);
        EXPECT_NE(message.id, 0u) << "the game said nothing";
        EXPECT_FALSE(photoDialogShown(0ms));
        if (message.id) {
            game.save(gX->grab(message.rect), session + "-message");
            gX->focus(message.id);
            gX->key("Return");
            EXPECT_TRUE(waitFor([&] { return windowOf(game.pid(), "Puzzle", 0ms).id == 0; }, 5s));
        }
    }
    EXPECT_TRUE(game.running());
}

} // namespace
