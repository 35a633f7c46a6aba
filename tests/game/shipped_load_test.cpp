// The data folder the build ships, loaded through the game's own readers.
#include <gtest/gtest.h>

#include "common/textfile.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

// Loads the built data folder through the game's own handlers and checks that every puzzle it
// lists loads with its full set of pieces inside the board.
TEST(ShippedData, FirstStartDealsTheSmallestPuzzleAndEveryPuzzleLoads)
{
    const fs::path shipped = buildFolder() / "picture";
    // Without a built data folder the test is skipped rather than failed.
    if (!fs::exists(shipped / "num_schema.txt") || !fs::exists(shipped / "PICTURE_1.txt"))
        GTEST_SKIP() << "the data folder has not been built";
    ScriptedPlatform p;
    // The data is copied into the scripted platform's folder, so nothing the game writes reaches
    // the build folder.
    fs::copy(shipped, p.data(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string firstLayout = readBytes(p.data() / "num_schema.txt");

    Game g(p);
    Form_Activate(g);
    EXPECT_EQ(g.state.currentPuzzle, "PICTURE_1.txt");
    EXPECT_EQ(g.state.savedLayoutFlag, "NO");
    // The first start only reads num_schema.txt; its bytes are unchanged.
    EXPECT_EQ(readBytes(p.data() / "num_schema.txt"), firstLayout);
    ASSERT_GE(g.state.puzzleFileCount, 1);

    const double boardLeft = g.form.Image2[0].left, boardTop = g.form.Image2[0].top;
    // The board measures 672 x 506, the same size the background picture must have.
    const double boardRight = boardLeft + 672, boardBottom = boardTop + 506;
    for (int k = 1; k <= g.state.puzzleFileCount; ++k) {
        // Puzzles after the first are chosen as a player would: the new-game command, then
        // clicking list entry k.
        if (k > 1) {
            mnuNuovo_Click(g);
            g.form.List1.listIndex = k;
            List1_Click(g);
        }
        SCOPED_TRACE(g.state.puzzleFiles[k]);
        TextReader desc(p.data() / g.state.puzzleFiles[k]);
        // The first three characters of the description's first line hold the piece count the game
        // must have loaded.
        EXPECT_EQ(g.state.pieceCount, std::stoi(leftChars(desc.readLine(), 3)));
        EXPECT_EQ(g.form.backgroundPicture.size(), QSize(672, 506));
        EXPECT_FALSE(g.form.Image2[1].picture.isNull());
        for (int i = 0; i < g.state.pieceCount; ++i) {
            const ImageControl& piece = g.form.Image1[i];
            ASSERT_FALSE(piece.picture.isNull()) << i;
            ASSERT_TRUE(piece.visible) << i;
            // Every piece lies inside the board once placed.
            EXPECT_GE(g.state.solutionLeft[i], boardLeft) << i;
            EXPECT_GE(g.state.solutionTop[i], boardTop) << i;
            EXPECT_LE(g.state.solutionLeft[i] + piece.width, boardRight) << i;
            EXPECT_LE(g.state.solutionTop[i] + piece.height, boardBottom) << i;
        }
    }
}
