#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/errors.h"
#include "failing_storage.h"
#include "fixtures.h"
#include "platform/data_place.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

const std::string kPkg = kPackageName;

struct PlaceCase {
    const char* what;
    std::string programFolder;
    bool writable, installed;
    std::string xdg, home;
    std::string appDir;           // expected; "" when a problem is expected
    bool expectInstalled;
};

} // namespace

TEST(DataPlace, ChoosesTheFolderBesideTheProgramOrThePlayersOwn)
{
    const std::vector<PlaceCase> cases = {
        {"build folder", "/src/build/", true, false, "", "/home/ada", "/src/build/", false},
        {"writable picture/ wins over installed data", "/usr/bin/", true, true, "/x", "/home/ada", "/usr/bin/", false},
        {"read-only copy without installed data", "/media/cd/", false, false, "", "/home/ada", "/media/cd/", false},
        {"installed, XDG_DATA_HOME set", "/usr/bin/", false, true, "/data/ada", "/home/ada",
         "/data/ada/" + kPkg + "/", true},
        {"installed, XDG_DATA_HOME with a slash", "/usr/bin/", false, true, "/data/ada/", "/home/ada",
         "/data/ada/" + kPkg + "/", true},
        {"installed, XDG_DATA_HOME unset", "/usr/bin/", false, true, "", "/home/ada",
         "/home/ada/.local/share/" + kPkg + "/", true},
        {"installed, XDG_DATA_HOME relative is ignored", "/usr/bin/", false, true, "dati", "/home/ada",
         "/home/ada/.local/share/" + kPkg + "/", true},
        {"installed, no XDG_DATA_HOME and no HOME", "/usr/bin/", false, true, "", "", "", true},
        {"installed, HOME relative", "/usr/bin/", false, true, "", "ada", "", true},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const DataPlace place = chooseDataPlace(c.programFolder, c.writable, c.installed, c.xdg, c.home);
        EXPECT_EQ(place.installed, c.expectInstalled);
        if (c.appDir.empty()) {
            EXPECT_FALSE(place.problem.empty());
            continue;
        }
        EXPECT_EQ(place.problem, "");
        EXPECT_EQ(place.appDir, c.appDir);
        if (c.expectInstalled) {
            EXPECT_EQ(place.shipped, fs::path("/usr/share/" + kPkg + "/picture"));
            EXPECT_EQ(place.waitingProgram, fs::path("/usr/libexec/" + kPkg + "/attesa"));
        }
    }
}

// HOME unset or empty (a service, `env -i`): the account's home folder, for
// the game and puzzle-maker alike.
TEST(DataPlace, WithoutHomeTheAccountsHomeFolder)
{
    const char* set = std::getenv("HOME");
    const std::string saved = set ? set : "";
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    ScriptedPlatform p;
    const std::string program = (p.folder() / "bin").string() + "/";
    fs::create_directories(installedDataFolder(program));
    ::unsetenv("XDG_DATA_HOME");
    for (const char* home : {static_cast<const char*>(nullptr), "", "/home/ada"}) {
        SCOPED_TRACE(home ? home : "unset");
        if (home)
            ::setenv("HOME", home, 1);
        else
            ::unsetenv("HOME");
        const std::string expected = home && *home ? home : account->pw_dir;
        EXPECT_EQ(homeFolder(), expected);
        const DataPlace place = dataPlaceFor(program);
        EXPECT_TRUE(place.installed);
        EXPECT_EQ(place.problem, "");
        EXPECT_EQ(place.appDir, expected + "/.local/share/" + kPkg + "/");
    }
    if (set)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(DataPlace, InstalledDataIsFoundFromTheProgramsFolder)
{
    EXPECT_EQ(installedDataFolder("/opt/gioco/bin/"), fs::path("/opt/gioco/share/" + kPkg + "/picture"));
    EXPECT_EQ(installedWaitingProgram("/opt/gioco/bin/"), fs::path("/opt/gioco/libexec/" + kPkg + "/attesa"));
}

namespace {

// An installed tree: share/<pkg>/picture with two puzzles, the sounds, the
// first layout and files that must stay behind; libexec/<pkg>/attesa.
class FillPlayerFolder : public ::testing::Test {
protected:
    FillPlayerFolder()
    {
        shipped = root.folder() / "share" / "picture";
        fs::create_directories(shipped);
        waiting = root.folder() / "libexec" / "attesa";
        fs::create_directories(waiting.parent_path());
        writeBytes(waiting, "#!/bin/sh\n");
        FixturePuzzle one;
        one.key = "PICTURE_1.txt";
        one.mask = "maschera_1.gif";
        writePuzzle(shipped, one);
        FixturePuzzle two;
        two.key = "PICTURE_2.txt";
        two.mask = "maschera_2.gif";
        two.pieces = 4;
        writePuzzle(shipped, two);
        writeBytes(shipped / "aggiusta.wav", "RIFF snap");
        writeBytes(shipped / "applausi.wav", "RIFF applause");
        writeBytes(shipped / "num_schema.txt", "PICTURE_1.txt\r\n003 NO\r\n");
        writeBytes(shipped / "attesa", "not to be copied");
        writeBytes(shipped / "FileTemp.gif", "not to be copied");
        writeBytes(shipped / "PICTURE_9.gif.tmp", "not to be copied");
        picture = home.folder() / "dati" / kPkg / "picture";
    }

    std::set<std::string> playerFiles() const
    {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(picture))
            if (!e.is_directory())
                out.insert(e.path().lexically_relative(picture).string());
        return out;
    }

    void fill() { fillPlayerFolder(shipped, picture, waiting); }

    ScriptedPlatform root, home;   // two temporary folders
    fs::path shipped, waiting, picture;
};

} // namespace

