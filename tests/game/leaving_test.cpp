// What leaving would lose: the pieces moved since the last load or save,
// decided on the game itself; and the save a desktop session makes as it ends.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// Six pieces saved in a row below the board, clear of their places on it.
std::vector<std::pair<int, int>> savedRow()
{
    std::vector<std::pair<int, int>> pos;
    for (int i = 0; i < 6; ++i)
        pos.push_back({450, 600 + 60 * i});   // Top, Left
    return pos;
}

// A game started on them.
struct Leaving {
    ScriptedPlatform p;
    std::unique_ptr<Game> g;

    Leaving()
    {
        FixturePuzzle puzzle;
        puzzle.pieces = 6;
        writePuzzle(p.data(), puzzle);
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 6, "SI", savedRow());
        g = std::make_unique<Game>(p);
        Form_Activate(*g);
    }

    fs::path layout() const { return p.data() / "num_schema.txt"; }

    // Piece events carry twips from the piece's corner where it stands now.
    void pieceEvent(void (*handler)(Game&, int, int, int, double, double), int i, double x, double y)
    {
        const ImageControl& c = g->form.Image1[i];
        handler(*g, i, 1, 0, (x - c.left) * g->state.twipsPerPixelX, (y - c.top) * g->state.twipsPerPixelY);
    }
    // The player drags piece i by a point 5 px inside it to put it at (left, top).
    void drag(int i, double left, double top)
    {
        const ImageControl& c = g->form.Image1[i];
        pieceEvent(Image1_MouseDown, i, c.left + 5, c.top + 5);
        pieceEvent(Image1_MouseMove, i, left + 5, top + 5);
        pieceEvent(Image1_MouseUp, i, left + 5, top + 5);
    }
    // A frame drawn around pieces 0 to 2, then carried 40 px up.
    void moveGroup()
    {
        Form_MouseDown(*g, 1, 0, 590, 440);
        Form_MouseMove(*g, 1, 0, 790, 500);
        Form_MouseUp(*g, 1, 0, 790, 500);
        Form_MouseDown(*g, 1, 0, 592, 442);
        Form_MouseMove(*g, 1, 0, 592, 402);
        Form_MouseUp(*g, 1, 0, 592, 402);
    }
    void showSolution()
    {
        mnuSoluzione_Click(*g);
        for (int tick = 0; tick < 20 && g->state.busy == 1; ++tick)
            Timer1_Timer(*g);
    }
};

struct Step {
    const char* what;
    std::function<void(Leaving&)> act;
    bool moved;
};

} // namespace

TEST(Leaving, PiecesMovedSinceTheLastLoadOrSaveAreToldFromTheGameAlone)
{
    const std::vector<Step> steps = {
        {"nothing after the load", [](Leaving&) {}, false},
        {"a piece dragged", [](Leaving& t) { t.drag(2, 700, 300); }, true},
        {"a piece dragged away and back", [](Leaving& t) {
             t.drag(2, 700, 300);
             t.drag(2, 720, 450);
         }, false},
        {"a framed group carried", [](Leaving& t) { t.moveGroup(); }, true},
        {"the solution shown", [](Leaving& t) { t.showSolution(); }, true},
        {"a piece dragged, then saved", [](Leaving& t) {
             t.drag(2, 700, 300);
             mnuSalvaSchema_Click(*t.g);
         }, false},
        {"a piece dragged, then the puzzle restarted", [](Leaving& t) {
             t.drag(2, 700, 300);
             mnuRicomincia_Click(*t.g);
         }, false},
        {"a piece dragged, then the puzzle chosen again", [](Leaving& t) {
             t.drag(2, 700, 300);
             mnuNuovo_Click(*t.g);
             choosePuzzle(*t.g, 1);
         }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Leaving t;
        ASSERT_EQ(t.g->state.busy, 0);
        ASSERT_EQ(t.g->form.Image1[2].left, 720);   // the saved layout, restored
        step.act(t);
        EXPECT_EQ(piecesMovedSinceLoadOrSave(*t.g), step.moved);
    }
}

TEST(Leaving, AnEndingSessionSavesMovedPiecesWithoutEndingTheGame)
{
    Leaving t;
    t.drag(4, 640, 200);
    saveLayoutAtSessionEnd(*t.g);
    std::vector<std::pair<int, int>> expected = savedRow();
    expected[4] = {200, 640};
    EXPECT_EQ(readBytes(t.layout()), savedLayoutText("PICTURE_1.txt", 6, "SI", expected));
    EXPECT_FALSE(t.p.ended);
    EXPECT_FALSE(piecesMovedSinceLoadOrSave(*t.g));
    EXPECT_EQ(t.g->form.message, "");
}

TEST(Leaving, AnEndingSessionWritesNothingWhenNothingMovedOrWhileTheSolutionPlays)
{
    Leaving t;
    // The restart wrote "NO" with the design places; nothing moved since.
    mnuRicomincia_Click(*t.g);
    const std::string restarted = readBytes(t.layout());
    saveLayoutAtSessionEnd(*t.g);
    EXPECT_EQ(readBytes(t.layout()), restarted);

    // Moved, but the solution is playing: the save waits, as the menu's does.
    t.drag(1, 640, 200);
    mnuSoluzione_Click(*t.g);
    ASSERT_EQ(t.g->state.busy, 1);
    saveLayoutAtSessionEnd(*t.g);
    EXPECT_EQ(readBytes(t.layout()), restarted);
    EXPECT_FALSE(t.p.ended);
}
