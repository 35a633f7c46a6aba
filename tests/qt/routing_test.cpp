// Where the window sends each mouse event: pieces, panels, the background,
// and the pointer capture from a press to the last release.
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

class RoutingTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        placePiece(0, 100, 100);
        placePiece(1, 130, 110);   // above piece 0, overlapping it
    }

    GameHandlers recorder() { return recordingHandlers(calls); }

    void openRecording() { open(recorder()); }

    std::vector<Call> calls;
};

TEST_F(RoutingTest, PressGoesToTopmostPieceWithButtonShiftAndTwipsFromItsCorner)
{
    openRecording();
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        int code, shift;
    };
    const Case cases[] = {
        {Qt::LeftButton, Qt::NoModifier, 1, 0},
        {Qt::RightButton, Qt::ShiftModifier, 2, 1},
        {Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, 4, 6},
    };
    for (const Case& c : cases) {
        calls.clear();
        // (140, 120) lies on both pieces; piece 1 is drawn above.
        press(canvas(), {140, 120}, c.button, {}, c.mods);
        release(canvas(), {140, 120}, c.button);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], (Call{"down", 1, c.code, c.shift, 10 * 15.0, 10 * 15.0}));
        EXPECT_EQ(calls[1].what, "up");
        EXPECT_EQ(calls[1].index, 1);
        EXPECT_EQ(calls[1].button, c.code);
    }
}

TEST_F(RoutingTest, PieceTwipsCountFromItsExactPositionAndFollowItsDrawingOrder)
{
    g.form.Image1[0].move(100.4f, 99.8f);
    g.form.bringToFront(0);   // piece 0 now lies above piece 1
    openRecording();
    press(canvas(), {140, 120});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_NEAR(calls[0].x, (140 - 100.4) * 15, 1e-3);
    EXPECT_NEAR(calls[0].y, (120 - 99.8) * 15, 1e-3);
}

TEST_F(RoutingTest, FullyTransparentPixelsOfAPieceLetThePressThrough)
{
    // Piece 1's left half is see-through.
    QImage picture = opaquePicture();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 30; ++x)
            picture.setPixelColor(x, y, QColor(0, 0, 0, 0));
    g.form.Image1[1].setPicture(picture);
    openRecording();

    press(canvas(), {140, 120});   // transparent part of piece 1, over piece 0
    release(canvas(), {140, 120});
    press(canvas(), {145, 165});   // transparent part of piece 1, over nothing
    release(canvas(), {145, 165});
    press(canvas(), {170, 120});   // opaque part of piece 1
    release(canvas(), {170, 120});

    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], (Call{"down", 0, 1, 0, 40 * 15.0, 20 * 15.0}));
    EXPECT_EQ(calls[2], (Call{"formDown", -1, 1, 0, 145, 165}));
    EXPECT_EQ(calls[4], (Call{"down", 1, 1, 0, 40 * 15.0, 10 * 15.0}));
}

TEST_F(RoutingTest, PressOnAPanelReachesNothingUntilTheLastRelease)
{
    openRecording();
    press(canvas(), {50, 30});                              // the banner
    moveTo(canvas(), {110, 110}, Qt::LeftButton);           // over piece 0, button held
    moveTo(canvas(), {600, 400}, Qt::LeftButton);           // over the background
    press(canvas(), {600, 400}, Qt::RightButton, Qt::LeftButton);
    release(canvas(), {600, 400}, Qt::RightButton, Qt::LeftButton);
    release(canvas(), {110, 110});                          // over piece 0
    EXPECT_TRUE(calls.empty()) << calls.front();

    moveTo(canvas(), {110, 110});                           // no button: the piece under the pointer
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Call{"move", 0, 0, 0, 10 * 15.0, 10 * 15.0}));
}