TEST_F(FillPlayerFolder, FirstStartCopiesEveryShippedFileAndLinksTheWaitingProgram)
{
    fill();
    const std::set<std::string> expected = {
        "PICTURE_1.txt", "PICTURE_1.gif", "soluzione_001.txt", "maschere/maschera_1.gif",
        "PICTURE_2.txt", "PICTURE_2.gif", "soluzione_002.txt", "maschere/maschera_2.gif",
        "aggiusta.wav",  "applausi.wav",  "num_schema.txt",    "attesa", kInstalledRecordName};
    EXPECT_EQ(playerFiles(), expected);
    for (const std::string& f : expected) {
        if (f != "attesa" && f != kInstalledRecordName) {
            EXPECT_EQ(readBytes(picture / f), readBytes(shipped / f)) << f;
        }
    }
    ASSERT_TRUE(fs::is_symlink(picture / "attesa"));
    EXPECT_EQ(fs::read_symlink(picture / "attesa"), waiting);
    // The copies are the player's: writable, whatever the installed modes.
    EXPECT_NE(fs::status(picture / "num_schema.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(FillPlayerFolder, NeverOverwritesThePlayersFilesAndAddsWhatIsNew)
{
    fill();
    writeBytes(picture / "num_schema.txt", "PICTURE_2.txt\r\n004 SI\r\n");   // a saved layout
    fs::remove(picture / "applausi.wav");                                     // removed by the player
    FixturePuzzle three;   // a later version ships one more puzzle
    three.key = "PICTURE_3.txt";
    three.mask = "maschera_3.gif";
    writePuzzle(shipped, three);

    fill();
    EXPECT_EQ(readBytes(picture / "num_schema.txt"), "PICTURE_2.txt\r\n004 SI\r\n");
    EXPECT_TRUE(fs::exists(picture / "applausi.wav"));
    EXPECT_EQ(readBytes(picture / "PICTURE_3.gif"), readBytes(shipped / "PICTURE_3.gif"));
    EXPECT_EQ(readBytes(picture / "maschere/maschera_3.gif"), readBytes(shipped / "maschere/maschera_3.gif"));
}

TEST_F(FillPlayerFolder, AShippedPuzzleWhoseNamesThePlayersOwnPuzzleTakesIsLeftOutWhole)
{
    // The player made puzzle 2 (own title, own outline name) before the game shipped one.
    fs::create_directories(picture);
    FixturePuzzle own;
    own.key = "PICTURE_2.txt";
    own.title = "Mia";
    own.mask = "mia.png";
    own.pieces = 2;
    writePuzzle(picture, own);
    fs::remove(picture / "soluzione_002.txt");   // even one file of it missing
    const std::string ownDescription = readBytes(picture / "PICTURE_2.txt");
    const std::string ownBundle = readBytes(picture / "PICTURE_2.gif");

    fill();
    EXPECT_EQ(readBytes(picture / "PICTURE_2.txt"), ownDescription);
    EXPECT_EQ(readBytes(picture / "PICTURE_2.gif"), ownBundle);
    EXPECT_FALSE(fs::exists(picture / "soluzione_002.txt"));          // not mixed in from the shipped one
    EXPECT_FALSE(fs::exists(picture / "maschere" / "maschera_2.gif"));
    EXPECT_TRUE(fs::exists(picture / "PICTURE_1.gif"));               // the others come all the same
}

TEST_F(FillPlayerFolder, NamesAreMatchedWithoutRegardToCase)
{
    fs::create_directories(picture);
    FixturePuzzle own;
    own.key = "picture_1.txt";   // the player's, spelled in lower case
    own.title = "Mia";
    own.mask = "mia.png";
    writePuzzle(picture, own);
    fill();
    EXPECT_FALSE(fs::exists(picture / "PICTURE_1.txt"));
    EXPECT_FALSE(fs::exists(picture / "PICTURE_1.gif"));
    EXPECT_TRUE(fs::exists(picture / "PICTURE_2.txt"));
}

TEST_F(FillPlayerFolder, ACopyCutShortIsFinishedAndAPuzzleIsListedOnlyWhenWhole)
{
    // A start that ended midway: the bundle is there, the rest is not.
    fs::create_directories(picture);
    fs::copy_file(shipped / "PICTURE_2.gif", picture / "PICTURE_2.gif");
    writeBytes(picture / "PICTURE_1.txt.tmp", "half");
    fill();
    EXPECT_EQ(readBytes(picture / "PICTURE_2.txt"), readBytes(shipped / "PICTURE_2.txt"));
    EXPECT_EQ(readBytes(picture / "soluzione_002.txt"), readBytes(shipped / "soluzione_002.txt"));
    EXPECT_FALSE(fs::exists(picture / "PICTURE_1.txt.tmp"));
}

TEST_F(FillPlayerFolder, TheLinkFollowsTheInstalledProgramAndAProgramOfThePlayersIsKept)
{
    fs::create_directories(picture);
    fs::create_symlink("/old/place/attesa", picture / "attesa");
    fill();
    EXPECT_EQ(fs::read_symlink(picture / "attesa"), waiting);

    fs::remove(picture / "attesa");
    writeBytes(picture / "attesa", "mine");
    fill();
    EXPECT_FALSE(fs::is_symlink(picture / "attesa"));
    EXPECT_EQ(readBytes(picture / "attesa"), "mine");
}

TEST_F(FillPlayerFolder, AFolderThatCannotBeMadeOrFilledIsAnItalianErrorAndLosesNothing)
{
    // Where the folder should be, a file: it cannot be created.
    fs::create_directories(picture.parent_path().parent_path());
    writeBytes(picture.parent_path(), "a file");
    try {
        fill();
        FAIL() << "no error";
    } catch (const GameError& e) {
        EXPECT_NE(e.message().find("non si può creare"), std::string::npos) << e.message();
        EXPECT_NE(e.message().find(picture.string()), std::string::npos) << e.message();
    }
    EXPECT_EQ(readBytes(picture.parent_path()), "a file");

    // maschere/ a file of the player's: the outlines cannot be copied.
    fs::remove(picture.parent_path());
    fs::create_directories(picture);
    writeBytes(picture / "num_schema.txt", "PICTURE_2.txt\r\n004 SI\r\n");
    writeBytes(picture / "maschere", "mine");
    EXPECT_THROW(fill(), GameError);
    EXPECT_EQ(readBytes(picture / "num_schema.txt"), "PICTURE_2.txt\r\n004 SI\r\n");
    EXPECT_EQ(readBytes(picture / "maschere"), "mine");
    // No puzzle entered the list without its outline.
    EXPECT_FALSE(fs::exists(picture / "PICTURE_1.txt"));
    EXPECT_FALSE(fs::exists(picture / "PICTURE_2.txt"));
}

// --- Updates of the shipped puzzles ---

namespace {

using Files = std::map<std::string, std::string>;   // path relative to the data folder -> bytes

// What a data folder holds, but for the waiting program's link and the record of copies.
Files contentsOf(const fs::path& folder)
{
    Files out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && !e.is_symlink() && e.path().filename() != kInstalledRecordName)
            out[e.path().lexically_relative(folder).string()] = readBytes(e.path());
    return out;
}

// The files of one puzzle in a folder, with their bytes.
Files puzzleIn(const fs::path& folder, const std::string& key)
{
    Files out;
    for (const fs::path& rel : filesOfPuzzle(folder, key))
        out[rel.string()] = readBytes(folder / rel);
    return out;
}

// A later version of shipped puzzle 2: another title, another size, another
// outline's name, and a companion picture.
void shipNewPuzzleTwo(const fs::path& shipped)
{
    FixturePuzzle two;
    two.key = "PICTURE_2.txt";
    two.title = "Due, nuova";
    two.pieces = 6;
    two.mask = "maschera_2b.gif";
    writePuzzle(shipped, two);
    writeBytes(shipped / "PICTURE_2.hd.jpg", "a sharper picture");
}

std::vector<std::string> halfWritten(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().extension() == ".tmp")
            out.push_back(e.path().lexically_relative(folder).string());
    return out;
}

} // namespace

TEST(FilesOfPuzzle, ArePicturesNamedAfterItsKeyItsSolutionAndItsOutlineTheDescriptionLast)
{
    ScriptedPlatform p;
    FixturePuzzle one;
    one.mask = "maschera_1.gif";
    writePuzzle(p.data(), one);
    FixturePuzzle ten;
    ten.key = "PICTURE_10.txt";
    ten.mask = "maschera_10.gif";
    writePuzzle(p.data(), ten);
    writeBytes(p.data() / "PICTURE_1.hd.jpg", "x");
    writeBytes(p.data() / "picture_1.Grande.PNG", "x");   // any case
    writeBytes(p.data() / "PICTURE_1.txt.12-3.tmp", "half");
    writeBytes(p.data() / "PICTURE_1x.gif", "x");         // another name, not PICTURE_1.
    const std::vector<fs::path> expected = {"PICTURE_1.gif", "PICTURE_1.hd.jpg", "picture_1.Grande.PNG",
                                            "soluzione_001.txt", "maschere/maschera_1.gif", "PICTURE_1.txt"};
    std::vector<fs::path> found = filesOfPuzzle(p.data(), "PICTURE_1.txt");
    ASSERT_EQ(found.size(), expected.size());
    EXPECT_EQ(found.back(), fs::path("PICTURE_1.txt"));
    std::sort(found.begin(), found.end());
    std::vector<fs::path> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(found, sorted);
    // Without its description, a puzzle has no outline yet.
    fs::remove(p.data() / "PICTURE_10.txt");
    EXPECT_EQ(filesOfPuzzle(p.data(), "PICTURE_10.txt"),
              (std::vector<fs::path>{"PICTURE_10.gif", "soluzione_010.txt"}));
}

TEST_F(FillPlayerFolder, APuzzleThePlayerNeverChangedFollowsTheInstalledVersionWhole)
{
    fill();
    shipNewPuzzleTwo(shipped);
    fill();
    EXPECT_EQ(puzzleIn(picture, "PICTURE_2.txt"), puzzleIn(shipped, "PICTURE_2.txt"));
    EXPECT_TRUE(fs::exists(picture / "maschere" / "maschera_2b.gif"));

    // The next version drops the companion and changes the solution: the
    // player's puzzle loses the companion too.
    fs::remove(shipped / "PICTURE_2.hd.jpg");
    writeBytes(shipped / "soluzione_002.txt", "1;1\r\n2;2\r\n3;3\r\n4;4\r\n5;5\r\n6;6\r\n");
    fill();
    EXPECT_EQ(puzzleIn(picture, "PICTURE_2.txt"), puzzleIn(shipped, "PICTURE_2.txt"));
    EXPECT_FALSE(fs::exists(picture / "PICTURE_2.hd.jpg"));
    EXPECT_EQ(halfWritten(picture), std::vector<std::string>{});
}

TEST_F(FillPlayerFolder, APuzzleThePlayerChangedStaysTheirsEveryFileOfIt)
{
    const std::vector<std::pair<const char*, void (*)(const fs::path&)>> changes = {
        {"its solution edited", [](const fs::path& pic) { writeBytes(pic / "soluzione_002.txt", "0;0\r\n"); }},
        {"its title edited",
         [](const fs::path& pic) {
             std::string d = readBytes(pic / "PICTURE_2.txt");
             writeBytes(pic / "PICTURE_2.txt", d.replace(4, 5, "Mia  "));
         }},
        {"a picture of the player's added to it", [](const fs::path& pic) { writeBytes(pic / "PICTURE_2.mia.png", "x"); }},
        {"its outline drawn anew", [](const fs::path& pic) { writeBytes(pic / "maschere" / "maschera_2.gif", "x"); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        ScriptedPlatform fresh;
        picture = fresh.folder() / "picture";
        FixturePuzzle two;
        two.key = "PICTURE_2.txt";
        two.mask = "maschera_2.gif";
        two.pieces = 4;
        writePuzzle(shipped, two);   // the version the player got
        fs::remove(shipped / "PICTURE_2.hd.jpg");
        fill();
        change(picture);
        const Files theirs = puzzleIn(picture, "PICTURE_2.txt");
        shipNewPuzzleTwo(shipped);
        fill();
        EXPECT_EQ(puzzleIn(picture, "PICTURE_2.txt"), theirs);
        EXPECT_FALSE(fs::exists(picture / "PICTURE_2.hd.jpg"));
        // The others still follow the installed version.
        EXPECT_EQ(puzzleIn(picture, "PICTURE_1.txt"), puzzleIn(shipped, "PICTURE_1.txt"));
    }
}

TEST_F(FillPlayerFolder, AnIncompleteShippedPuzzleIsCompletedWholeFromTheInstalledVersion)
{
    // A file of an unchanged puzzle lost: it comes back.
    fill();
    fs::remove(picture / "soluzione_002.txt");
    fill();
    EXPECT_EQ(puzzleIn(picture, "PICTURE_2.txt"), puzzleIn(shipped, "PICTURE_2.txt"));

    // Lost, and the installed version changed meanwhile: the new one, whole.
    fs::remove(picture / "soluzione_002.txt");
    shipNewPuzzleTwo(shipped);
    fill();
    EXPECT_EQ(puzzleIn(picture, "PICTURE_2.txt"), puzzleIn(shipped, "PICTURE_2.txt"));
}

TEST_F(FillPlayerFolder, AFirstFillCutShortThenAnUpdateStillGivesThePuzzleWhole)
{
    // An earlier version's first start ended after the bundle of puzzle 2,
    // with no record of copies; its saved layout named puzzle 2.
    fs::create_directories(picture);
    fs::copy_file(shipped / "PICTURE_2.gif", picture / "PICTURE_2.gif");
    writeBytes(picture / "num_schema.txt", "PICTURE_2.txt\r\n004 NO\r\n");
    shipNewPuzzleTwo(shipped);   // then the update
    fill();
    EXPECT_EQ(puzzleIn(picture, "PICTURE_2.txt"), puzzleIn(shipped, "PICTURE_2.txt"));
    EXPECT_EQ(readBytes(picture / "num_schema.txt"), "PICTURE_2.txt\r\n004 NO\r\n");
}

TEST_F(FillPlayerFolder, CopiesMadeBeforeAnyRecordFollowLaterVersions)
{
    // A folder filled by a version that kept no record: the shipped files, as they were.
    fs::create_directories(picture.parent_path());
    fs::copy(shipped, picture, fs::copy_options::recursive);
    fill();
    EXPECT_TRUE(fs::exists(picture / kInstalledRecordName));
    shipNewPuzzleTwo(shipped);
    fill();
    EXPECT_EQ(puzzleIn(picture, "PICTURE_2.txt"), puzzleIn(shipped, "PICTURE_2.txt"));
}

TEST_F(FillPlayerFolder, AnUnchangedSoundFollowsTooAndAChangedOneStays)
{
    fill();
    writeBytes(picture / "aggiusta.wav", "RIFF the player's own snap");
    writeBytes(shipped / "aggiusta.wav", "RIFF a better snap");
    writeBytes(shipped / "applausi.wav", "RIFF a longer applause");
    fill();
    EXPECT_EQ(readBytes(picture / "aggiusta.wav"), "RIFF the player's own snap");
    EXPECT_EQ(readBytes(picture / "applausi.wav"), "RIFF a longer applause");
}

TEST_F(FillPlayerFolder, TwoStartsFillingAtOnceNeverFail)
{
    // Four starts at the same moment, again and again, while versions change.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        if (round % 2 == 1)
            shipNewPuzzleTwo(shipped);
        else
            writeBytes(shipped / "PICTURE_2.hd.jpg", "version " + std::to_string(round));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> starts;
        for (int k = 0; k < 4; ++k) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                char c;
                [[maybe_unused]] auto n = ::read(go[0], &c, 1);   // all start together
                try {
                    fill();
                } catch (const GameError& e) {
                    std::fprintf(stderr, "start %d: %s\n", k, e.message().c_str());
                    ::_exit(1);
                }
                ::_exit(0);
            }
            starts.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);   // the children read the end of the pipe: go
        for (pid_t pid : starts) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a start failed";
        }
        EXPECT_EQ(puzzleIn(picture, "PICTURE_2.txt"), puzzleIn(shipped, "PICTURE_2.txt"));
        EXPECT_EQ(halfWritten(picture), std::vector<std::string>{});
    }
}

