// The Debian package as a player gets it: unpacked into a temporary root made
// read-only, run by an ordinary user (not root, who ignores permissions) with
// a fresh home in a private X server. The game must keep everything of the
// player's under that home and change nothing under the installed root.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <map>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game_session.h"
#include "x_environment.h"

namespace {

constexpr int kMenuSalva = 3;
const char* kPackage = "puzzle-gioco";

fs::path gDeb;
// Runs a command (no shell) as the test or, with a uid, as that user; its exit status.
int runCommand(const std::vector<std::string>& args, uid_t uid = 0, gid_t gid = 0,
               const std::vector<std::pair<std::string, std::string>>& env = {})
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(125);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every entry under a folder: its kind, mode, and contents or link target.
std::map<std::string, std::string> fingerprint(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        struct stat st {};
        lstat(p.c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (S_ISLNK(st.st_mode))
            what += " -> " + fs::read_symlink(p).string();
        else if (S_ISREG(st.st_mode))
            what += " " + QCryptographicHash::hash(QByteArray::fromStdString(readFile(p)), QCryptographicHash::Sha256)
                              .toHex()
                              .toStdString();
        out[p.lexically_relative(root).string()] = what;
    }
    return out;
}

void setWritable(const fs::path& root, bool writable)
{
    const auto bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    auto apply = [&](const fs::path& p) {
        if (fs::is_symlink(fs::symlink_status(p)))
            return;
        fs::permissions(p, writable ? fs::perms::owner_write : bits,
                        writable ? fs::perm_options::add : fs::perm_options::remove);
    };
    apply(root);
    for (const auto& e : fs::recursive_directory_iterator(root))
        apply(e.path());
}

fs::path makeTemporaryFolder()
{
    char folder[] = "/tmp/puzzle-installed-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("mkdtemp failed");
    return folder;
}

// The package unpacked once for every test, then made read-only.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = makeTemporaryFolder();
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                   | fs::perms::others_read | fs::perms::others_exec);
        ASSERT_EQ(runCommand({"dpkg-deb", "-x", gDeb.string(), root_.string()}), 0) << "dpkg-deb -x " << gDeb;
        setWritable(root_, false);
        before_ = fingerprint(root_);
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        setWritable(root_, true);
        fs::remove_all(root_, ec);
    }

    void SetUp() override
    {
        ASSERT_NE(gX, nullptr);
        ASSERT_FALSE(before_.empty());
        name_ = std::string("Installed.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Root ignores read-only permissions: the player is an ordinary user.
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("nobody");
            ASSERT_NE(pw, nullptr) << "no user nobody";
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
        }
        homeParent_ = makeTemporaryFolder();
        fs::permissions(homeParent_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        home_ = homeParent_ / "giocatore";
        fs::create_directories(home_);
        if (uid_ != 0) {
            ASSERT_EQ(chown(home_.c_str(), uid_, gid_), 0);
        }
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(homeParent_, ec);
        // Whatever happened, the installed tree is as the package made it.
        EXPECT_EQ(fingerprint(root_), before_) << "something under the installed root changed";
    }

    InstalledRun run() const
    {
        return {root_ / "usr/bin/puzzle", home_ / ".local/share" / kPackage / "picture", home_, uid_, gid_};
    }
    fs::path shipped() const { return root_ / "usr/share" / kPackage / "picture"; }

    void startAndWait(GameSession& game)
    {
        game.start();
        std::string why;
        ASSERT_TRUE(game.waitReady(why)) << why;
    }

    static fs::path root_;
    static std::map<std::string, std::string> before_;
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    fs::path homeParent_, home_;
};

fs::path Installed::root_;
std::map<std::string, std::string> Installed::before_;

std::vector<int> indexOrder(size_t n)
{
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = int(i);
    return order;
}

} // namespace

