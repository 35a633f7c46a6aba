#include <gtest/gtest.h>

#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

struct SavedLayout : ::testing::Test {
    ScriptedPlatform p;
    // Members are built in declaration order, so p exists before g is constructed from it.
    Game g{p};
    // The constructor sets appDir for every test; tests that reset the state set it again before
    // reading.
    SavedLayout() { g.state.appDir = p.programFolder(); }
    fs::path file() const { return p.data() / "num_schema.txt"; }
};

} // namespace

TEST_F(SavedLayout, WritesFourDigitPositionsAndReadsThemBack)
{
    g.state.currentPuzzle = "PICTURE_7.txt";
    g.state.pieceCount = 3;
    g.state.savedLayoutFlag = "SI";
    // move takes Left then Top, while each file line holds Top first: (310, 10) is written as
    // "0010 0310".
    g.form.Image1[0].move(310, 10);
    // Fractions are rounded to the nearest whole number: 0.6 gives 0001, 248.2 gives 0248 and 7.4
    // gives 0007, while 1199.5 gives 1200.
    g.form.Image1[1].move(0.6f, 248.2f);
    g.form.Image1[2].move(1199.5f, 7.4f);
    writeSavedLayout(g);
    EXPECT_EQ(readBytes(file()), "PICTURE_7.txt\r\n003 SI\r\n0010 0310\r\n0248 0001\r\n0007 1200\r\n");

    // Resetting to GameState{} clears every remembered value, so whatever readSavedLayout produces
    // comes from the file alone; appDir is cleared with it and must be set again.
    g.state = GameState{};
    g.state.appDir = p.programFolder();
    readSavedLayout(g);
    EXPECT_EQ(g.state.currentPuzzle, "PICTURE_7.txt");
    EXPECT_EQ(g.state.pieceCount, 3);
    EXPECT_EQ(g.state.savedLayoutFlag, "SI");
    EXPECT_EQ(g.state.savedTop[0], 10);
    EXPECT_EQ(g.state.savedLeft[0], 310);
    EXPECT_EQ(g.state.savedTop[1], 248);
    EXPECT_EQ(g.state.savedLeft[1], 1);
    EXPECT_EQ(g.state.savedTop[2], 7);
    EXPECT_EQ(g.state.savedLeft[2], 1200);
}

TEST_F(SavedLayout, NoPiecesGivesExactlyTwoLines)
{
    g.state.currentPuzzle = "PICTURE_3.txt";
    g.state.pieceCount = 0;
    g.state.savedLayoutFlag = "NO";
    writeSavedLayout(g);
    // With no pieces only the two header lines remain, and the count is still padded to three
    // digits.
    EXPECT_EQ(readBytes(file()), "PICTURE_3.txt\r\n000 NO\r\n");
    readSavedLayout(g);
    EXPECT_EQ(g.state.pieceCount, 0);
    EXPECT_EQ(g.state.savedLayoutFlag, "NO");
}

