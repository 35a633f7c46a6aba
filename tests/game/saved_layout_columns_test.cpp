#include <gtest/gtest.h>

#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

// A position always fits the four columns its reader takes, so a layout the
// game shows can always be saved and started from again.

namespace {

struct Column {
    float value;
    const char* written;
    int readBack;
};

class SavedLayoutColumns : public ::testing::TestWithParam<Column> {};

} // namespace

TEST_P(SavedLayoutColumns, PositionFitsFourColumnsAndReadsBack)
{
    const Column c = GetParam();
    ScriptedPlatform p;
    Game g{p};
    g.state.appDir = p.programFolder();
    g.state.currentPuzzle = "PICTURE_1.txt";
    g.state.pieceCount = 1;
    g.state.savedLayoutFlag = "SI";
    g.form.Image1[0].move(c.value, c.value);   // Left, Top
    writeSavedLayout(g);
    EXPECT_EQ(readBytes(p.data() / "num_schema.txt"),
              std::string("PICTURE_1.txt\r\n001 SI\r\n") + c.written + " " + c.written + "\r\n");

    g.state = GameState{};
    g.state.appDir = p.programFolder();
    ASSERT_NO_THROW(readSavedLayout(g));
    EXPECT_EQ(g.state.savedTop[0], c.readBack);
    EXPECT_EQ(g.state.savedLeft[0], c.readBack);
}

INSTANTIATE_TEST_SUITE_P(, SavedLayoutColumns,
                         ::testing::Values(Column{-5, "-005", -5}, Column{-0.4f, "0000", 0}, Column{-0.6f, "-001", -1},
                                           Column{-999, "-999", -999}, Column{-1500, "-999", -999},
                                           Column{9999, "9999", 9999}, Column{12345, "9999", 9999},
                                           Column{-32768, "-999", -999}));

// A piece the saved layout put above the board's top edge (a hand-edited
// file) is saved again where it lies, and the next start restores it there.
TEST(SavedLayoutColumnsRestart, NegativePositionSurvivesSaveAndRestart)
{
    ScriptedPlatform p;
    FixturePuzzle puzzle;
    puzzle.pieces = 2;
    writePuzzle(p.data(), puzzle);
    writeBytes(p.data() / "num_schema.txt", "PICTURE_1.txt\r\n002 SI\r\n-005 0403\r\n0100 -020\r\n");

    auto first = std::make_unique<Game>(p);
    Form_Activate(*first);
    ASSERT_EQ(first->form.Image1[0].top, -5);
    mnuSalvaSchema_Click(*first);
    EXPECT_TRUE(p.ended);

    Game second{p};
    ASSERT_NO_THROW(Form_Activate(second));
    EXPECT_EQ(second.form.Image1[0].top, -5);
    EXPECT_EQ(second.form.Image1[0].left, 403);
    EXPECT_EQ(second.form.Image1[1].top, 100);
    EXPECT_EQ(second.form.Image1[1].left, -20);
}
