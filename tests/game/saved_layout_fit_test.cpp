// A saved layout that no longer fits the puzzles of the data folder (an update
// removed its puzzle, or replaced it with one of another size): the game
// starts all the same, dealt, and writes nothing until the player does.
#include <gtest/gtest.h>

#include <set>

#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

using Place = std::pair<float, float>;   // Left, Top

std::multiset<Place> placesOf(const Game& g, int n)
{
    std::multiset<Place> s;
    for (int i = 0; i < n; ++i)
        s.insert({g.form.Image1[i].left, g.form.Image1[i].top});
    return s;
}

std::multiset<Place> designPlaces(int n)
{
    std::multiset<Place> s;
    for (int i = 0; i < n; ++i)
        s.insert({float(kSlotDesignPositions[i][0]), float(kSlotDesignPositions[i][1])});
    return s;
}

std::vector<std::pair<int, int>> positions(int n)
{
    std::vector<std::pair<int, int>> pos;
    for (int i = 0; i < n; ++i)
        pos.push_back({300 + i, 700 + 2 * i});
    return pos;
}

// Puzzles 2 ("Due", 5 pieces) and 3 ("Tre", 7 pieces).
struct Folder {
    ScriptedPlatform p;
    Folder()
    {
        FixturePuzzle two;
        two.key = "PICTURE_2.txt";
        two.title = "Due";
        two.pieces = 5;
        writePuzzle(p.data(), two);
        FixturePuzzle three;
        three.key = "PICTURE_3.txt";
        three.title = "Tre";
        three.pieces = 7;
        three.mask = "tre.png";
        writePuzzle(p.data(), three);
    }
    fs::path layout() const { return p.data() / "num_schema.txt"; }
};

// The game as it stands after the first load: `count` pieces of the puzzle
// `title` shown, dealt over the design places of their slots, nothing else.
void expectDealt(const Game& g, const std::string& key, const std::string& title, int count)
{
    EXPECT_EQ(g.state.currentPuzzle, key);
    EXPECT_EQ(g.state.pieceCount, count);
    EXPECT_EQ(g.form.caption, "Puzzle: " + title);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(g.form.Image1[i].visible, i < count) << "slot " << i;
    EXPECT_EQ(placesOf(g, count), designPlaces(count));
    EXPECT_FALSE(g.form.Image1[count - 1].picture.isNull());
    EXPECT_FALSE(piecesMovedSinceLoadOrSave(g));
}

} // namespace

TEST(SavedLayoutFit, APuzzleGoneFromTheFolderStartsTheFirstPuzzleOfTheListDealt)
{
    Folder f;
    writeSavedLayoutFile(f.p.data(), "PICTURE_1.txt", 3, "SI", positions(3));
    const std::string before = readBytes(f.layout());
    Game g(f.p);
    ASSERT_NO_THROW(Form_Activate(g));
    expectDealt(g, "PICTURE_2.txt", "Due", 5);
    EXPECT_EQ(g.form.backgroundPicture.isNull(), false);
    EXPECT_EQ(readBytes(f.layout()), before) << "the saved layout changed before the player saved or chose";

    // Saved, it names the puzzle the game is showing.
    mnuSalvaSchema_Click(g);
    EXPECT_TRUE(f.p.ended);
    EXPECT_EQ(readBytes(f.layout()).substr(0, 23), "PICTURE_2.txt\r\n005 SI\r\n");
}

TEST(SavedLayoutFit, ASavedCountOtherThanThePuzzlesOwnDealsItsOwnCount)
{
    struct Case {
        const char* what;
        int savedCount;
        const char* flag;
    };
    for (const Case& c : {Case{"fewer, saved with its layout", 3, "SI"}, Case{"more, saved with its layout", 9, "SI"},
                          Case{"more, to be dealt", 9, "NO"}}) {
        SCOPED_TRACE(c.what);
        Folder f;
        writeSavedLayoutFile(f.p.data(), "PICTURE_3.txt", c.savedCount, c.flag, positions(c.savedCount));
        const std::string before = readBytes(f.layout());
        Game g(f.p);
        ASSERT_NO_THROW(Form_Activate(g));
        expectDealt(g, "PICTURE_3.txt", "Tre", 7);
        EXPECT_EQ(readBytes(f.layout()), before);
    }
}

TEST(SavedLayoutFit, AMatchingLayoutIsRestoredAsSaved)
{
    Folder f;
    writeSavedLayoutFile(f.p.data(), "picture_3.TXT", 7, "SI", positions(7));   // the key in another case
    Game g(f.p);
    Form_Activate(g);
    EXPECT_EQ(g.state.currentPuzzle, "picture_3.TXT");
    EXPECT_EQ(g.state.pieceCount, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(g.form.Image1[i].top, 300 + i);
        EXPECT_EQ(g.form.Image1[i].left, 700 + 2 * i);
    }
}
