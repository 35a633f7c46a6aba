// One game per player, in one test process: the lock in the state folder,
// the local socket the starts of one player meet on, and the game's door
// that answers them. (The real program, started twice and by D-Bus, stopped
// and flooded: tests/e2e/one_game_test.cpp.)
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "qt_helpers.h"
#include "scripted_platform.h"
#include "platform/window_place.h"
#include "ui/qt/single_game.h"

namespace fs = std::filesystem;

namespace {

class SingleGameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        runtime_ = fs::path(scratch_.data()) / "run";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    }
    std::string folder(const std::string& name) const { return (fs::path(scratch_.data()) / name).string() + "/"; }
    std::string state() const { return (fs::path(scratch_.data()) / "stato").string(); }
    // The player's runtime folder, as Platform tells it.
    std::string runtime() const { return runtimeFolder(runtime_.string()).string(); }

    ScriptedPlatform scratch_;   // only for its temporary folder
    fs::path runtime_;
};

// The player's game, with an event loop of its own in another thread, as
// another process would have. `prompt`: its first load is done. The loop can
// be held busy for a while, as a game's may be.
class RunningGame {
public:
    RunningGame(const std::string& folder, const std::string& state, const std::string& runtime, bool prompt = true)
    {
        thread_ = QThread::create([this, folder, state, runtime, prompt] {
            SingleGame game(folder, state, runtime, QString());
            first_ = game.start({}, 1000) == SingleGame::Start::First;
            socket_ = game.socketPath().toStdString();
            game.onRequest([this](const SingleGame::Request& r) {
                std::lock_guard lock(mutex_);
                requests_.push_back(r);
            });
            if (prompt)
                game.answerPromptly();
            ready_ = true;
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (stop_)
                    loop.quit();
                if (const int ms = busyFor_.exchange(0)) {
                    busy_ = true;
                    QThread::msleep(ms);   // the loop takes nothing meanwhile
                    busy_ = false;
                }
            });
            poll.start(10);
            loop.exec();
        });
        thread_->start();
        waitFor([this] { return bool(ready_); });
    }
    ~RunningGame()
    {
        stop_ = true;
        thread_->wait();
        delete thread_;
    }
    bool first() const { return first_; }
    bool stillBusy() const { return busy_; }
    std::string socket() const { return socket_; }
    // Holds the game's event loop for `ms`, from the moment this returns.
    void busy(int ms)
    {
        busyFor_ = ms;
        waitFor([this] { return bool(busy_); });
    }
    std::vector<SingleGame::Request> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    static bool waitFor(const std::function<bool()>& done, int ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QThread::msleep(5);
        return done();
    }

private:
    QThread* thread_ = nullptr;
    std::atomic<bool> ready_{false}, stop_{false}, first_{false}, busy_{false};
    std::atomic<int> busyFor_{0};
    std::string socket_;
    std::mutex mutex_;
    std::vector<SingleGame::Request> requests_;
};

// A raw connection to the game's socket, as any program of the player's
// could open one.
class Peer {
public:
    explicit Peer(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // The game's answer and the end of the connection: "k", "b", "x", "t"
    // followed by "<end>" when the game closed it, or "<open>" when it was
    // still open after `ms`.
    std::string answer(int ms)
    {
        std::string out;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(0, ms - clock.elapsed()))) <= 0)
                return out + "<open>";
            char c;
            const ssize_t n = ::recv(fd_, &c, 1, 0);
            if (n <= 0)
                return out + "<end>";
            out += c;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string lengthPrefix(uint32_t n)
{
    return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

TEST_F(SingleGameTest, AStartWhileThePlayersGameRunsHandsItsRequestOverAndEnds)
{
    RunningGame game(folder("dati"), state(), runtime());
    ASSERT_TRUE(game.first());

    const std::vector<std::vector<std::string>> photos = {
        {"/home/giocatore/Immagini/Città di notte.jpg"}, {}, {"/a.png", ""},
        {"/foto/citt\xe0.jpg"}};   // a name that is not UTF-8 arrives byte for byte
    for (const auto& offered : photos) {
        SingleGame second(folder("dati"), state(), runtime(), QString());
        EXPECT_EQ(second.start({offered, QStringLiteral("token-1")}, 10000), SingleGame::Start::HandedOver);
    }
    ASSERT_TRUE(RunningGame::waitFor([&] { return game.requests().size() == photos.size(); }));
    const auto got = game.requests();
    for (size_t k = 0; k < photos.size(); ++k) {
        EXPECT_EQ(got[k].photos, photos[k]);
        EXPECT_EQ(got[k].activationToken, QStringLiteral("token-1"));
    }
}

TEST_F(SingleGameTest, EachDataFolderHasAGameOfItsOwn)
{
    RunningGame game(folder("dati"), state(), runtime());
    ASSERT_TRUE(game.first());
    // In the player's runtime folder, named after the data folder.
    EXPECT_EQ(fs::path(game.socket()).parent_path(), runtime_);
    SingleGame other(folder("altri dati"), state(), runtime(), QString());
    EXPECT_EQ(other.start({{"/a.jpg"}, {}}, 2000), SingleGame::Start::First);
    EXPECT_NE(other.socketPath().toStdString(), game.socket());
    EXPECT_TRUE(game.requests().empty());
}

// A game that ended without closing its socket (it crashed, or was killed)
// leaves the socket file, and the lock file naming it: the next start plays,
// and listens there.
TEST_F(SingleGameTest, ASocketLeftByAGameThatEndedDoesNotStopTheNextStart)
{
    SingleGame probe(folder("dati"), state(), runtime(), QString());
    const std::string path = probe.socketPath().toStdString();
    ASSERT_FALSE(path.empty());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));
    fs::create_directories(state());
    std::FILE* lock = std::fopen(probe.lockPath().toLocal8Bit().constData(), "w");
    ASSERT_NE(lock, nullptr);
    std::fputs(path.c_str(), lock);
    std::fclose(lock);

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(probe.start({}, 2000), SingleGame::Start::First);
    EXPECT_LT(clock.elapsed(), 1000) << "the start waited for a game that is not there";
    QLocalSocket client;
    client.connectToServer(probe.socketPath());
    EXPECT_TRUE(client.waitForConnected(2000)) << "the new game does not listen";
}

