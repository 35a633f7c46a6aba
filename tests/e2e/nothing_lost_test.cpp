// Nothing of the player's is lost, with the real game in a private X server:
// a window closed after a move asks first, an ending desktop session saves
// without asking, a save that cannot be written
// leaves the game open until it can, a saved layout that no longer fits its
// puzzle starts the game dealt, an update of the shipped puzzles reaches the
// copies the player never changed and spares the one they did, and an
// install into the player's own home keeps the saved layout there.
#include <gtest/gtest.h>

#include <algorithm>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "game_session.h"
#include "session_manager.h"
#include "x_environment.h"

namespace {

constexpr int kMenuSalva = 3;
const char* const kPackage = "puzzle-gioco";

// Every piece of the smallest puzzle in two rows across the window's lower
// part, each overlapping the next a little, all inside the window.
SavedLayout rowsOfSmallest()
{
    SavedLayout s{"PICTURE_1.txt", "SI", {}};
    for (size_t i = 0; i < smallest().pieces.size(); ++i)
        s.pos.emplace_back(20 + 85 * int(i % 12), 380 + 120 * int(i / 12));
    return s;
}

fs::path makeFolder(const char* pattern)
{
    std::string name = (fs::temp_directory_path() / pattern).string();
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    fs::permissions(name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return name;
}

// Files of a folder and their bytes, relative to it.
std::map<std::string, std::string> filesIn(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && !e.is_symlink())
            out[e.path().lexically_relative(folder).string()] = readFile(e.path());
    return out;
}

// The files of puzzle n by the names the shipped data gives them.
std::map<std::string, std::string> puzzleFiles(const fs::path& data, int n)
{
    std::map<std::string, std::string> out;
    char solution[32];
    std::snprintf(solution, sizeof solution, "soluzione_%03d.txt", n);
    const std::string key = "PICTURE_" + std::to_string(n);
    for (const std::string& name : {key + ".txt", key + ".gif", std::string(solution),
                                    "maschere/" + PuzzleFiles::read(data, key + ".txt").mask})
        out[name] = readFile(data / name);
    return out;
}

class NothingLost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gX, nullptr);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name_ = std::string(info->test_suite_name()) + "." + info->name();
    }
    void TearDown() override
    {
        std::error_code ec;
        for (const fs::path& f : folders_) {
            runCommand({"chmod", "-R", "u+w", f.string()});
            fs::remove_all(f, ec);
        }
    }

    void startAndWait(GameSession& game)
    {
        game.start();
        std::string why;
        ASSERT_TRUE(game.waitReady(why)) << why;
    }
    void keep(GameSession& game, const QImage& image, const std::string& what) { game.save(image, name_ + "-" + what); }

    // This build installed under `prefix`, as `cmake --install` does.
    void install(const fs::path& prefix)
    {
        ASSERT_EQ(runCommand({PUZZLE_CMAKE_COMMAND, "--install", PUZZLE_BUILD_DIR, "--prefix", prefix.string()}), 0);
    }
    fs::path folder(const char* pattern)
    {
        folders_.push_back(makeFolder(pattern));
        return folders_.back();
    }

    // An ordinary user when the test runs as root (root writes anywhere).
    void asOrdinaryUser(InstalledRun& run)
    {
        if (geteuid() != 0)
            return;
        const passwd* pw = getpwnam("nobody");
        ASSERT_NE(pw, nullptr);
        run.uid = pw->pw_uid;
        run.gid = pw->pw_gid;
        ASSERT_EQ(chown(run.home.c_str(), run.uid, run.gid), 0);
    }

    std::string name_;
    std::vector<fs::path> folders_;
};

} // namespace