TEST_F(SavedLayout, WritingReplacesTheWholeFileAndLeavesNoTemporaryBehind)
{
    // The 5000 bytes written first are longer than the new content, so the exact match shows the
    // write truncates the file rather than overwriting its start.
    writeBytes(file(), std::string(5000, 'x'));
    g.state.currentPuzzle = "PICTURE_1.txt";
    g.state.pieceCount = 1;
    g.state.savedLayoutFlag = "NO";
    g.form.Image1[0].move(20, 30);
    writeSavedLayout(g);
    EXPECT_EQ(readBytes(file()), "PICTURE_1.txt\r\n001 NO\r\n0030 0020\r\n");
    int entries = 0;
    // A single regular file in the data folder shows that no temporary file is left beside
    // num_schema.txt.
    for (auto& e : fs::directory_iterator(p.data()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

// Line 2 as it may stand in the file: the count is read leniently, the flag
// is taken as it stands.
struct CountCase {
    const char* line2;
    int count;
    const char* flag;
};

class SavedLayoutLine2 : public SavedLayout, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SavedLayoutLine2, CountAndFlag)
{
    const CountCase& c = GetParam();
    // The blanks around the key must be trimmed, because the test expects "PICTURE_2.txt" exactly.
    std::string text = "  PICTURE_2.txt \r\n" + std::string(c.line2) + "\r\n";
    // One position line is written per expected piece, so the file is never shorter than its
    // count.
    for (int i = 0; i < c.count; ++i)
        text += "0001 0002\r\n";
    writeBytes(file(), text);
    readSavedLayout(g);
    EXPECT_EQ(g.state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(g.state.pieceCount, c.count);
    EXPECT_EQ(g.state.savedLayoutFlag, c.flag);
}

// Worked cases: "abc SI" gives count 0 with flag "SI"; "2x9 si" keeps the leading 2 and the
// lowercase flag; "003 SIX" keeps only "SI"; a bare "5" gives an empty flag. The count 208 is
// accepted, while the broken-file suite rejects 209.
INSTANTIATE_TEST_SUITE_P(Cases, SavedLayoutLine2,
                         ::testing::Values(CountCase{"024 SI", 24, "SI"}, CountCase{"24  SI", 24, "SI"},
                                           CountCase{"  7 NO", 7, "NO"}, CountCase{"005", 5, ""},
                                           CountCase{"5", 5, ""}, CountCase{"abc SI", 0, "SI"},
                                           CountCase{"2x9 si", 2, "si"}, CountCase{"", 0, ""},
                                           CountCase{"208 NO", 208, "NO"}, CountCase{"003 SIX", 3, "SI"}));

TEST_F(SavedLayout, PositionFieldsAllowBlanksAround)
{
    // " 12  310" gives Top 12 and Left 310, and "0005 7   " gives Left 7, so blanks inside a
    // four-column field are ignored.
    writeBytes(file(), "PICTURE_2.txt\r\n002 SI\r\n 12  310\r\n0005 7   \r\n");
    readSavedLayout(g);
    EXPECT_EQ(g.state.savedTop[0], 12);
    EXPECT_EQ(g.state.savedLeft[0], 310);
    EXPECT_EQ(g.state.savedTop[1], 5);
    EXPECT_EQ(g.state.savedLeft[1], 7);
}

// Files the load cannot use: each names num_schema.txt and the problem.
struct BrokenCase {
    const char* name;
    const char* text;   // nullptr: no file at all
};

class BrokenSavedLayout : public SavedLayout, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenSavedLayout, FailsNamingTheFile)
{
    const BrokenCase& c = GetParam();
    // A null text leaves no file at all, which is the "missing" case.
    if (c.text)
        writeBytes(file(), c.text);
    try {
        readSavedLayout(g);
        // Reaching this line means the read returned without throwing, which fails the case.
        FAIL() << "no error for " << c.name;
    } catch (const GameError& e) {
        EXPECT_NE(e.file().find("num_schema.txt"), std::string::npos) << e.file();
        EXPECT_FALSE(e.problem().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSavedLayout,
    ::testing::Values(BrokenCase{"missing", nullptr}, BrokenCase{"empty", ""},
                      BrokenCase{"no line 2", "PICTURE_1.txt\r\n"},
                      BrokenCase{"fewer lines than the count", "PICTURE_1.txt\r\n002 SI\r\n0001 0002\r\n"},
                      BrokenCase{"letter in a position", "PICTURE_1.txt\r\n001 SI\r\n00a0 0310\r\n"},
                      BrokenCase{"fraction in a position", "PICTURE_1.txt\r\n001 SI\r\n0010 31.5\r\n"},
                      BrokenCase{"missing Left", "PICTURE_1.txt\r\n001 NO\r\n0010\r\n"},
                      BrokenCase{"empty position line", "PICTURE_1.txt\r\n001 NO\r\n\r\n"},
                      BrokenCase{"count above 208", "PICTURE_1.txt\r\n209 NO\r\n"},
                      BrokenCase{"key with a folder", "../PICTURE_1.txt\r\n000 NO\r\n"},
                      BrokenCase{"key with a backslash", "..\\PICTURE_1.txt\r\n000 NO\r\n"},
                      BrokenCase{"key dot-dot", "..\r\n000 NO\r\n"}, BrokenCase{"empty key", "\r\n000 NO\r\n"}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(SavedLayout, SaveAndQuitWritesSiAndEndsTheProgram)
{
    g.state.currentPuzzle = "PICTURE_4.txt";
    g.state.pieceCount = 1;
    // The state holds "NO", yet the file the command writes says "SI".
    g.state.savedLayoutFlag = "NO";
    g.form.Image1[0].move(400, 300);
    g.state.pulseActive = 1;   // a running pulse does not block the command
    mnuSalvaSchema_Click(g);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(readBytes(file()), "PICTURE_4.txt\r\n001 SI\r\n0300 0400\r\n");
}

TEST_F(SavedLayout, SaveAndQuitDoesNothingWhileBusy)
{
    writeBytes(file(), "PICTURE_4.txt\r\n000 NO\r\n");
    g.state.currentPuzzle = "PICTURE_4.txt";
    // While busy is set, the command neither ends the program nor writes, and the unchanged file
    // proves it.
    g.state.busy = 1;
    mnuSalvaSchema_Click(g);
    EXPECT_FALSE(p.ended);
    EXPECT_EQ(readBytes(file()), "PICTURE_4.txt\r\n000 NO\r\n");
}
