#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "common/errors.h"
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
        "aggiusta.wav",  "applausi.wav",  "num_schema.txt",    "attesa"};
    EXPECT_EQ(playerFiles(), expected);
    for (const std::string& f : expected) {
        if (f != "attesa") {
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