TEST_F(NothingLost, AWindowClosedAfterAMoveAsksAndSaveAndLeaveSaves)
{
    GameSession game(*gX, name_);
    SavedLayout saved = rowsOfSmallest();
    writeFile(game.layoutFile(), saved.text());
    startAndWait(game);
    const PuzzleFiles& d = smallest();
    const int k = 3;
    const QPoint grab = grabPoint(d.pieces[k]);
    ASSERT_GE(grab.x(), 0);
    const QPoint to(1010, 200);   // right of the board, far from its place
    game.drag(saved.pos[k] + grab, to + grab);
    saved.pos[k] = to;
    ASSERT_TRUE(waitFor([&] { return checkPiecesShown(game.canvas(), d.pieces, saved.pos, indexOrder(d.pieces.size()),
                                                      0.99).empty(); },
                        5s));

    gX->requestClose(game.mainWindow().id);
    const XServer::TopWindow question = game.waitForDialog("Puzzle");
    ASSERT_TRUE(question.id) << "no question; the game " << (game.running() ? "still runs" : "ended without one");
    pause(200ms);
    keep(game, gX->grab(question.rect), "question");
    EXPECT_TRUE(game.running());

    // Return: its default answer, "Salva ed esci".
    EXPECT_TRUE(game.answer(question));
    EXPECT_EQ(game.waitExit(10s), std::optional<int>(0));
    EXPECT_EQ(readFile(game.layoutFile()), saved.text());
}

TEST_F(NothingLost, AnEndingDesktopSessionSavesMovedPiecesWithoutAsking)
{
    SessionManager session;
    GameSession game(*gX, name_);
    SavedLayout saved = rowsOfSmallest();
    writeFile(game.layoutFile(), saved.text());
    setenv("SESSION_MANAGER", session.address().c_str(), 1);
    game.start();
    unsetenv("SESSION_MANAGER");
    // The game joins the session as it starts.
    ASSERT_TRUE(waitFor([&] { return session.ready("puzzle") || !game.running(); }, 20s))
        << "the game did not join the session";
    ASSERT_TRUE(game.running());
    std::string why;
    ASSERT_TRUE(game.waitReady(why)) << why;

    const PuzzleFiles& d = smallest();
    const int k = 5;
    const QPoint to(1010, 150);
    game.drag(saved.pos[k] + grabPoint(d.pieces[k]), to + grabPoint(d.pieces[k]));
    saved.pos[k] = to;
    ASSERT_TRUE(waitFor([&] { return checkPiecesShown(game.canvas(), d.pieces, saved.pos, indexOrder(d.pieces.size()),
                                                      0.99).empty(); },
                        5s));

    session.endSession();
    bool succeeded = false;
    ASSERT_TRUE(waitFor([&] { return session.answered("puzzle", succeeded); }, 10s))
        << "the game did not answer";
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(readFile(game.layoutFile()), saved.text());
    EXPECT_TRUE(game.running());
    EXPECT_FALSE(game.waitForDialog("Puzzle", 500ms).id) << "the game asked while the session ended";

    // The session ends the game: saved, it leaves without a question.
    session.die();
    EXPECT_TRUE(waitFor([&] { return !game.running(); }, 10s));
    EXPECT_EQ(game.waitExit(1s), std::optional<int>(0));
    EXPECT_EQ(readFile(game.layoutFile()), saved.text());
}

TEST_F(NothingLost, ASavedLayoutNamingAPuzzleOfAnotherPieceCountStartsItDealt)
{
    GameSession game(*gX, name_);
    const PuzzleFiles d = PuzzleFiles::read(game.dataFolder(), "PICTURE_2.txt");
    ASSERT_EQ(d.pieces.size(), 48u);
    // Saved when puzzle 2 had the smallest puzzle's 24 pieces.
    SavedLayout saved = rowsOfSmallest();
    saved.puzzle = "PICTURE_2.txt";
    const std::string written = saved.text();
    writeFile(game.layoutFile(), written);
    game.start();
    // The player is told the puzzle changed since the layout was saved.
    const XServer::TopWindow word = game.waitForDialog("Puzzle");
    ASSERT_NE(word.id, 0u) << "the player was not told why the pieces are dealt";
    keep(game, gX->grab(word.rect), "word");
    ASSERT_TRUE(game.answer(word));
    std::string why;
    ASSERT_TRUE(game.waitReady(why)) << why;
    EXPECT_EQ(game.title(), "Puzzle: " + d.title);
    const QImage shot = game.settledCanvas();
    keep(game, game.windowShot(), "dealt");
    EXPECT_EQ(readFile(game.layoutFile()), written) << "the saved layout changed before the player saved";

    game.clickMenu(kMenuSalva);
    ASSERT_EQ(game.waitExit(10s), std::optional<int>(0));
    const SavedLayout dealt = SavedLayout::parse(readFile(game.layoutFile()));
    EXPECT_EQ(dealt.puzzle, "PICTURE_2.txt");
    ASSERT_EQ(dealt.pos.size(), 48u);
    // All 48 pieces lie where the save says, none where the old layout had them.
    EXPECT_EQ(checkPiecesShown(shot, d.pieces, dealt.pos, indexOrder(48)), "");
    EXPECT_NE(std::vector<QPoint>(dealt.pos.begin(), dealt.pos.begin() + long(saved.pos.size())), saved.pos)
        << "the old layout was restored";
}