TEST_F(RoutingTest, BackgroundKeepsEveryEventFromPressToLastRelease)
{
    openRecording();
    press(canvas(), {600, 400});
    moveTo(canvas(), {110, 105}, Qt::LeftButton);           // over piece 0
    moveTo(canvas(), {-20, 700}, Qt::LeftButton);           // outside the window
    press(canvas(), {-20, 700}, Qt::MiddleButton, Qt::LeftButton);
    release(canvas(), {140, 120}, Qt::LeftButton, Qt::MiddleButton);   // over piece 1, middle still held
    moveTo(canvas(), {140, 121}, Qt::MiddleButton);
    release(canvas(), {140, 121}, Qt::MiddleButton);
    moveTo(canvas(), {140, 122});                           // free again: piece 1 takes it
    moveTo(canvas(), {700, 300});

    const std::vector<Call> expected = {
        {"formDown", -1, 1, 0, 600, 400}, {"formMove", -1, 1, 0, 110, 105}, {"formMove", -1, 1, 0, -20, 700},
        {"formDown", -1, 4, 0, -20, 700}, {"formUp", -1, 1, 0, 140, 120},   {"formMove", -1, 4, 0, 140, 121},
        {"formUp", -1, 4, 0, 140, 121},   {"move", 1, 0, 0, 10 * 15.0, 12 * 15.0},
        {"formMove", -1, 0, 0, 700, 300},
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(RoutingTest, PressedPieceKeepsEveryEventAcrossOtherPiecesAndOutsideTheWindow)
{
    openRecording();
    press(canvas(), {110, 110});                            // piece 0 only
    moveTo(canvas(), {170, 150}, Qt::LeftButton);           // over piece 1
    moveTo(canvas(), {-30, 700}, Qt::LeftButton);           // outside the window
    press(canvas(), {600, 400}, Qt::RightButton, Qt::LeftButton);   // second button over the background
    release(canvas(), {600, 400}, Qt::RightButton, Qt::LeftButton);
    release(canvas(), {170, 150});                          // over piece 1
    moveTo(canvas(), {170, 150});                           // free again: piece 1 takes it

    const std::vector<Call> expected = {
        {"down", 0, 1, 0, 150, 150},
        {"move", 0, 1, 0, 70 * 15.0, 50 * 15.0},
        {"move", 0, 1, 0, -130 * 15.0, 600 * 15.0},
        {"down", 0, 2, 0, 500 * 15.0, 300 * 15.0},
        {"up", 0, 2, 0, 500 * 15.0, 300 * 15.0},
        {"up", 0, 1, 0, 70 * 15.0, 50 * 15.0},
        {"move", 1, 0, 0, 40 * 15.0, 40 * 15.0},
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(RoutingTest, HiddenImagesTheBoardHolderAndTheFrameTakeNoEvents)
{
    g.form.Image1[1].visible = false;
    ImageControl& board = g.form.Image2[0];   // hidden holder of the outline
    board.left = 310, board.top = 10, board.width = 672, board.height = 506;
    g.form.Shape1 = {400, 100, 200, 200, true};
    openRecording();

    press(canvas(), {180, 150});    // where hidden piece 1 lies
    release(canvas(), {180, 150});
    press(canvas(), {400, 150});    // on the frame's outline, over the board holder
    release(canvas(), {400, 150});

    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], (Call{"formDown", -1, 1, 0, 180, 150}));
    EXPECT_EQ(calls[2], (Call{"formDown", -1, 1, 0, 400, 150}));
}

TEST_F(RoutingTest, SecondClickOfADoubleClickIsAPressLikeAnyOther)
{
    openRecording();
    press(canvas(), {110, 110});
    release(canvas(), {110, 110});
    sendMouse(canvas(), QEvent::MouseButtonDblClick, {110, 110}, Qt::LeftButton, Qt::LeftButton);
    release(canvas(), {110, 110});
    std::vector<std::string> kinds;
    for (const Call& c : calls)
        kinds.push_back(c.what + std::to_string(c.index));
    EXPECT_EQ(kinds, (std::vector<std::string>{"down0", "up0", "down0", "up0"}));
}

TEST_F(RoutingTest, ButtonsThatAreNotTheGamesAreIgnored)
{
    openRecording();
    press(canvas(), {110, 110}, Qt::BackButton);
    release(canvas(), {110, 110}, Qt::BackButton);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(window->canvas()->capture().kind, MouseTarget::Nobody);
}

} // namespace