TEST_F(Installed, FirstStartFillsThePlayersFolderAndASavedLayoutComesBack)
{
    const PuzzleFiles first = PuzzleFiles::read(shipped(), "PICTURE_1.txt");
    SavedLayout saved;
    {
        GameSession game(*gX, name_ + "-first", run());
        startAndWait(game);
        EXPECT_EQ(game.title(), "Puzzle: " + first.title);
        game.save(game.windowShot(), name_ + "-first");

        // The player's folder holds every shipped puzzle, owned by the player,
        // and the waiting program is the installed one.
        for (const auto& e : fs::directory_iterator(shipped())) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file()) {
                EXPECT_EQ(readFile(game.dataFolder() / name), readFile(e.path())) << name;
            }
        }
        EXPECT_EQ(fs::read_symlink(game.dataFolder() / "attesa"), root_ / "usr/libexec" / kPackage / "attesa");
        struct stat st {};
        ASSERT_EQ(stat((game.dataFolder() / "PICTURE_1.gif").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid_ ? uid_ : geteuid());

        const QImage dealt = game.settledCanvas();
        game.clickMenu(kMenuSalva);
        EXPECT_EQ(game.waitExit(10s), std::optional<int>(0)) << "\"Salva schema ed esci\" did not end the game";
        saved = SavedLayout::parse(readFile(game.layoutFile()));
        EXPECT_EQ(saved.puzzle, "PICTURE_1.txt");
        EXPECT_EQ(saved.flag, "SI");
        ASSERT_EQ(saved.pos.size(), first.pieces.size());
        // What was written is what the player saw.
        EXPECT_EQ(checkPiecesShown(dealt, first.pieces, saved.pos, indexOrder(saved.pos.size()), 0.98), "");
    }
    {
        GameSession game(*gX, name_ + "-second", run());
        startAndWait(game);
        EXPECT_EQ(game.title(), "Puzzle: " + first.title);
        const QImage restored = game.settledCanvas();
        game.save(game.windowShot(), name_ + "-second");
        EXPECT_EQ(checkPiecesShown(restored, first.pieces, saved.pos, indexOrder(saved.pos.size()), 0.98), "")
            << "the saved layout did not come back";
        gX->requestClose(game.mainWindow().id);
        EXPECT_EQ(game.waitExit(10s), std::optional<int>(0));
    }
}

TEST_F(Installed, ThePuzzleMakerAddsToThePlayersFolderFromNumberOneThousand)
{
    const fs::path photo = home_ / "foto.jpg";
    fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/ladybird.jpg", photo);
    if (uid_ != 0) {
        ASSERT_EQ(chown(photo.c_str(), uid_, gid_), 0);
    }
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home_.string()},
                                                                   {"QT_QPA_PLATFORM", "offscreen"}};
    const std::string maker = (root_ / "usr/bin/puzzle-maker").string();
    ASSERT_EQ(runCommand({maker, "make", photo.string(), "--title", "Mia foto", "--pieces", "12", "--seed", "7"},
                         uid_, gid_, env),
              0);
    const fs::path data = run().dataFolder;
    EXPECT_EQ(PuzzleFiles::read(data, "PICTURE_1000.txt").title, "Mia foto");
    EXPECT_TRUE(fs::exists(data / "PICTURE_1.txt")) << "the maker did not fill the folder as the game does";
    EXPECT_EQ(runCommand({maker, "check", data.string()}, uid_, gid_, env), 0);
}

TEST_F(Installed, AHomeThatCannotHoldTheDataEndsWithTheMessage)
{
    fs::permissions(home_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    GameSession game(*gX, name_, run());
    game.start();
    const XServer::TopWindow box = game.waitForMessageBox();
    ASSERT_TRUE(box.id) << "no message box; the game " << (game.running() ? "still runs" : "ended");
    pause(200ms);
    game.save(gX->grab(box.rect), name_ + "-message");
    EXPECT_EQ(game.mainWindow().name.rfind("Puzzle: ", 0), std::string::npos);
    const auto status = game.acknowledge(box);
    ASSERT_TRUE(status.has_value()) << "the game did not end after the message";
    EXPECT_NE(*status, 0);
    EXPECT_FALSE(fs::exists(home_ / ".local"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: test_installed PACCHETTO.deb\n");
        return 2;
    }
    gDeb = fs::absolute(argv[1]);
    ::testing::AddGlobalTestEnvironment(new XEnvironment);
    return RUN_ALL_TESTS();
}
