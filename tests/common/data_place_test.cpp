/*
 * Tests where the game keeps its data and how names are found in the layered folder, which is the
 * player's writable folder over one or more installed folders. chooseDataPlace and dataPlaceFor
 * pick appDir from the program folder, its writability, installed data, XDG_DATA_HOME and HOME.
 * useDataPlace then sets the layers globally: findInFolder, placeInFolder, listFolder and
 * makeLayeredFolder all resolve against them until useDataLayers({}) clears them. Later tests
 * cover a record of copies made earlier, extra installs from XDG_DATA_DIRS, a whole game that
 * writes only to the player's folder, saves that fail in a child, and filesOfPuzzle.
 */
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
#include "common/puzzle_format.h"
#include "platform/data_place.h"
#include "scripted_platform.h"
#include "common/datafolder.h"
#include "handlers.h"

namespace fs = std::filesystem;

namespace {

// Held as std::string so the expected paths can be joined with +.
const std::string kPkg = kPackageName;

// Every file under a folder with its bytes.
std::map<std::string, std::string> contentsOfTree(const fs::path& folder)
{
    // Keys are paths relative to folder, so two snapshots of one tree compare equal only when no
    // file was added, removed or changed.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out[e.path().lexically_relative(folder).string()] = readBytes(e.path());
    return out;
}

// One chooseDataPlace call and what it should give. An empty appDir marks a case where only a
// non-empty problem and the installed flag are checked.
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
    // A writable program folder wins even when installed data exists, and so does a read-only one
    // when no installed data exists. Installed data uses XDG_DATA_HOME/<pkg>/, with a trailing
    // slash not doubled, else HOME/.local/share/<pkg>/. A relative XDG_DATA_HOME is skipped, and
    // an empty or relative HOME with nothing else to use gives a problem.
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
        // The installed paths follow from the program folder /usr/bin/: its parent plus
        // share/<pkg>/picture and libexec/<pkg>/attesa.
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
    // HOME is saved and restored at the end because setenv and unsetenv change the environment for
    // every later test in the process.
    const char* set = std::getenv("HOME");
    const std::string saved = set ? set : "";
    // The account's home folder from the password database is the expected answer when HOME is
    // unset or empty.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    ScriptedPlatform p;
    const std::string program = (p.folder() / "bin").string() + "/";
    // Creating the installed data folder for this program folder is what makes dataPlaceFor report
    // an installed game.
    fs::create_directories(installedDataFolder(program));
    ::unsetenv("XDG_DATA_HOME");
    for (const char* home : {static_cast<const char*>(nullptr), "", "/home/ada"}) {
        SCOPED_TRACE(home ? home : "unset");
        if (home)
            ::setenv("HOME", home, 1);
        else
            ::unsetenv("HOME");
        // HOME when it is set and not empty, else the account's pw_dir.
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

// /opt/gioco/bin/ has the parent /opt/gioco, so the data is /opt/gioco/share/<pkg>/picture and the
// waiting program is /opt/gioco/libexec/<pkg>/attesa.
TEST(DataPlace, InstalledDataIsFoundFromTheProgramsFolder)
{
    EXPECT_EQ(installedDataFolder("/opt/gioco/bin/"), fs::path("/opt/gioco/share/" + kPkg + "/picture"));
    EXPECT_EQ(installedWaitingProgram("/opt/gioco/bin/"), fs::path("/opt/gioco/libexec/" + kPkg + "/attesa"));
}

namespace {

// An installed tree: share/<pkg>/picture with two puzzles, the sounds and the
// first layout; libexec/<pkg>/attesa; and the player's folder over it, not
// made yet.
class LayeredFolder : public ::testing::Test {
protected:
    LayeredFolder()
    {
        // The fixture hands the installed paths to useDataPlace directly, so this tree does not
        // need the share/<pkg> layout.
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
        // A saved layout naming PICTURE_2.txt with four positions. The whole-game tests expect a
        // start to pick that puzzle with 4 pieces.
        writeSavedLayoutFile(shipped, "PICTURE_2.txt", 4, "NO", {{10, 20}, {30, 40}, {50, 60}, {70, 80}});
        // The game's folder is the player's: programFolder()/picture.
        picture = game.data();
        // The player's folder is removed so tests can check that lookups alone never create it.
        fs::remove_all(picture);
        place.installed = true;
        place.appDir = game.programFolder();
        place.shipped = shipped;
        place.waitingProgram = waiting;
        useDataPlace(place);
    }
    // The layers are process-wide, so they are cleared here and no later test inherits them.
    ~LayeredFolder() override { useDataLayers({}); }

    // Two separate scripted folders: root holds the installed tree, and game supplies the player's
    // picture folder.
    ScriptedPlatform root, game;   // the installed tree; the game with the player's folder
    DataPlace place;
    fs::path shipped, waiting, picture;
};

// The game's outside world, with its scratch picture out of the data folder
// (as the installed game keeps it).
class ScratchElsewhere : public ScriptedPlatform {
public:
    // The scratch picture sits beside the platform's folder rather than inside the data folder, so
    // tests unlink it themselves.
    std::string scratchPictureFile() override { return (folder().parent_path() / scratchName).string(); }
    // The process id in the name keeps concurrent runs from sharing one scratch file.
    std::string scratchName = "scratch-" + std::to_string(::getpid()) + ".gif";
};

} // namespace

// read is where findInFolder resolves a name, and write is where placeInFolder would store it.
// Lookups ignore case, and a write keeps the player's existing spelling, for example
// picture_2.TXT. A name found nowhere goes to the player's path. A path outside the layers maps to
// itself, and asking through the installed outline folder still finds the player's outline first.
TEST_F(LayeredFolder, EachNameIsFoundInThePlayersFolderFirstThenInTheInstalledOne)
{
    // The player's own puzzle, a changed copy of a shipped one under another
    // case, a changed outline, and the saved layout.
    FixturePuzzle own;
    own.key = "PICTURE_1000.txt";
    own.mask = "maschera_1000.gif";
    writePuzzle(picture, own);
    writeBytes(picture / "picture_2.TXT", "004 Mia\r\nmaschera_2.gif\r\n");
    writeBytes(picture / "maschere" / "maschera_1.gif", "mine");
    writeBytes(picture / "num_schema.txt", "PICTURE_1000.txt\r\n003 NO\r\n");
    struct Case {
        const char* what;
        fs::path folder;
        std::string name;
        fs::path read, write;
    };
    const fs::path masks = picture / "maschere";
    const Case cases[] = {
        {"installed only", picture, "PICTURE_1.gif", shipped / "PICTURE_1.gif", picture / "PICTURE_1.gif"},
        {"installed, any case", picture, "Aggiusta.WAV", shipped / "aggiusta.wav", picture / "Aggiusta.WAV"},
        {"the player's, shadowing", picture, "PICTURE_2.txt", picture / "picture_2.TXT", picture / "picture_2.TXT"},
        {"the player's own", picture, "PICTURE_1000.gif", picture / "PICTURE_1000.gif", picture / "PICTURE_1000.gif"},
        {"the saved layout", picture, "num_schema.txt", picture / "num_schema.txt", picture / "num_schema.txt"},
        {"an outline, the player's", masks, "maschera_1.gif", masks / "maschera_1.gif", masks / "maschera_1.gif"},
        {"an outline, installed", masks, "maschera_2.gif", shipped / "maschere/maschera_2.gif", masks / "maschera_2.gif"},
        {"through the installed folder", shipped / "maschere", "maschera_1.gif", masks / "maschera_1.gif",
         masks / "maschera_1.gif"},
        {"the waiting program", picture, "attesa", waiting, picture / "attesa"},
        {"nowhere", picture, "PICTURE_7.gif", picture / "PICTURE_7.gif", picture / "PICTURE_7.gif"},
        {"outside the layers", root.folder(), "share", root.folder() / "share", root.folder() / "share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findInFolder(c.folder, c.name), c.read);
        EXPECT_EQ(placeInFolder(c.folder, c.name), c.write);
    }
    // The listing is the union, a name alike but for case once, the player's.
    EXPECT_EQ(listFolder(picture),
              (std::vector<std::string>{"aggiusta.wav", "applausi.wav", "num_schema.txt", "PICTURE_1.gif",
                                        "PICTURE_1.txt", "PICTURE_1000.gif", "PICTURE_1000.txt", "PICTURE_2.gif",
                                        "picture_2.TXT", "soluzione_001.txt", "soluzione_002.txt",
                                        "soluzione_1000.txt"}));
    // Both listings join the layers with one entry per name ignoring case, use the player's
    // spelling when both layers hold the name, and are ordered ignoring case.
    EXPECT_EQ(listFolder(masks), (std::vector<std::string>{"maschera_1.gif", "maschera_1000.gif", "maschera_2.gif"}));
}

TEST_F(LayeredFolder, LookingUpMakesNothingAndTheFirstWriteMakesThePlayersFolder)
{
    EXPECT_EQ(findInFolder(picture, "num_schema.txt"), shipped / "num_schema.txt");
    // Nine installed files: the .gif, .txt and solution file of each of the two puzzles, the two
    // sounds and the layout. Outline files sit one level down and are not listed.
    EXPECT_EQ(listFolder(picture).size(), 9u);
    EXPECT_FALSE(fs::exists(picture));
    std::error_code ec;
    // makeLayeredFolder creates the player's side of a layered folder. For a folder outside the
    // layers it reports success but creates nothing.
    ASSERT_TRUE(makeLayeredFolder(picture / "maschere", ec)) << ec.message();
    EXPECT_TRUE(fs::is_directory(picture / "maschere"));
    // Outside the layers, nothing is made.
    ASSERT_TRUE(makeLayeredFolder(root.folder() / "altrove", ec));
    EXPECT_FALSE(fs::exists(root.folder() / "altrove"));
}

TEST_F(LayeredFolder, InstalledIntoTheHomeTheTwoFoldersAreOne)
{
    // With shipped equal to the player's folder, one file must be listed once, not once per layer.
    place.shipped = picture;
    fs::create_directories(picture);
    writeBytes(picture / "PICTURE_5.txt", "x");
    useDataPlace(place);
    EXPECT_EQ(listFolder(picture), std::vector<std::string>{"PICTURE_5.txt"});
    EXPECT_EQ(findInFolder(picture, "attesa"), waiting);
    // Beside the program there are no layers.
    place.installed = false;
    // Without an installed place the folder has no layers, so "attesa" is looked up only in
    // picture itself.
    useDataPlace(place);
    EXPECT_FALSE(isLayeredFolder(picture));
    EXPECT_EQ(findInFolder(picture, "attesa"), picture / "attesa");
}

// A player's folder that an earlier version filled with copies of the
// installed puzzles, and its record of them: the copies nobody changed are
// seen through to the installed files (an update reaches the player), the
// changed ones and the player's own are the player's, and a copy the game
// writes becomes the player's at once.
TEST_F(LayeredFolder, AnEarlierVersionsUnchangedCopiesAreSeenThroughAndChangedOnesAreThePlayers)
{
    writeBytes(picture / "PICTURE_1.txt", "old copy");
    writeBytes(picture / "num_schema.txt", "old layout copy");
    writeBytes(picture / "maschere" / "maschera_1.gif", "old outline copy");
    writeBytes(picture / "PICTURE_9.txt", "a puzzle the package no longer ships");
    writeBytes(picture / "PICTURE_2.gif", "the player's change");
    // Builds one record line: a 64-character field, the file's size, its change time in
    // nanoseconds plus shiftChange, "1 2", and the relative path. A shift of 1 makes
    // PICTURE_2.gif's recorded time differ from its real one, so that copy counts as changed.
    auto line = [&](const std::string& rel, long long shiftChange = 0) {
        struct stat st {};
        EXPECT_EQ(::stat((picture / rel).c_str(), &st), 0) << rel;
        return std::string(64, 'a') + " " + std::to_string(st.st_size) + " " +
               std::to_string(st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec + shiftChange) + " 1 2 " + rel +
               "\n";
    };
    // A malformed line and a path that climbs out of the folder sit among the good entries. The
    // lookups below must still work with them present.
    const std::string record = line("PICTURE_1.txt") + line("num_schema.txt") + line("maschere/maschera_1.gif") +
                               line("PICTURE_9.txt") + line("PICTURE_2.gif", 1) + "not a line\n" +
                               std::string(64, 'b') + " 1 2 3 4 ../../share/picture/PICTURE_1.gif\n";
    // The record is written before useDataPlace, and the cases below show that useDataPlace takes
    // it into account.
    writeBytes(picture / kEarlierCopiesRecord, record);
    useDataPlace(place);

    const fs::path masks = picture / "maschere";
    struct Case {
        const char* what;
        fs::path folder;
        std::string name;
        fs::path read;
    };
    // A recorded copy whose size and change time still match resolves to the installed file, under
    // any case. A mismatched one, or one with no installed file, stays the player's.
    const Case cases[] = {
        {"an unchanged copy", picture, "PICTURE_1.txt", shipped / "PICTURE_1.txt"},
        {"an unchanged copy, other case", picture, "picture_1.TXT", shipped / "PICTURE_1.txt"},
        {"an unchanged copy of the layout", picture, "num_schema.txt", shipped / "num_schema.txt"},
        {"an unchanged copy of an outline", masks, "maschera_1.gif", shipped / "maschere/maschera_1.gif"},
        {"changed since it was copied", picture, "PICTURE_2.gif", picture / "PICTURE_2.gif"},
        {"no longer installed", picture, "PICTURE_9.txt", picture / "PICTURE_9.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findInFolder(c.folder, c.name), c.read);
    }
    const std::vector<std::string> names = listFolder(picture);
    // A seen-through copy and the installed file it hides are listed once together.
    EXPECT_EQ(std::count(names.begin(), names.end(), "PICTURE_1.txt"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PICTURE_9.txt"), 1);

    // The game saves its layout over the copy: from then on it is the player's.
    EXPECT_EQ(placeInFolder(picture, "num_schema.txt"), picture / "num_schema.txt");
    // placeInFolder points at the player's file. Writing it changes its change time, so it stops
    // matching the record at once.
    writeBytes(picture / "num_schema.txt", "the player's layout");
    EXPECT_EQ(findInFolder(picture, "num_schema.txt"), picture / "num_schema.txt");
    // And the next start sees the change by the file itself.
    useDataPlace(place);
    EXPECT_EQ(findInFolder(picture, "num_schema.txt"), picture / "num_schema.txt");
    // Re-reading the record leaves the untouched PICTURE_1.txt copy still seen through.
    EXPECT_EQ(findInFolder(picture, "PICTURE_1.txt"), shipped / "PICTURE_1.txt");
}

// Other installs named by $XDG_DATA_DIRS add their puzzles below the
// program's own, in order, each folder once; relative entries and folders
// without the game's data are not taken.
TEST(InstalledDataFolders, TheProgramsOwnThenEachOfXdgDataDirsThatHoldsTheGamesData)
{
    ScriptedPlatform root;
    const fs::path a = root.folder() / "a", b = root.folder() / "b", none = root.folder() / "none";
    const fs::path shipped = a / kPkg / "picture", other = b / kPkg / "picture";
    fs::create_directories(shipped);
    fs::create_directories(other);
    fs::create_directories(none);
    // The list holds a relative entry (skipped), a folder without <pkg>/picture (skipped), b with
    // a trailing slash (taken), a, which is the program's own, and b again. The result is
    // {shipped, other}: the program's own first, then each folder once.
    const std::string dirs = "relative/share:" + none.string() + ":" + b.string() + "/:" + a.string() + ":" +
                             b.string();
    EXPECT_EQ(installedDataFolders(shipped, dirs), (std::vector<fs::path>{shipped, other}));
    EXPECT_EQ(installedDataFolders(shipped, none.string()), std::vector<fs::path>{shipped});
}

TEST_F(LayeredFolder, APuzzleOfAnotherInstallIsListedAndTheProgramsOwnComesFirst)
{
    const fs::path share = root.folder() / "altra";
    const fs::path other = share / kPkg / "picture";
    FixturePuzzle three;
    three.key = "PICTURE_3.txt";
    three.mask = "maschera_3.gif";
    writePuzzle(other, three);
    writeBytes(other / "aggiusta.wav", "RIFF another snap");
    const char* was = std::getenv("XDG_DATA_DIRS");
    const std::string saved = was ? was : "";
    ::setenv("XDG_DATA_DIRS", share.c_str(), 1);
    // XDG_DATA_DIRS is read while useDataPlace runs, so it is restored right after without
    // changing the layers.
    useDataPlace(place);
    was ? ::setenv("XDG_DATA_DIRS", saved.c_str(), 1) : ::unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(findInFolder(picture, "PICTURE_3.txt"), other / "PICTURE_3.txt");
    EXPECT_EQ(findInFolder(picture / "maschere", "maschera_3.gif"), other / "maschere" / "maschera_3.gif");
    // aggiusta.wav exists in both installs, and the program's own copy wins.
    EXPECT_EQ(findInFolder(picture, "aggiusta.wav"), shipped / "aggiusta.wav");
    const std::vector<std::string> names = listFolder(picture);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PICTURE_3.txt"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "aggiusta.wav"), 1);
}

// The whole game on the layered folder: the installed puzzle and layout are
// played without a file of the player's, and a save makes the folder.
TEST_F(LayeredFolder, TheGamePlaysTheInstalledPuzzleAndWritesOnlyToThePlayersFolder)
{
    ScratchElsewhere outside;
    // 64 draws of 0.5 feed the piece scatter during the start.
    outside.draws.assign(64, 0.5);
    place.appDir = outside.programFolder();
    picture = outside.data();
    fs::remove_all(picture);
    useDataPlace(place);
    // A snapshot of the whole installed tree, compared byte for byte after the save.
    const auto before = contentsOfTree(root.folder());
    Game g(outside);
    // The start has to pick the saved layout's puzzle, count the two installed puzzles, and launch
    // the installed waiting program once, all without creating the player's folder.
    Form_Activate(g);
    EXPECT_EQ(g.state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(g.state.pieceCount, 4);
    EXPECT_EQ(g.state.puzzleFileCount, 2);
    EXPECT_EQ(outside.waitingProgramStarts, std::vector<std::string>{waiting.string()});
    EXPECT_FALSE(fs::exists(picture)) << "the start wrote into the player's folder";
    // The save is the first write, so it creates the player's folder with num_schema.txt as its
    // only file.
    writeSavedLayout(g);
    std::vector<std::string> written;
    for (const auto& [name, bytes] : contentsOfTree(picture))
        written.push_back(name);
    EXPECT_EQ(written, std::vector<std::string>{"num_schema.txt"});
    ASSERT_TRUE(fs::exists(picture / "num_schema.txt"));
    EXPECT_EQ(readBytes(picture / "num_schema.txt").rfind("PICTURE_2.txt\r\n004 NO\r\n", 0), 0u);
    // The layout text must begin with the key and "004 NO", the piece count written with three
    // digits.
    EXPECT_EQ(contentsOfTree(root.folder()), before) << "the installed folder changed";
    ::unlink(outside.scratchPictureFile().c_str());
}

// A player's folder that cannot be written stops no start: the installed
// puzzle plays, and the save says why it fails.
TEST_F(LayeredFolder, AFullOrReadOnlyPlayersFolderPlaysAndTheSaveSaysWhy)
{
    // reason is text that must appear in the save's GameError message. breakIt makes the player's
    // home unwritable in its own way.
    struct Fault {
        const char* what;
        const char* reason;
        std::function<void(const fs::path& home)> breakIt;
    };
    const Fault faults[] = {
        {"read-only home", "permesso negato",
         [&](const fs::path& home) {
             // The installed data is made readable to everyone before becomeOrdinaryUser, and only
             // then is home made read-only, so picture/ cannot be created.
             ASSERT_EQ(::chmod(root.folder().c_str(), 0755), 0);   // the installed data, readable by all
             becomeOrdinaryUser(home);
             ASSERT_EQ(::chmod(home.c_str(), 0555), 0);
         }},
        {"full disk", "il disco è pieno",
         [&](const fs::path& home) {
             // 256 << 10 is 262144 bytes, mounted on home and then filled.
             mountSmallDisk(home, 256 << 10);
             fillUpDisk(home / "riempitivo");
         }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        ScratchElsewhere outside;
        outside.draws.assign(64, 0.5);
        // The home is the game's program folder: picture/ is to be made in it.
        const fs::path home = outside.folder();
        fs::remove_all(outside.data());
        place.appDir = outside.programFolder();
        // The outcome string reports the body's result: empty means every check passed. An outcome
        // starting with kSkippedInChild is printed and the case skipped, and anything else fails.
        const std::string outcome = inChild([&] {
            useDataPlace(place);
            f.breakIt(home);
            Game g(outside);
            Form_Activate(g);
            EXPECT_EQ(g.state.currentPuzzle, "PICTURE_2.txt");
            // The fourth piece being visible shows the start loaded all four pieces of
            // PICTURE_2.txt despite the broken folder.
            EXPECT_EQ(g.form.Image1[3].visible, true);
            try {
                writeSavedLayout(g);
                ADD_FAILURE() << "the save went through";
            } catch (const GameError& e) {
                EXPECT_NE(e.message().find(f.reason), std::string::npos) << e.message();
            }
            // A failed save must leave no num_schema.txt behind.
            EXPECT_FALSE(fs::exists(outside.data() / "num_schema.txt"));
            ::unlink(outside.scratchPictureFile().c_str());
        });
        if (outcome.rfind(kSkippedInChild, 0) == 0) {
            std::printf("%s: %s\n", f.what, outcome.c_str());
            continue;
        }
        EXPECT_EQ(outcome, "");
    }
}

// The paths are relative to the data folder. They include the .gif and any picture named after the
// key's stem plus a dot in any case, the solution file numbered with three digits, the outline
// named by the description, and the description itself. The .tmp file and PICTURE_1x.gif are not
// included.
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
    // The description's last place is checked before sorting, which would lose it.
    EXPECT_EQ(found.back(), fs::path("PICTURE_1.txt"));
    std::sort(found.begin(), found.end());
    std::vector<fs::path> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(found, sorted);
    // Without its description, a puzzle has no outline yet.
    fs::remove(p.data() / "PICTURE_10.txt");
    // The solution number is padded to three digits, so PICTURE_10 gives soluzione_010.txt.
    EXPECT_EQ(filesOfPuzzle(p.data(), "PICTURE_10.txt"),
              (std::vector<fs::path>{"PICTURE_10.gif", "soluzione_010.txt"}));
}

