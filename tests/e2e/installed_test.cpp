// The Debian package as a player gets it (see installed.h): the game reads
// the installed puzzles where they are, the player's folder holds only what
// the player made or saved, and a home that can hold nothing more still plays.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <set>

#include "installed.h"

namespace {

// What a folder holds, as paths relative to it ("" when it does not exist).
std::set<std::string> filesUnder(const fs::path& folder)
{
    std::set<std::string> out;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory())
            out.insert(e.path().lexically_relative(folder).string());
    return out;
}

// A description file with another title on its first line.
void retitle(const fs::path& description, const std::string& title)
{
    std::string text = readFile(description);
    const size_t end = text.find("\r\n");
    text = text.substr(0, 4) + title + text.substr(end);
    writeFile(description, text);
}

} // namespace

TEST_F(Installed, FirstStartReadsTheInstalledPuzzlesAndASavedLayoutComesBack)
{
    const PuzzleFiles first = PuzzleFiles::read(shipped(), "PICTURE_1.txt");
    SavedLayout saved;
    {
        GameSession game(*gX, name_ + "-first", run());
        startAndWait(game);
        EXPECT_EQ(game.title(), "Puzzle: " + first.title);
        game.save(game.windowShot(), name_ + "-first");
        // Nothing was copied: the player's folder is not even made yet.
        EXPECT_EQ(filesUnder(game.dataFolder()), std::set<std::string>{});

        const QImage dealt = game.settledCanvas();
        game.clickMenu(kMenuSalva);
        EXPECT_EQ(game.waitExit(10s), std::optional<int>(0)) << "\"Salva schema ed esci\" did not end the game";
        // The saved layout alone, owned by the player.
        EXPECT_EQ(filesUnder(game.dataFolder()), std::set<std::string>{"num_schema.txt"});
        struct stat st {};
        ASSERT_EQ(stat(game.layoutFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid_ ? uid_ : geteuid());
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

// Player's folders of every kind start, and show what the player's files say.
TEST_F(Installed, APlayersFilesShadowTheInstalledOnesAndAFolderFilledByAnEarlierVersionStarts)
{
    const PuzzleFiles first = PuzzleFiles::read(shipped(), "PICTURE_1.txt");
    const PuzzleFiles second = PuzzleFiles::read(shipped(), "PICTURE_2.txt");
    struct Case {
        const char* what;
        std::function<void(const fs::path& data)> prepare;
        std::string title;           // shown at start
        std::string layoutPuzzle;    // "": dealt; else restored from the player's saved layout
    };
    const Case cases[] = {
        {"a changed copy of a shipped puzzle",
         [&](const fs::path& data) {
             fs::create_directories(data);
             for (const char* f : {"PICTURE_1.txt", "PICTURE_1.gif", "soluzione_001.txt"})
                 fs::copy_file(shipped() / f, data / f);
             retitle(data / "PICTURE_1.txt", "La mia copia");
         },
         "La mia copia", ""},
        {"a folder filled by the earlier release",
         [&](const fs::path& data) {
             // Every shipped file copied, the record of copies, the link to
             // the waiting program, a puzzle of the player's and a saved
             // layout naming it.
             fs::create_directories(data.parent_path());
             fs::copy(shipped(), data, fs::copy_options::recursive);
             ASSERT_EQ(runCommand({"chmod", "-R", "u+w", data.string()}), 0);
             writeFile(data / ".installati", "0000 1 2 3 4 PICTURE_1.txt\n");
             fs::create_symlink(root_ / "usr/libexec" / kPackage / "attesa", data / "attesa");
             for (const auto& [from, to] : {std::pair{"PICTURE_2.txt", "PICTURE_1000.txt"},
                                            {"PICTURE_2.gif", "PICTURE_1000.gif"},
                                            {"soluzione_002.txt", "soluzione_1000.txt"}})
                 fs::copy_file(shipped() / from, data / to);
             retitle(data / "PICTURE_1000.txt", "Mia foto");
             SavedLayout layout{"PICTURE_1000.txt", "SI", {}};
             const std::vector<QPoint> grid = gridLayout(second);
             for (size_t i = 0; i < second.pieces.size(); ++i)
                 layout.pos.emplace_back(grid[i].x(), grid[i].y());
             writeFile(data / "num_schema.txt", layout.text());
         },
         "Mia foto", "PICTURE_1000.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path data = run().dataFolder;
        std::error_code ec;
        fs::remove_all(home_ / ".local", ec);
        c.prepare(data);
        if (uid_ != 0)
            ASSERT_EQ(runCommand({"chown", "-R", std::to_string(uid_) + ":" + std::to_string(gid_), (home_ / ".local").string()}), 0);
        const std::set<std::string> before = filesUnder(data);
        const std::string layoutBefore = fs::exists(data / "num_schema.txt") ? readFile(data / "num_schema.txt") : "";
        GameSession game(*gX, name_ + "-" + std::to_string(&c - cases), run());
        startAndWait(game);
        EXPECT_EQ(game.title(), "Puzzle: " + c.title);
        game.save(game.windowShot(), name_ + "-" + std::to_string(&c - cases));
        if (!c.layoutPuzzle.empty()) {
            const SavedLayout layout = SavedLayout::parse(layoutBefore);
            EXPECT_EQ(checkPiecesShown(game.settledCanvas(), second.pieces, layout.pos, indexOrder(layout.pos.size()),
                                       0.98),
                      "")
                << "the saved layout did not come back";
        }
        gX->requestClose(game.mainWindow().id);
        EXPECT_EQ(game.waitExit(10s), std::optional<int>(0));
        // The player's files are as they were: nothing added, nothing taken.
        EXPECT_EQ(filesUnder(data), before);
        if (!layoutBefore.empty())
            EXPECT_EQ(readFile(data / "num_schema.txt"), layoutBefore);
    }
    (void)first;
}

// A home that can hold nothing more stops no start: the installed puzzles
// play, and a save says that it failed (the game stays open).
TEST_F(Installed, AFullOrReadOnlyHomePlaysTheFirstPuzzleAndASaveSaysItFailed)
{
    const PuzzleFiles first = PuzzleFiles::read(shipped(), "PICTURE_1.txt");
    struct Case {
        const char* what;
        std::function<void()> breakHome, mendHome;
    };
    const Case cases[] = {
        {"read-only home",
         [&] {
             fs::permissions(home_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         [&] { fs::permissions(home_, fs::perms::owner_write, fs::perm_options::add); }},
        {"full disk",
         [&] {
             const std::string owner = "uid=" + std::to_string(uid_ ? uid_ : geteuid()) +
                                       ",gid=" + std::to_string(uid_ ? gid_ : getegid());
             ASSERT_EQ(runCommand({"mount", "-t", "tmpfs", "-o", "size=256k,mode=0755," + owner, "tmpfs",
                                   home_.string()}),
                       0)
                 << "no tmpfs can be mounted here";
             // Filled to its last byte (dd ends when the disk is full).
             runCommand({"dd", "if=/dev/zero", "of=" + (home_ / "riempitivo").string(), "bs=4096"});
         },
         [&] { runCommand({"umount", home_.string()}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakHome();
        if (::testing::Test::HasFatalFailure())
            return;
        {
            GameSession game(*gX, name_ + "-" + std::to_string(&c - cases), run());
            startAndWait(game);
            EXPECT_EQ(game.title(), "Puzzle: " + first.title);
            game.clickMenu(kMenuSalva);
            const XServer::TopWindow box = game.waitForDialog("Puzzle");
            ASSERT_TRUE(box.id) << "no message; the game " << (game.running() ? "still runs" : "ended");
            pause(200ms);
            game.save(gX->grab(box.rect), name_ + "-" + std::to_string(&c - cases) + "-message");
            EXPECT_TRUE(game.answer(box));
            pause(300ms);
            ASSERT_TRUE(game.running()) << "the game ended after a save that failed";
            EXPECT_FALSE(fs::exists(game.layoutFile()));
            game.kill();
        }
        c.mendHome();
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
    // Its own files alone: no copy of a shipped puzzle.
    for (const std::string& f : filesUnder(data))
        EXPECT_NE(f.find("1000"), std::string::npos) << f;
    EXPECT_FALSE(fs::exists(data / "PICTURE_1.txt"));
    // Checked as the game sees it: over the installed puzzles.
    EXPECT_EQ(runCommand({maker, "check", data.string()}, uid_, gid_, env), 0);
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
