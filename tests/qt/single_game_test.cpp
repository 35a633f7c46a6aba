// One game per player, in one test process: the lock and the local socket
// that the starts of one player meet on. (The real program, started twice
// and by D-Bus: tests/e2e/one_game_test.cpp.)
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "qt_helpers.h"
#include "scripted_platform.h"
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
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old ? old : "";
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override
    {
        if (oldRuntime_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }
    std::string folder(const std::string& name) const { return (fs::path(scratch_.data()) / name).string() + "/"; }

    ScriptedPlatform scratch_;   // only for its temporary folder
    fs::path runtime_;
    std::string oldRuntime_;
};

// The player's game, with an event loop of its own in another thread, as
// another process would have.
class RunningGame {
public:
    explicit RunningGame(const std::string& folder)
    {
        thread_ = QThread::create([this, folder] {
            SingleGame game(folder, QString());
            first_ = game.start({}, 1000) == SingleGame::Start::First;
            game.onRequest([this](const SingleGame::Request& r) {
                std::lock_guard lock(mutex_);
                requests_.push_back(r);
            });
            ready_ = true;
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (stop_)
                    loop.quit();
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
    std::vector<SingleGame::Request> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    static bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 10000)
            QThread::msleep(5);
        return done();
    }

private:
    QThread* thread_ = nullptr;
    std::atomic<bool> ready_{false}, stop_{false}, first_{false};
    std::mutex mutex_;
    std::vector<SingleGame::Request> requests_;
};

TEST_F(SingleGameTest, AStartWhileThePlayersGameRunsHandsItsRequestOverAndEnds)
{
    RunningGame game(folder("dati"));
    ASSERT_TRUE(game.first());

    const std::vector<std::vector<std::string>> photos = {
        {"/home/giocatore/Immagini/Città di notte.jpg"}, {}, {"/a.png", ""},
        {"/foto/citt\xe0.jpg"}};   // a name that is not UTF-8 arrives byte for byte
    for (const auto& offered : photos) {
        SingleGame second(folder("dati"), QString());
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
    RunningGame game(folder("dati"));
    ASSERT_TRUE(game.first());
    SingleGame other(folder("altri dati"), QString());
    // In the player's runtime folder, named after the data folder.
    EXPECT_EQ(fs::path(other.socketPath().toStdString()).parent_path(), runtime_);
    EXPECT_EQ(other.start({{"/a.jpg"}, {}}, 2000), SingleGame::Start::First);
    EXPECT_TRUE(game.requests().empty());
}

// A game that ended without closing its socket (it crashed, or was killed)
// leaves the socket file: the next start plays, and listens there.
TEST_F(SingleGameTest, ASocketLeftByAGameThatEndedDoesNotStopTheNextStart)
{
    SingleGame probe(folder("dati"), QString());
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

    EXPECT_EQ(probe.start({}, 2000), SingleGame::Start::First);
    QLocalSocket client;
    client.connectToServer(probe.socketPath());
    EXPECT_TRUE(client.waitForConnected(2000)) << "the new game does not listen";
}

// A game that takes the connection and never answers: the start says so
// after its patience, and does not become a second game.
TEST_F(SingleGameTest, AGameThatNeverAnswersIsReported)
{
    SingleGame probe(folder("dati"), QString());
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(probe.socketPath()));   // never accepts: the connection waits in its queue
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(probe.start({{"/a.jpg"}, {}}, 300), SingleGame::Start::NoAnswer);
    std::printf("no answer reported after %lld ms\n", static_cast<long long>(clock.elapsed()));
}

} // namespace
