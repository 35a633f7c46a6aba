/*
 * Tests that puzzle file names are derived from the puzzle key, that number text is parsed and
 * rounded, that the solution file is read into piece positions, and that the catalogue of
 * description files is built. Each fixture test works on one Game over a ScriptedPlatform, writes
 * files into the platform's data folder, then calls a reader and checks the game's state and form.
 * A solution line's offsets are added to wherever the board image stands when the file is read, so
 * the fixture places the board before any read.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/numbers.h"
#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// Starts each test with puzzle PICTURE_7 current, so every solution read looks for
// soluzione_007.txt, with the board at Left 310 and Top 10.
struct Files : ::testing::Test {
    ScriptedPlatform p;
    Game g{p};
    Files()
    {
        g.state.appDir = p.programFolder();
        g.state.currentPuzzle = "PICTURE_7.txt";
        // Solution offsets are added to this position, so every expected number below is 310 plus
        // x and 10 plus y.
        g.form.Image2[0].move(310, 10);   // the board at its design place
    }
    void writeSolution(const std::string& text) { writeBytes(p.data() / "soluzione_007.txt", text); }
};

} // namespace

TEST(PuzzleNames, DerivedFromTheKey)
{
    EXPECT_EQ(bundleFileName("PICTURE_7.txt"), "PICTURE_7.gif");
    EXPECT_EQ(bundleFileName("picture_7.TXT"), "picture_7.gif");
    EXPECT_EQ(bundleFileName("PICTURE_è.txt"), "PICTURE_è.gif");
    // The digits after the underscore are taken as a number and padded to three places, so "0007"
    // becomes 007 and "1234" stays whole; "ab" is kept as it stands.
    EXPECT_EQ(solutionFileName("PICTURE_7.txt"), "soluzione_007.txt");
    EXPECT_EQ(solutionFileName("PICTURE_12.txt"), "soluzione_012.txt");
    EXPECT_EQ(solutionFileName("PICTURE_045.txt"), "soluzione_045.txt");
    EXPECT_EQ(solutionFileName("PICTURE_1234.txt"), "soluzione_1234.txt");
    EXPECT_EQ(solutionFileName("PICTURE_0007.txt"), "soluzione_007.txt");
    EXPECT_EQ(solutionFileName("PICTURE_0.txt"), "soluzione_000.txt");
    EXPECT_EQ(solutionFileName("PICTURE_ab.txt"), "soluzione_ab.txt");
}

TEST(Numbers, LeadingNumberStopsWhereTheNumberEnds)
{
    EXPECT_EQ(leadingNumber("12.5"), 12.5);
    EXPECT_EQ(leadingNumber("-3.25x"), -3.25);
    EXPECT_EQ(leadingNumber("+7"), 7);
    EXPECT_EQ(leadingNumber(".5"), 0.5);
    EXPECT_EQ(leadingNumber("5."), 5);
    EXPECT_EQ(leadingNumber("1.2.3"), 1.2);
    // There is no exponent or hex reading: "1e5" stops at the "e", and "0x1A" stops at the "x"
    // after the leading 0, so it reads 0.
    EXPECT_EQ(leadingNumber("1e5"), 1);
    EXPECT_EQ(leadingNumber(""), 0);
    EXPECT_EQ(leadingNumber("-"), 0);
    EXPECT_EQ(leadingNumber("x12"), 0);
    EXPECT_EQ(leadingNumber("0x1A"), 0);
    // Exact halves go to the even neighbour, and this applies to negatives as well: -2.5 becomes
    // -2.
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(3.5), 4);
    EXPECT_EQ(roundHalfEven(-2.5), -2);
    EXPECT_EQ(roundHalfEven(2.4999), 2);
    EXPECT_EQ(roundHalfEven(2.5001), 3);
}

// One solution line, the board at Left 310, Top 10.
struct LineCase {
    const char* line;
    int left;   // 310 + x, rounded
    int top;    // 10 + y, rounded
};

class SolutionLine : public Files, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SolutionLine, GivesThePiecePosition)
{
    // The line ending is included so that each case is read as one complete line.
    writeSolution(std::string(GetParam().line) + "\r\n");
    readSolutionFile(g);
    EXPECT_EQ(g.state.solutionLeft[0], GetParam().left);
    EXPECT_EQ(g.state.solutionTop[0], GetParam().top);
    // The window knows it too: a piece shown there lies on its place.
    EXPECT_EQ(g.form.pieceHome[0], (std::array<int, 2>{GetParam().left, GetParam().top}));
}

// "1.5;2.5" gives 311.5 and 12.5, which round half-even to 312 and 12. "13,5;0,5" gives 323.5 and
// 10.5, which become 324 and 10, because a comma also counts as a decimal point. A line with no
// ';' such as "25" leaves y at 0. "5;6;7" ends with Top 77, that is 10 plus 67.
INSTANTIATE_TEST_SUITE_P(
    Table, SolutionLine,
    ::testing::Values(LineCase{"0;0", 310, 10}, LineCase{"48;94", 358, 104}, LineCase{"12,5 ; 7", 322, 17},
                      LineCase{"12,5;7", 322, 17}, LineCase{"1 2;3", 322, 13}, LineCase{"5;6;7", 315, 77},
                      LineCase{";9", 310, 19}, LineCase{"25", 335, 10}, LineCase{"13,5;0,5", 324, 10},
                      LineCase{"-10;-5", 300, 5}, LineCase{"abc;4", 310, 14}, LineCase{"7x;4y", 317, 14},
                      LineCase{"\t3;\t4", 313, 14}, LineCase{"1.5;2.5", 312, 12}));

TEST_F(Files, ReadingEndsAtTheFirstEmptyOrBlankLine)
{
    // The slots are seeded with -1 so that a slot the reader never touches can be told apart from
    // one it wrote.
    for (int i = 0; i < 5; ++i) {
        g.state.solutionLeft[i] = -1;
        g.state.solutionTop[i] = -1;
    }
    writeSolution("1;1\r\n2;2\r\n\r\n3;3\r\n");
    readSolutionFile(g);
    EXPECT_EQ(g.state.solutionLeft[1], 312);
    EXPECT_EQ(g.state.solutionLeft[2], -1);   // kept, as everything after the empty line
    EXPECT_EQ(g.state.solutionLeft[3], -1);

    // A line holding only spaces stops the read just as an empty one does, so slot 1 keeps the -1
    // set on the next line.
    writeSolution("1;1\r\n   \r\n3;3\r\n");
    g.state.solutionLeft[1] = -1;
    readSolutionFile(g);
    EXPECT_EQ(g.state.solutionLeft[0], 311);
    EXPECT_EQ(g.state.solutionLeft[1], -1);
}

TEST_F(Files, OffsetsAreAddedToTheBoardAsItStands)
{
    g.form.Image2[0].move(248, 8);
    writeSolution("2;2\n");   // LF-only lines read as well
    readSolutionFile(g);
    EXPECT_EQ(g.state.solutionLeft[0], 250);
    EXPECT_EQ(g.state.solutionTop[0], 10);
}

TEST_F(Files, TwoHundredElevenLinesFitOneMoreFails)
{
    std::string text;
    // Line i gives Left 310 plus i and Top 11, so every slot's expected value is known.
    for (int i = 0; i < 211; ++i)
        text += std::to_string(i) + ";1\r\n";
    writeSolution(text);
    readSolutionFile(g);
    EXPECT_EQ(g.state.solutionLeft[210], 310 + 210);
    // The last slot is filled from line kSlotCount minus one.
    EXPECT_EQ(g.form.pieceHome[kSlotCount - 1], (std::array<int, 2>{310 + kSlotCount - 1, 11}));

    // One line beyond the slots makes the read fail, and the failure names the solution file.
    writeSolution(text + "0;0\r\n");
    try {
        readSolutionFile(g);
        FAIL();
    } catch (const GameError& e) {
        EXPECT_NE(e.file().find("soluzione_007.txt"), std::string::npos);
    }
}

TEST_F(Files, ValuesOutsideSixteenBitsFail)
{
    // Results must fit a signed 16-bit value.
    writeSolution("32457;0\r\n");   // 310 + 32457 = 32767 still fits
    readSolutionFile(g);
    EXPECT_EQ(g.state.solutionLeft[0], 32767);
    // "32458;0" gives 32768, one above the limit. "0;-32779" gives -32769, one below it. The last
    // value overflows any small integer.
    for (const char* line : {"32458;0", "0;-32779", "99999999999999999999999;0"}) {
        writeSolution(std::string(line) + "\r\n");
        EXPECT_THROW(readSolutionFile(g), GameError) << line;
    }
}

TEST_F(Files, MissingSolutionFileFailsNamingIt)
{
    try {
        readSolutionFile(g);
        FAIL();
    } catch (const GameError& e) {
        EXPECT_NE(e.file().find("soluzione_007.txt"), std::string::npos);
    }
}

TEST_F(Files, SolutionFileIsFoundWithoutRegardToCase)
{
    // The file name on disk differs from the derived name only in letter case.
    writeBytes(p.data() / "SOLUZIONE_007.TXT", "4;4\r\n");
    readSolutionFile(g);
    EXPECT_EQ(g.state.solutionLeft[0], 314);
}

TEST_F(Files, CatalogueHoldsDescriptionFilesInListingOrder)
{
    // Only regular files named PICTURE_ something with a .txt ending, in any letter case, are
    // listed. The folder, the .bak file, the .gif file and the other text files are all left out.
    for (const char* name : {"PICTURE_7.txt", "picture_10.TXT", "notes.txt", "num_schema.txt", "soluzione_007.txt",
                             "PICTURE_7.gif", "Picture_2.txt", "PICTURE_.txt", "PICTURE_9.txt.bak"})
        writeBytes(p.data() / name, "x");
    fs::create_directories(p.data() / "PICTURE_folder.txt");
    // The count is seeded so that the test shows the build overwrites it rather than adding to it.
    g.state.puzzleFileCount = 5;
    buildCatalogue(g);
    ASSERT_EQ(g.state.puzzleFileCount, 4);
    // Slot 0 stays empty and the entries run from 1 to the count. They are sorted without regard
    // to case and character by character, so "." comes before "1", and "10" comes before "2".
    EXPECT_EQ(g.state.puzzleFiles[0], "");
    EXPECT_EQ(g.state.puzzleFiles[1], "PICTURE_.txt");
    EXPECT_EQ(g.state.puzzleFiles[2], "picture_10.TXT");
    EXPECT_EQ(g.state.puzzleFiles[3], "Picture_2.txt");
    EXPECT_EQ(g.state.puzzleFiles[4], "PICTURE_7.txt");
}

TEST_F(Files, CatalogueTakesTheFirstTwoHundredTenFilesInItsOrderAndLeavesOutTheRest)
{
    for (int i = 0; i < 210; ++i)
        writeBytes(p.data() / ("PICTURE_" + std::to_string(i) + ".txt"), "x");
    buildCatalogue(g);
    EXPECT_EQ(g.state.puzzleFileCount, 210);
    // In character order "PICTURE_99.txt" is the last of the 210 names.
    EXPECT_EQ(g.state.puzzleFiles[210], "PICTURE_99.txt");
    // One more, first in the folder's order: the last one listed goes.
    writeBytes(p.data() / "PICTURE_!.txt", "x");
    // The "!" name sorts before every digit, and "999" sorts after "99", so 212 files exist.
    // Keeping the first 210 drops "PICTURE_99" and "PICTURE_999" and leaves "PICTURE_98" last.
    writeBytes(p.data() / "PICTURE_999.txt", "x");
    ASSERT_NO_THROW(buildCatalogue(g));
    EXPECT_EQ(g.state.puzzleFileCount, 210);
    EXPECT_EQ(g.state.puzzleFiles[1], "PICTURE_!.txt");
    EXPECT_EQ(g.state.puzzleFiles[210], "PICTURE_98.txt");
}

// A description file whose name the saved-layout file cannot hold is left out
// as if it were absent; every name that stays comes back unchanged from the
// saved layout, so choosing it never writes a key the next start cannot find.
struct KeyName {
    const char* what;
    std::string name;
    bool listed;
};

// Makes failure messages show the case label instead of the raw bytes of the name.
inline void PrintTo(const KeyName& k, std::ostream* os) { *os << k.what; }

class CatalogueKeyName : public Files, public ::testing::WithParamInterface<KeyName> {};

TEST_P(CatalogueKeyName, ListedOnlyWhenTheSavedLayoutGivesItBack)
{
    const std::string name = GetParam().name;
    writeBytes(p.data() / name, "x");
    writeBytes(p.data() / "PICTURE_1.txt", "x");
    writeBytes(p.data() / "PICTURE_9.txt", "x");
    ASSERT_NO_THROW(buildCatalogue(g));
    std::set<std::string> listed;
    for (int k = 1; k <= g.state.puzzleFileCount; ++k)
        listed.insert(g.state.puzzleFiles[k]);
    // The two plain PICTURE_ files are always listed, so the count tells whether the tested name
    // was kept.
    EXPECT_EQ(g.state.puzzleFileCount, GetParam().listed ? 3 : 2);
    if (GetParam().listed)
        EXPECT_EQ(listed, (std::set<std::string>{"PICTURE_1.txt", name, "PICTURE_9.txt"}));
    else
        EXPECT_EQ(listed, (std::set<std::string>{"PICTURE_1.txt", "PICTURE_9.txt"}));

    // Every entry survives the trip through the saved-layout file.
    for (const std::string& key : listed) {
        g.state.currentPuzzle = key;
        // With no pieces and the flag at "NO", the round trip checks only the stored key.
        g.state.pieceCount = 0;
        g.state.savedLayoutFlag = "NO";
        writeSavedLayout(g);
        g.state.currentPuzzle.clear();
        readSavedLayout(g);
        EXPECT_EQ(g.state.currentPuzzle, key);
    }
}

// The empty prefix and the label-based naming make each case's test name its label.
INSTANTIATE_TEST_SUITE_P(
    , CatalogueKeyName,
    ::testing::Values(KeyName{"PolishLetters", "PICTURE_\xc5\x81\xc3\xb3" "d\xc5\xba.txt", false},   // Łódź
                      KeyName{"NotUtf8", "PICTURE_\xe8.txt", false},
                      KeyName{"CutShortUtf8", "PICTURE_\xc3.txt", false},
                      KeyName{"Backslash", "PICTURE_a\\..\\b.txt", false},
                      KeyName{"CarriageReturn", "PICTURE_a\rb.txt", false},
                      KeyName{"LineFeed", "PICTURE_a\nb.txt", false},
                      KeyName{"AccentedLatin", "PICTURE_caff\xc3\xa8.txt", true},          // caffè
                      KeyName{"EuroSign", "PICTURE_\xe2\x82\xac.txt", true},              // €, 0x80
                      KeyName{"UnassignedCode", "PICTURE_\xc2\x81.txt", true},             // U+0081, 0x81
                      KeyName{"QuestionMark", "PICTURE_5?.txt", true}),
    [](const ::testing::TestParamInfo<KeyName>& info) { return std::string(info.param.what); });
