#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

using Place = std::pair<float, float>;   // Left, Top

// Three puzzles; the second is current with a saved layout ("SI").
struct Chooser : ::testing::Test {
    ScriptedPlatform p;
    std::unique_ptr<Game> g;

    Chooser()
    {
        FixturePuzzle one;
        one.key = "PICTURE_1.txt";
        one.title = "Uno  ";
        one.pieces = 3;
        writePuzzle(p.data(), one);
        FixturePuzzle two;
        two.key = "PICTURE_2.txt";
        two.title = "Due";
        two.pieces = 4;
        writePuzzle(p.data(), two);
        FixturePuzzle three;
        three.key = "PICTURE_3.txt";
        three.title = "Tre";
        three.pieces = 36;
        writePuzzle(p.data(), three);
        writeSavedLayoutFile(p.data(), "PICTURE_2.txt", 4, "SI", {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
        g = std::make_unique<Game>(p);
        Form_Activate(*g);
    }

    fs::path savedLayout() const { return p.data() / "num_schema.txt"; }
    size_t loads() const { return p.waitingProgramStarts.size(); }

    std::multiset<Place> placesOf(int n) const
    {
        std::multiset<Place> s;
        for (int i = 0; i < n; ++i)
            s.insert({g->form.Image1[i].left, g->form.Image1[i].top});
        return s;
    }
    std::multiset<Place> designPlacesOf(int n) const
    {
        std::multiset<Place> s;
        for (int i = 0; i < n; ++i)
            s.insert({float(g->state.designPos.left[i]), float(g->state.designPos.top[i])});
        return s;
    }
    // The saved-layout file a reload with "NO" writes: the design positions.
    std::string layoutWithDesignPositions(const std::string& key, int n) const
    {
        char line[32];
        std::snprintf(line, sizeof line, "%03d NO", n);
        std::string text = key + "\r\n" + line + "\r\n";
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%04d %04d", kSlotDesignPositions[i][1], kSlotDesignPositions[i][0]);
            text += std::string(line) + "\r\n";
        }
        return text;
    }
    void choose(int entry)
    {
        g->form.List1.listIndex = entry;
        List1_Click(*g);
    }
};

} // namespace

TEST_F(Chooser, OpeningListsThePuzzlesAndHighlightsTheCurrentOne)
{
    const std::string before = readBytes(savedLayout());
    mnuNuovo_Click(*g);
    const ListBoxControl& list = g->form.List1;
    EXPECT_TRUE(list.visible);
    EXPECT_EQ(list.items, (std::vector<std::string>{"", " - Uno  ", " - Due", " - Tre"}));
    EXPECT_EQ(list.listIndex, 2);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Chiudi elenco a discesa");
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(readBytes(savedLayout()), before);
    EXPECT_EQ(g->form.Image1[0].left, 2);   // the restored layout stays
}

TEST_F(Chooser, TheListIsRebuiltAtEveryOpening)
{
    mnuNuovo_Click(*g);
    mnuNuovo_Click(*g);
    writeBytes(p.data() / "PICTURE_3.txt", "036\r\n");   // title now shorter than five characters
    writeBytes(p.data() / "Picture_0.txt", "000 Zero\r\n");
    buildCatalogue(*g);
    g->state.currentPuzzle = "picture_2.TXT";
    mnuNuovo_Click(*g);
    EXPECT_EQ(g->form.List1.items, (std::vector<std::string>{"", " - Zero", " - Uno  ", " - Due", " - "}));
    EXPECT_EQ(g->form.List1.listIndex, 3);   // highlighted without regard to case
}

TEST_F(Chooser, TwoClicksOpenAndCloseAndChangeNothingElse)
{
    const Form before = g->form;
    mnuNuovo_Click(*g);
    mnuNuovo_Click(*g);
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Nuovo schema");
    for (int i = 0; i < kSlotCount; ++i)
        EXPECT_EQ(g->form.Image1[i].left, before.Image1[i].left);
    EXPECT_EQ(loads(), 1u);
}

TEST_F(Chooser, TheEmptyEntryClosesTheList)
{
    const std::string before = readBytes(savedLayout());
    mnuNuovo_Click(*g);
    choose(0);
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Nuovo schema");
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(readBytes(savedLayout()), before);
}

TEST_F(Chooser, ChoosingAPuzzleOf036LoadsItsPiecesDealtOverTheDesignPositions)
{
    mnuNuovo_Click(*g);
    choose(3);
    const GameState& s = g->state;
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(s.currentPuzzle, "PICTURE_3.txt");
    EXPECT_EQ(s.pieceCount, 36);
    EXPECT_EQ(s.savedLayoutFlag, "NO");
    EXPECT_EQ(s.busy, 0);
    EXPECT_EQ(g->form.caption, "Puzzle: Tre");
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Nuovo schema");
    EXPECT_EQ(readBytes(savedLayout()), layoutWithDesignPositions("PICTURE_3.txt", 36));
    EXPECT_EQ(placesOf(36), designPlacesOf(36));
    for (int i = 0; i < kSlotCount; ++i)
        EXPECT_EQ(g->form.Image1[i].visible, i < 36) << i;
    // Slots the new puzzle does not use stand on their design places too.
    EXPECT_EQ(g->form.Image1[100].left, float(s.designPos.left[100]));
}