TEST_F(FillPlayerFolder, InstalledIntoTheHomeTheFolderIsTheInstalledOneAndNothingIsCopied)
{
    writeBytes(shipped / "num_schema.txt", "PICTURE_2.txt\r\n004 SI\r\n");   // the player's saved layout there
    fs::remove(shipped / "attesa");   // installed elsewhere
    const Files before = contentsOf(shipped);
    // The same folder, also when reached through another path.
    const fs::path alias = home.folder() / "dati";
    fs::create_directory_symlink(shipped, alias);
    for (const fs::path& same : {shipped, alias / "."}) {
        fillPlayerFolder(shipped, same, waiting);
        EXPECT_EQ(contentsOf(shipped), before);
        EXPECT_FALSE(fs::exists(shipped / kInstalledRecordName));
        EXPECT_EQ(fs::read_symlink(shipped / "attesa"), waiting);
    }
}

TEST_F(FillPlayerFolder, ACopyThatFailsSaysWhyAndLeavesNoHalfFile)
{
    struct Fault {
        const char* what;
        const char* reason;
        std::function<void()> breakIt;
    };
    const Fault faults[] = {
        {"read-only folder", "(permesso negato)",
         [&] {
             ASSERT_EQ(::chmod(root.folder().c_str(), 0755), 0);   // the installed data, readable by all
             becomeOrdinaryUser(home.folder());
             ASSERT_EQ(::chmod(picture.c_str(), 0555), 0);
         }},
        {"full disk", "(il disco è pieno)",
         [&] {
             mountSmallDisk(picture, 256 << 10);
             fillUpDisk(picture / "riempitivo");
         }},
    };
    fs::create_directories(picture);
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        const std::string outcome = inChild([&] {
            f.breakIt();
            const Files before = contentsOf(picture);
            try {
                fill();
                ADD_FAILURE() << "the fill went through";
            } catch (const GameError& e) {
                EXPECT_EQ(e.file().rfind(picture.string() + "/", 0), 0u) << e.message();
                EXPECT_NE(e.message().find("non si può copiare nella cartella dei dati del giocatore " +
                                           std::string(f.reason)),
                          std::string::npos)
                    << e.message();
            }
            EXPECT_EQ(contentsOf(picture), before);
            EXPECT_EQ(halfWritten(picture), std::vector<std::string>{});
        });
        if (outcome.rfind(kSkippedInChild, 0) == 0) {
            std::printf("%s: %s\n", f.what, outcome.c_str());
            continue;
        }
        EXPECT_EQ(outcome, "");
    }
}