TEST_F(NothingLost, AReadOnlyPlayersFolderKeepsTheGameOpenUntilTheSaveCanBeWritten)
{
    const fs::path prefix = folder("puzzle-lost-usr-XXXXXX");
    install(prefix);
    InstalledRun run{prefix / "bin/puzzle", {}, folder("puzzle-lost-home-XXXXXX") / "giocatore", 0, 0, {}, {}};
    fs::create_directories(run.home);
    run.dataFolder = run.home / ".local/share" / kPackage / "picture";
    asOrdinaryUser(run);
    // The player's folder, theirs and empty: the game reads the installed
    // puzzles and the first layout where they are installed.
    fs::create_directories(run.dataFolder);
    for (fs::path p = run.dataFolder; p != run.home; p = p.parent_path())
        ASSERT_EQ(chown(p.c_str(), run.uid ? run.uid : geteuid(), run.uid ? run.gid : getegid()), 0);
    const fs::path shipped = prefix / "share" / kPackage / "picture";

    GameSession game(*gX, name_, run);
    startAndWait(game);
    const SavedLayout first = SavedLayout::parse(readFile(shipped / "num_schema.txt"));
    const PuzzleFiles d = PuzzleFiles::read(shipped, first.puzzle);

    ASSERT_EQ(chmod(game.dataFolder().c_str(), 0555), 0);
    game.clickMenu(kMenuSalva);
    const XServer::TopWindow message = game.waitForDialog("Puzzle");
    ASSERT_TRUE(message.id) << "no message; the game " << (game.running() ? "still runs" : "ended");
    pause(200ms);
    keep(game, gX->grab(message.rect), "message");
    EXPECT_TRUE(game.answer(message));
    pause(300ms);
    EXPECT_TRUE(game.running()) << "the game ended with the layout unsaved";
    EXPECT_FALSE(fs::exists(game.layoutFile()));
    EXPECT_EQ(game.title(), "Puzzle: " + d.title);

    // The player makes the folder writable and saves again.
    ASSERT_EQ(chmod(game.dataFolder().c_str(), 0755), 0);
    const QImage shot = game.settledCanvas();
    game.clickMenu(kMenuSalva);
    EXPECT_EQ(game.waitExit(10s), std::optional<int>(0));
    const SavedLayout saved = SavedLayout::parse(readFile(game.layoutFile()));
    EXPECT_EQ(saved.flag, "SI");
    ASSERT_EQ(saved.pos.size(), d.pieces.size());
    EXPECT_EQ(checkPiecesShown(shot, d.pieces, saved.pos, indexOrder(saved.pos.size())), "");
}