// The game holds its lock while it runs, and the lock names its socket: a
// game that takes no connection (stopped: its connections wait in the
// system's queue) is reported after the start's patience, and the start does
// not become a second game.
TEST_F(SingleGameTest, AGameThatNeverAnswersIsReported)
{
    SingleGame probe(folder("dati"), state(), runtime(), QString());
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(probe.socketPath()));   // never accepts: the connection waits in its queue
    fs::create_directories(state());
    const int lock = ::open(probe.lockPath().toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const QByteArray named = probe.socketPath().toLocal8Bit();
    ASSERT_EQ(::write(lock, named.constData(), size_t(named.size())), named.size());

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(probe.start({{"/a.jpg"}, {}}, 300), SingleGame::Start::NoAnswer);
    std::printf("no answer reported after %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(mute.isListening()) << "the start took the game's socket";
    ::close(lock);
}

// The game's event loop takes a request only while its start still waits.
// Before the game's first load is done, a request waits for the load,
// however long; after it, a loop that does not take a request within the
// start's patience gets it refused, and never takes it later.
TEST_F(SingleGameTest, ARequestIsTakenOnlyWhileItsStartWaits)
{
    struct Case {
        const char* name;
        bool loadDone;
        SingleGame::Start outcome;
        bool takenLater;
    };
    const Case cases[] = {
        {"busy with its first load", false, SingleGame::Start::HandedOver, true},
        {"busy after its first load", true, SingleGame::Start::NoAnswer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningGame game(folder(std::string("dati ") + c.name), state(), runtime(), c.loadDone);
        ASSERT_TRUE(game.first());
        game.busy(4000);
        SingleGame second(folder(std::string("dati ") + c.name), state(), runtime(), QString());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(second.start({{"/foto.jpg"}, {}}, 800), c.outcome);
        std::printf("%s: answered after %lld ms\n", c.name, static_cast<long long>(clock.elapsed()));
        EXPECT_TRUE(game.stillBusy()) << "the start waited for the game's loop";
        // The loop is free again and takes what was given it, or nothing.
        ASSERT_TRUE(RunningGame::waitFor([&] { return !game.stillBusy(); }));
        RunningGame::waitFor([&] { return !game.requests().empty(); }, 1000);
        EXPECT_EQ(game.requests().size(), c.takenLater ? 1u : 0u);
    }
}

// Whoever connects to the game's socket gets an answer and is let go: a half
// message or a silent peer at the end of the game's time, a length beyond
// any request at once, bytes that are no request at once; and a start is
// answered while such connections are held.
TEST_F(SingleGameTest, EveryConnectionIsAnsweredAndLetGo)
{
    RunningGame game(folder("dati"), state(), runtime());
    ASSERT_TRUE(game.first());
    // (Answered at once with "b" or "x"; at the end of the game's time,
    // three seconds, with "t".)
    struct Case {
        const char* name;
        std::string bytes;
        std::string answer;
    };
    const Case cases[] = {
        {"silent", "", "t<end>"},
        {"half a length", std::string("\0\0", 2), "t<end>"},
        {"half a request", lengthPrefix(100) + "PUZ2", "t<end>"},
        {"longer than any request", lengthPrefix(SingleGame::kLargestRequest + 1), "b<end>"},
        {"not a request", lengthPrefix(8) + std::string("\0\0\0\0\0\0\0\0", 8), "x<end>"},
    };
    std::vector<std::unique_ptr<Peer>> peers;
    for (const Case& c : cases) {
        peers.push_back(std::make_unique<Peer>(game.socket()));
        ASSERT_TRUE(peers.back()->connected());
        peers.back()->send(c.bytes);
    }
    QElapsedTimer clock;
    clock.start();
    // Meanwhile a start hands over.
    SingleGame start(folder("dati"), state(), runtime(), QString());
    EXPECT_EQ(start.start({{"/foto.jpg"}, {}}, 2000), SingleGame::Start::HandedOver);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(peers[k]->answer(20000), cases[k].answer);
    }
    std::printf("every connection answered and closed within %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(RunningGame::waitFor([&] { return game.requests().size() == 1; }));
}

// A flood of connections that send nothing holds a handful of the game's
// descriptors, not one each, and a start is still answered.
TEST_F(SingleGameTest, AFloodOfSilentConnectionsHoldsAHandful)
{
    RunningGame game(folder("dati"), state(), runtime());
    ASSERT_TRUE(game.first());
    auto descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = descriptors();
    constexpr int kFlood = 300;
    std::vector<std::unique_ptr<Peer>> flood;
    for (int k = 0; k < kFlood; ++k) {
        flood.push_back(std::make_unique<Peer>(game.socket()));
        // The game's queue may be full for a moment: a peer that found it
        // so is not counted.
        if (!flood.back()->connected())
            flood.pop_back();
    }
    RunningGame::waitFor([] { return false; }, 300);   // the game accepts them
    const auto held = descriptors() - before - long(flood.size());
    std::printf("%zu silent connections: the game holds %ld descriptors for them\n", flood.size(), long(held));
    EXPECT_LE(held, 10);
    SingleGame start(folder("dati"), state(), runtime(), QString());
    EXPECT_EQ(start.start({{"/foto.jpg"}, {}}, 2000), SingleGame::Start::HandedOver);
    EXPECT_TRUE(RunningGame::waitFor([&] { return game.requests().size() == 1; }));
}

// A start with more photos than one request holds (a command line of many
// thousands of names) hands over the first of them: the game refuses any
// list of several alike, and says so.
TEST_F(SingleGameTest, AListOfPhotosTooLongForOneRequestIsCut)
{
    RunningGame game(folder("dati"), state(), runtime());
    std::vector<std::string> photos;
    for (int k = 0; photos.size() * 200 < size_t(SingleGame::kLargestRequest) * 2; ++k)
        photos.push_back("/home/giocatore/Immagini/" + std::string(160, 'x') + std::to_string(k) + ".jpg");
    SingleGame start(folder("dati"), state(), runtime(), QString());
    EXPECT_EQ(start.start({photos, {}}, 5000), SingleGame::Start::HandedOver);
    ASSERT_TRUE(RunningGame::waitFor([&] { return game.requests().size() == 1; }));
    const std::vector<std::string> got = game.requests().front().photos;
    EXPECT_GT(got.size(), 2u);
    EXPECT_LT(got.size(), photos.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), photos.begin()));
}

