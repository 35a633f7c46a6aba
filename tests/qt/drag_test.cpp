// The real game handlers behind the real window: a piece dragged with real
// mouse events moves and comes to the front; presses elsewhere reach the
// selection frame or nothing.
#include "handlers.h"
#include "window_fixture.h"

namespace {

class DragTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        placePiece(0, 400, 300);
        placePiece(1, 600, 300);
        placePiece(2, 620, 320);   // above piece 1, covering its lower right part
        // Solution positions far from where the pieces go, so nothing snaps.
        for (int i = 0; i < 3; ++i) {
            g.state.solutionLeft[i] = 1000;
            g.state.solutionTop[i] = 10;
        }
        GameHandlers h = GameHandlers::real();
        h.formActivate = [](Game&) {};   // no data folder here: the state above stands for a load
        open(h);
    }
};

TEST_F(DragTest, PressMoveReleaseMovesThePieceAndBringsItToTheFront)
{
    ImageControl& piece = g.form.Image1[1];
    ASSERT_NE(g.form.drawingOrder.back(), 1);

    press(canvas(), {610, 310});   // piece 1 where piece 2 does not cover it
    EXPECT_EQ(g.form.drawingOrder.back(), 1) << "in front at once, before any move";
    EXPECT_EQ(g.state.draggedPiece, 1);

    for (int step = 1; step <= 5; ++step)
        moveTo(canvas(), {610.0 - 20 * step, 310.0 + 10 * step}, Qt::LeftButton);
    EXPECT_FLOAT_EQ(piece.left, 500);   // the grabbed pixel stayed under the pointer
    EXPECT_FLOAT_EQ(piece.top, 350);
    release(canvas(), {510, 360});

    EXPECT_FLOAT_EQ(piece.left, 500);
    EXPECT_FLOAT_EQ(piece.top, 350);
    EXPECT_EQ(g.state.draggedPiece, -1);
    EXPECT_EQ(g.form.drawingOrder.back(), 1);
    EXPECT_EQ(g.form.Image1[2].left, 620) << "the piece that was passed over stays";

    // The pressed piece is now drawn above piece 2: a press where they overlap takes piece 1.
    press(canvas(), {525, 375});
    EXPECT_EQ(g.state.draggedPiece, 1);
    release(canvas(), {525, 375});
}

TEST_F(DragTest, DragCarriesThePieceOverOthersAndPastTheWindowEdge)
{
    ImageControl& piece = g.form.Image1[0];
    press(canvas(), {430, 330});
    moveTo(canvas(), {640, 340}, Qt::LeftButton);    // over pieces 1 and 2
    EXPECT_FLOAT_EQ(piece.left, 610);
    moveTo(canvas(), {-100, -100}, Qt::LeftButton);  // beyond the top-left corner: stops at 0
    EXPECT_FLOAT_EQ(piece.left, 0);
    EXPECT_FLOAT_EQ(piece.top, 0);
    release(canvas(), {-100, -100});
    EXPECT_EQ(g.state.draggedPiece, -1);
    EXPECT_FLOAT_EQ(g.form.Image1[1].left, 600);
}

TEST_F(DragTest, BackgroundPressDrawsTheFrameAndAPanelPressChangesNothing)
{
    press(canvas(), {300, 200});
    EXPECT_TRUE(g.form.Shape1.visible);
    EXPECT_FLOAT_EQ(g.form.Shape1.left, 300);
    moveTo(canvas(), {610, 310}, Qt::LeftButton);    // over piece 1: still the frame's
    moveTo(canvas(), {590, 400}, Qt::LeftButton);
    release(canvas(), {630, 330});                   // over piece 2: still the frame's
    EXPECT_FLOAT_EQ(g.form.Shape1.width, 290);
    EXPECT_FLOAT_EQ(g.form.Shape1.height, 200);
    EXPECT_EQ(g.state.selectionState, 1);
    EXPECT_EQ(g.state.selectedCount, 0) << "only piece 0 lies inside the frame";
    EXPECT_EQ(g.state.selectedPieces[0], 0);

    press(canvas(), {50, 30});                       // the banner
    release(canvas(), {50, 30});
    EXPECT_TRUE(g.form.Shape1.visible);
    EXPECT_EQ(g.state.selectionState, 1);

    press(canvas(), {430, 330});                     // a piece cancels the selection
    release(canvas(), {430, 330});
    EXPECT_FALSE(g.form.Shape1.visible);
    EXPECT_EQ(g.state.selectionState, 0);
}

TEST_F(DragTest, FrameAroundTwoPiecesCarriesThemTogether)
{
    // Pieces 1 (600, 300) and 2 (620, 320), both 60 x 60: frame them from the background.
    press(canvas(), {580, 280});
    moveTo(canvas(), {650, 350}, Qt::LeftButton);    // across piece 2: still the frame's
    moveTo(canvas(), {700, 400}, Qt::LeftButton);
    release(canvas(), {700, 400});
    ASSERT_EQ(g.state.selectionState, 1);
    ASSERT_EQ(g.state.selectedCount, 1);
    const std::vector<int> order = g.form.drawingOrder;

    // Press inside the frame on a spot free of pieces: the group move starts.
    press(canvas(), {590, 390});
    EXPECT_EQ(g.state.selectionState, 2);
    moveTo(canvas(), {550, 420}, Qt::LeftButton);     // over other pieces' area: still the group's
    moveTo(canvas(), {490, 490}, Qt::LeftButton);
    release(canvas(), {490, 490});

    EXPECT_FLOAT_EQ(g.form.Image1[1].left, 500);
    EXPECT_FLOAT_EQ(g.form.Image1[1].top, 400);
    EXPECT_FLOAT_EQ(g.form.Image1[2].left, 520);
    EXPECT_FLOAT_EQ(g.form.Image1[2].top, 420);
    EXPECT_FLOAT_EQ(g.form.Image1[0].left, 400) << "the piece outside the frame stays";
    EXPECT_FALSE(g.form.Shape1.visible);
    EXPECT_EQ(g.state.selectionState, 0);
    EXPECT_EQ(g.form.drawingOrder, order) << "a group move keeps the drawing order";
}

} // namespace