TEST_F(NothingLost, AnUpdateReachesTheShippedPuzzleThePlayerNeverChangedAndSparesTheOneTheyDid)
{
    const fs::path prefix = folder("puzzle-lost-usr-XXXXXX");
    install(prefix);
    const fs::path shipped = prefix / "share" / kPackage / "picture";
    InstalledRun run{prefix / "bin/puzzle", {}, folder("puzzle-lost-home-XXXXXX") / "giocatore", 0, 0, {}, {}};
    fs::create_directories(run.home);
    run.dataFolder = run.home / ".local/share" / kPackage / "picture";
    asOrdinaryUser(run);
    {
        GameSession game(*gX, name_ + "-first", run);
        startAndWait(game);
        gX->requestClose(game.mainWindow().id);
        ASSERT_EQ(game.waitExit(10s), std::optional<int>(0));
    }
    const fs::path data = run.dataFolder;
    // Nothing was copied: the player's folder holds no shipped puzzle.
    EXPECT_FALSE(fs::exists(data / "PICTURE_1.txt"));
    // The player retitles puzzle 3: a copy of theirs.
    fs::create_directories(data / "maschere");
    for (const auto& [name, bytes] : puzzleFiles(shipped, 3))
        writeFile(data / name, bytes);
    std::string description = readFile(data / "PICTURE_3.txt");
    description.replace(description.find("Foglia caduta"), 13, "La mia foglia");
    writeFile(data / "PICTURE_3.txt", description);
    if (run.uid != 0)
        ASSERT_EQ(runCommand({"chown", "-R", std::to_string(run.uid) + ":" + std::to_string(run.gid),
                              (run.home / ".local").string()}),
                  0);
    const auto theirs = puzzleFiles(data, 3);

    // A later version: puzzles 1 and 3 made anew, under the same numbers.
    for (const auto& [n, photo] : {std::pair<int, const char*>{1, "ladybird.jpg"}, {3, "fallen-leaf.jpg"}})
        ASSERT_EQ(runCommand({(fs::path(PUZZLE_BUILD_DIR) / "puzzle-maker").string(), "make",
                              (fs::path(PUZZLE_SOURCE_DIR) / "assets/photos" / photo).string(), "--title",
                              "Nuova " + std::to_string(n), "--pieces", "30", "--seed", "77", "--cut", "esagoni",
                              "--data", shipped.string(), "--number", std::to_string(n)}),
                  0);
    const PuzzleFiles updated = PuzzleFiles::read(shipped, "PICTURE_1.txt");
    ASSERT_NE(updated.pieces.size(), smallest().pieces.size());

    GameSession game(*gX, name_ + "-updated", run);
    startAndWait(game);
    EXPECT_FALSE(fs::exists(data / "PICTURE_1.txt")) << "the update was copied";
    EXPECT_EQ(puzzleFiles(data, 3), theirs) << "the player's puzzle was replaced";
    // The first layout named puzzle 1 with its old count: the new one is dealt.
    EXPECT_EQ(game.title(), "Puzzle: Nuova 1");
    const QImage shot = game.settledCanvas();
    keep(game, game.windowShot(), "updated");
    game.clickMenu(kMenuSalva);
    ASSERT_EQ(game.waitExit(10s), std::optional<int>(0));
    const SavedLayout saved = SavedLayout::parse(readFile(game.layoutFile()));
    ASSERT_EQ(saved.pos.size(), updated.pieces.size());
    EXPECT_EQ(checkPiecesShown(shot, updated.pieces, saved.pos, indexOrder(saved.pos.size())), "");
}

TEST_F(NothingLost, InstalledIntoThePlayersHomeTheSavedLayoutSurvivesAReinstall)
{
    const fs::path home = folder("puzzle-lost-home-XXXXXX");
    const fs::path local = home / ".local";
    install(local);
    const fs::path data = local / "share" / kPackage / "picture";
    const PuzzleFiles d = PuzzleFiles::read(data, "PICTURE_2.txt");
    SavedLayout mine{"PICTURE_2.txt", "SI", {}};
    for (size_t i = 0; i < d.pieces.size(); ++i)
        mine.pos.emplace_back(20 + 45 * int(i % 24), 400 + 100 * int(i / 24));
    writeFile(data / "num_schema.txt", mine.text());
    install(local);   // installed again: the saved layout stays
    ASSERT_EQ(readFile(data / "num_schema.txt"), mine.text());
    const auto before = filesIn(data);

    // The player's folder is the installed one: the game plays there and
    // copies nothing onto it.
    GameSession game(*gX, name_, InstalledRun{local / "bin/puzzle", data, home, 0, 0, {}, {}});
    startAndWait(game);
    EXPECT_EQ(game.title(), "Puzzle: " + d.title);
    EXPECT_EQ(checkPiecesShown(game.settledCanvas(), d.pieces, mine.pos, indexOrder(d.pieces.size())), "");
    auto after = filesIn(data);
    after.erase("FileTemp.gif");   // the game's own temporary picture
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "attesa"))) << "a link to the waiting program was made";
    gX->requestClose(game.mainWindow().id);
    EXPECT_EQ(game.waitExit(10s), std::optional<int>(0));
}
