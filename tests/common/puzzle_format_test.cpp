#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/puzzle_format.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

// The maker names a puzzle's files by number; the game derives them from the
// description file's name. Both must land on the same files.
TEST(PuzzleFormat, NamesByNumberAreTheNamesTheGameDerives)
{
    for (int n : {1, 7, 42, 99, 100, 999, 1000, 123456}) {
        const std::string key = descriptionName(n);
        EXPECT_EQ(bundleFileName(key), bundleName(n)) << n;
        EXPECT_EQ(solutionFileName(key), solutionName(n)) << n;
    }
    EXPECT_EQ(descriptionName(7), "PICTURE_7.txt");
    EXPECT_EQ(solutionName(7), "soluzione_007.txt");
    EXPECT_EQ(defaultOutlineName(7), "maschera_7.gif");
}

TEST(PuzzleFormat, DescriptionAndSolutionLines)
{
    const Description d{"Castello", "maschera_3.gif", 3000, {900, 1100}};
    EXPECT_EQ(descriptionLines(d), (std::vector<std::string>{"002 Castello", "maschera_3.gif", "3000", "900", "1100"}));
    const Description full{"Tutti", "m.gif", 1, std::vector<size_t>(208, 5)};
    EXPECT_EQ(descriptionLines(full)[0], "208 Tutti");
    EXPECT_EQ(solutionLines({{12, 7}, {0, 0}, {-3, 405}}), (std::vector<std::string>{"12;7", "0;0", "-3;405"}));
}

TEST(PuzzleFormat, WriteFileAtomicReplacesWholeAndFailsNamingTheFile)
{
    ScriptedPlatform p;
    const fs::path f = p.data() / "PICTURE_1.gif";
    writeBytes(f, std::string(5000, 'x'));
    writeFileAtomic(f, std::string("GIF89a\0\1", 8));
    EXPECT_EQ(readBytes(f), std::string("GIF89a\0\1", 8));
    EXPECT_EQ(listFolder(p.data()), std::vector<std::string>{"PICTURE_1.gif"});
    try {
        writeFileAtomic(p.data() / "manca" / "x.gif", "x");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const GameError& e) {
        EXPECT_NE(e.message().find("x.gif"), std::string::npos) << e.message();
    }
}

// The temporary names of the file store: a start sweeps those of processes
// that have ended, and nothing else.
TEST(FileStore, AStartSweepsTheTemporaryFilesOfEndedProcessesAlone)
{
    ScriptedPlatform p;
    // A process that has ended: a child that ran and was reaped.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended), alive = std::to_string(getpid());
    struct Name {
        std::string name;
        bool kept;
    };
    const Name names[] = {
        {"num_schema.txt." + dead + "-3.tmp", false},
        {"PICTURE_1000.gif." + dead + "-12.tmp", false},
        {"num_schema.txt." + alive + "-1.tmp", true},   // a write under way
        {"num_schema.txt", true},
        {"num_schema.txt.tmp", true},                   // not of this scheme
        {"appunti." + dead + "-x.tmp", true},
        {"foto." + dead + "-1.jpg", true},
    };
    for (const Name& n : names)
        writeBytes(p.data() / n.name, "x");
    fs::create_directories(p.data() / ("cartella." + dead + "-1.tmp"));
    sweepTemporaries(p.data());
    for (const Name& n : names)
        EXPECT_EQ(fs::exists(p.data() / n.name), n.kept) << n.name;
    EXPECT_TRUE(fs::is_directory(p.data() / ("cartella." + dead + "-1.tmp")));
    // Each name the store makes is one it sweeps once its process has ended.
    const fs::path mine = temporaryBeside(p.data() / "num_schema.txt");
    EXPECT_EQ(mine.filename().string().rfind("num_schema.txt." + alive + "-", 0), 0u);
    EXPECT_TRUE(isTemporaryName(mine.filename().string()));
}