TEST_F(Chooser, ClickOnTheHighlightedEntryDealsTheCurrentPuzzleAfresh)
{
    mnuNuovo_Click(*g);
    p.draws = {0.9, 0.9, 0.2, 0.5};   // r = 2, 2, 0, 1 for four pieces
    choose(g->form.List1.listIndex);
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(readBytes(savedLayout()), layoutWithDesignPositions("PICTURE_2.txt", 4));
    // [0 1 2 3] -> [2 1 0 3] -> [2 0 1 3] -> [1 0 2 3] -> [1 3 2 0]
    const int from[4] = {1, 3, 2, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g->form.Image1[i].left, float(g->state.designPos.left[from[i]])) << i;
        EXPECT_EQ(g->form.Image1[i].top, float(g->state.designPos.top[from[i]])) << i;
    }
}

TEST_F(Chooser, ThePlayersChoiceIsTakenWhileASelectionFrameIsShown)
{
    // A frame has just selected pieces while the list is open.
    mnuNuovo_Click(*g);
    g->state.selectionState = 1;
    g->form.Shape1.visible = true;
    choose(1);
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_1.txt");
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->state.selectionState, 0);   // the load ends the selection
    EXPECT_FALSE(g->form.Shape1.visible);
}

TEST_F(Chooser, OpeningTheListKeepsASelection)
{
    g->state.selectionState = 1;
    g->form.Shape1.visible = true;
    mnuNuovo_Click(*g);
    EXPECT_EQ(g->form.List1.listIndex, 2);
    EXPECT_EQ(g->state.selectionState, 1);
    EXPECT_TRUE(g->form.Shape1.visible);
}

TEST_F(Chooser, NothingHappensWhileBusy)
{
    const std::string before = readBytes(savedLayout());
    mnuNuovo_Click(*g);
    g->state.busy = 1;   // a replay runs
    mnuNuovo_Click(*g);
    EXPECT_TRUE(g->form.List1.visible);
    choose(3);
    mnuRicomincia_Click(*g);
    EXPECT_TRUE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Chiudi elenco a discesa");
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(readBytes(savedLayout()), before);

    g->form.List1.visible = false;
    mnuNuovo_Click(*g);
    EXPECT_FALSE(g->form.List1.visible);
}

TEST_F(Chooser, RestartWritesNoAndDealsAnew)
{
    EXPECT_EQ(g->form.Image1[0].left, 2);   // the saved layout is shown
    p.draws = {0.9, 0.9, 0.2, 0.5};
    mnuRicomincia_Click(*g);
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(g->state.savedLayoutFlag, "NO");
    EXPECT_EQ(g->state.pieceCount, 4);
    EXPECT_EQ(readBytes(savedLayout()), layoutWithDesignPositions("PICTURE_2.txt", 4));
    EXPECT_EQ(placesOf(4), designPlacesOf(4));
    EXPECT_EQ(g->form.Image1[0].left, float(g->state.designPos.left[1]));

    // Deals anew: other draws, another order, the same places.
    p.draws = {0.1, 0.1, 0.1, 0.1};
    mnuRicomincia_Click(*g);
    EXPECT_EQ(placesOf(4), designPlacesOf(4));
    EXPECT_EQ(g->form.Image1[0].left, float(g->state.designPos.left[3]));
}

TEST_F(Chooser, RestartWithTheListOpenHidesItButKeepsTheCaption)
{
    mnuNuovo_Click(*g);
    mnuRicomincia_Click(*g);
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Chiudi elenco a discesa");
    mnuNuovo_Click(*g);   // the next click opens the list again
    EXPECT_TRUE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Chiudi elenco a discesa");
}

TEST_F(Chooser, AnUnusablePieceCountFailsBeforeAnythingIsWritten)
{
    const std::string before = readBytes(savedLayout());
    for (const char* line1 : {"209 Troppi", "abc Lettere", "", "-01 Meno"}) {
        writeBytes(p.data() / "PICTURE_3.txt", std::string(line1) + "\r\ncontorno.png\r\n10\r\n");
        g->state.busy = 0;
        mnuNuovo_Click(*g);
        if (!g->form.List1.visible)
            mnuNuovo_Click(*g);
        try {
            choose(3);
            FAIL() << line1;
        } catch (const GameError& e) {
            EXPECT_NE(e.file().find("PICTURE_3.txt"), std::string::npos) << e.message();
        }
        EXPECT_EQ(readBytes(savedLayout()), before) << line1;
        EXPECT_EQ(loads(), 1u);
    }
}
