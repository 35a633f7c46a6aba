/*
 * Tests applyDisplayScaling at several screen densities, each given in twips per pixel. makeGame
 * sets the density on each axis and a screen of 1920 x 1080 pixels expressed in twips, then builds
 * the Game. The expected factor on each axis is that axis's density divided by 12: 15 gives 1.25
 * and 10 gives 10/12. After scaling, every slot, the board images and the list stand at their
 * design pixel positions, and the list's font size follows the vertical factor: 9 at factor 1, 11
 * at 1.25 and 7 at 10/12.
 */
#include <gtest/gtest.h>

#include "handlers.h"
#include "scripted_platform.h"

namespace {

Game makeGame(ScriptedPlatform& p, double tppX, double tppY)
{
    p.tppX = tppX;
    p.tppY = tppY;
    // The screen is given in twips, so it measures 1920 x 1080 pixels at every density tried.
    p.screenWidth = 1920 * tppX;
    p.screenHeight = 1080 * tppY;
    return Game(p);
}

// After the scaling every control stands at its design pixel position.
void expectDesignLayout(const Game& g)
{
    for (int i = 0; i < kSlotCount; ++i) {
        ASSERT_NEAR(g.form.Image1[i].left, kSlotDesignPositions[i][0], 1e-3) << i;
        ASSERT_NEAR(g.form.Image1[i].top, kSlotDesignPositions[i][1], 1e-3) << i;
        ASSERT_NEAR(g.form.Image1[i].width, 60, 1e-3) << i;
        // designPos records the design pixel positions, which is why it must match the same table
        // as the slots.
        ASSERT_NEAR(g.state.designPos.left[i], kSlotDesignPositions[i][0], 1e-3) << i;
        ASSERT_NEAR(g.state.designPos.top[i], kSlotDesignPositions[i][1], 1e-3) << i;
    }
    EXPECT_NEAR(g.form.Image2[0].left, 310, 1e-3);
    EXPECT_NEAR(g.form.Image2[0].top, 10, 1e-3);
    EXPECT_NEAR(g.form.Image2[3].width, 260, 1e-3);   // the stretched banner
    EXPECT_NEAR(g.form.Image2[3].height, 60, 1e-3);
    EXPECT_NEAR(g.form.List1.left, 10, 1e-3);
    EXPECT_NEAR(g.form.List1.top, 60, 1e-3);
    EXPECT_NEAR(g.form.List1.width, 280, 1e-3);
    EXPECT_NEAR(g.form.List1.height, 208, 1e-3);
}

} // namespace

TEST(DisplayScaling, NinetySixDpiRestoresTheDesignLayout)
{
    ScriptedPlatform p;
    Game g = makeGame(p, 15, 15);
    // Before scaling, the design's 3720 twips read at 15 twips per pixel give 248 pixels; after
    // scaling they give 310, which is 3720 / 12.
    ASSERT_NEAR(g.form.Image1[151].left, 248, 1e-3);   // design 3720 twips
    const double outerW = g.form.outerWidth, outerH = g.form.outerHeight;
    applyDisplayScaling(g);
    EXPECT_DOUBLE_EQ(g.state.scaleX, 1.25);
    EXPECT_DOUBLE_EQ(g.state.scaleY, 1.25);
    EXPECT_FLOAT_EQ(g.form.Image1[151].left, 310);
    EXPECT_EQ(g.form.List1.fontSize, 11);
    expectDesignLayout(g);
    // The outer size in pixels is its creation size in twips / 12, centred.
    EXPECT_DOUBLE_EQ(g.form.outerWidth, outerW * 1.25);
    EXPECT_DOUBLE_EQ(g.form.outerHeight, outerH * 1.25);
    // 1214 pixels times 12 gives 14568 twips as the creation width; divided by 15 after the 1.25
    // growth, it comes back to 1214 pixels.
    EXPECT_DOUBLE_EQ(g.form.outerWidth / 15, 1214);
    EXPECT_DOUBLE_EQ(g.form.outerHeight / 15, 689);
    // Centring puts half of the leftover screen width, in twips, on each side.
    EXPECT_DOUBLE_EQ(g.form.outerLeft, (1920 * 15 - g.form.outerWidth) / 2);
    EXPECT_DOUBLE_EQ(g.form.outerTop, (1080 * 15 - g.form.outerHeight) / 2);
}

TEST(DisplayScaling, HundredFortyFourDpiShrinksTheFontToSeven)
{
    ScriptedPlatform p;
    Game g = makeGame(p, 10, 10);
    applyDisplayScaling(g);
    EXPECT_EQ(g.form.List1.fontSize, 7);
    expectDesignLayout(g);
}

TEST(DisplayScaling, DesignDensityChangesNothing)
{
    ScriptedPlatform p;
    Game g = makeGame(p, 12, 12);
    // The sentinel -1 would be overwritten if scaling recorded design positions again; at factor 1
    // it must survive.
    g.state.designPos.left[5] = -1;   // not recorded again
    // The whole form is copied so each field can be compared with its value from before the call.
    const Form before = g.form;
    applyDisplayScaling(g);
    EXPECT_EQ(g.state.scaleX, 1);
    EXPECT_EQ(g.state.scaleY, 1);
    EXPECT_EQ(g.form.outerWidth, before.outerWidth);
    EXPECT_EQ(g.form.outerLeft, before.outerLeft);
    EXPECT_EQ(g.form.outerTop, before.outerTop);
    EXPECT_EQ(g.form.List1.fontSize, 9);
    EXPECT_EQ(g.form.Image1[7].left, before.Image1[7].left);
    EXPECT_EQ(g.state.designPos.left[5], -1);
}

TEST(DisplayScaling, EachAxisUsesItsOwnFactorAndTheFontFollowsTheVertical)
{
    ScriptedPlatform p;
    // Horizontal density 15 and vertical 10 give different factors, and the font size 7 matches
    // the 144 dpi case, so the font follows the vertical factor only.
    Game g = makeGame(p, 15, 10);
    applyDisplayScaling(g);
    EXPECT_DOUBLE_EQ(g.state.scaleX, 1.25);
    EXPECT_DOUBLE_EQ(g.state.scaleY, 10.0 / 12);
    EXPECT_EQ(g.form.List1.fontSize, 7);
    expectDesignLayout(g);
}