// One game per player wherever the runtime folder cannot hold its socket:
// the lock and the socket in the state folder, however long its path. Two
// starts with different runtime folders meet all the same.
TEST_F(SingleGameTest, OneGameWhereverTheRuntimeFolderCannotBeUsed)
{
    const passwd* nobody = getpwnam("nobody");
    const fs::path longFolder = fs::path(scratch_.data()) / std::string(120, 'r');
    const fs::path open = fs::path(scratch_.data()) / "aperta";
    const fs::path others = fs::path(scratch_.data()) / "altrui";
    const std::string longState = (fs::path(scratch_.data()) / std::string(100, 's') / "stato").string();
    struct Case {
        const char* name;
        std::optional<fs::path> runtime;   // the first start's XDG_RUNTIME_DIR; none: unset
        std::optional<fs::path> second;    // the second start's
        std::string state;
        bool socketInState;
    };
    std::vector<Case> cases = {
        {"no runtime folder", std::nullopt, std::nullopt, state(), true},
        {"a path too long for a socket", longFolder, longFolder, state(), true},
        {"open to others", open, open, state(), true},
        {"a relative path", fs::path("run"), fs::path("run"), state(), true},
        {"a long state folder", std::nullopt, std::nullopt, longState, true},
        {"another runtime folder for the second start", runtime_, std::nullopt, state(), false},
    };
    if (geteuid() == 0 && nobody)
        cases.push_back({"another account's", others, others, state(), true});
    for (const fs::path& f : {longFolder, open, others})
        fs::create_directories(f);
    fs::permissions(open, fs::perms::all, fs::perm_options::replace);
    fs::permissions(others, fs::perms::owner_all, fs::perm_options::replace);
    if (nobody && geteuid() == 0) {
        ASSERT_EQ(::chown(others.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = folder("dati " + std::to_string(++round));
        // What Platform tells of each start's XDG_RUNTIME_DIR.
        const std::string first = runtimeFolder(c.runtime ? c.runtime->string() : "").string();
        const std::string second = runtimeFolder(c.second ? c.second->string() : "").string();
        RunningGame game(data, c.state, first);
        ASSERT_TRUE(game.first());
        EXPECT_EQ(fs::path(game.socket()).parent_path() == fs::path(c.state), c.socketInState) << game.socket();
        EXPECT_TRUE(fs::exists(game.socket()));
        SingleGame start(data, c.state, second, QString());
        EXPECT_EQ(start.start({{"/foto.jpg"}, {}}, 2000), SingleGame::Start::HandedOver);
        EXPECT_TRUE(RunningGame::waitFor([&] { return game.requests().size() == 1; }));
    }
}

} // namespace
