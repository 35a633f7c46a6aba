// The preview and instructions panels, the two timers and the window's
// third picture, on a loaded game.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace {

// Each test gets a fresh program folder holding a five-piece puzzle and a saved layout with all
// five positions at (0, 0), and a game activated on it.
struct Panels : ::testing::Test {
    ScriptedPlatform p;
    std::unique_ptr<Game> g;
    Panels()
    {
        FixturePuzzle puzzle;
        puzzle.pieces = 5;
        writePuzzle(p.data(), puzzle);
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 5, "NO", std::vector<std::pair<int, int>>(5, {0, 0}));
        g = std::make_unique<Game>(p);
        Form_Activate(*g);
    }
};

enum class Item { Icona, Informazioni };

// One click on a panel's menu item: whether its picture shows before the click, whether the game
// is busy, and what should show and be captioned after.
struct PanelCase {
    const char* what;
    Item item;
    bool shownBefore;
    bool busy;
    bool shownAfter;
    const char* caption;   // nullptr: left as it was
};

// gtest names each case by its what text in its output.
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.what; }

class PanelClick : public Panels, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelClick, TogglesItsPictureAndCaptionAndNothingElse)
{
    const PanelCase& c = GetParam();
    Form& f = g->form;
    ImageControl& picture = f.Image2[c.item == Item::Icona ? 1 : 2];
    MenuItem& menu = c.item == Item::Icona ? f.mnuIcona : f.mnuInformazioni;
    // After the load, the preview is shown and the instructions hidden, so half the cases need one
    // extra click first.
    if (picture.visible != c.shownBefore) {
        // Brought to the state through the menu itself, as a player would.
        c.item == Item::Icona ? mnuIcona_Click(*g) : mnuInformazioni_Click(*g);
        ASSERT_EQ(picture.visible, c.shownBefore);
    }
    // A marker caption, so a click that leaves the caption alone still reads "prima".
    menu.caption = "prima";
    g->state.busy = c.busy ? 1 : 0;
    // A full copy of the form, used afterwards to show that nothing beyond this panel changed.
    const Form before = f;

    c.item == Item::Icona ? mnuIcona_Click(*g) : mnuInformazioni_Click(*g);

    EXPECT_EQ(picture.visible, c.shownAfter);
    EXPECT_EQ(menu.caption, c.caption ? c.caption : "prima");
    // The other panel, the pieces, the list and the frame stay as they were.
    const ImageControl& other = f.Image2[c.item == Item::Icona ? 2 : 1];
    EXPECT_EQ(other.visible, before.Image2[c.item == Item::Icona ? 2 : 1].visible);
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(f.Image1[i].left, before.Image1[i].left) << i;
        EXPECT_EQ(f.Image1[i].top, before.Image1[i].top) << i;
        EXPECT_EQ(f.Image1[i].visible, before.Image1[i].visible) << i;
    }
    EXPECT_EQ(f.List1.visible, before.List1.visible);
    EXPECT_EQ(f.Shape1.visible, before.Shape1.visible);
    const MenuItem& otherMenu = c.item == Item::Icona ? f.mnuInformazioni : f.mnuIcona;
    EXPECT_EQ(otherMenu.caption, (c.item == Item::Icona ? before.mnuInformazioni : before.mnuIcona).caption);

    // Only showing the instructions moves something in the drawing order: the instructions go to
    // its end. Every other case leaves the order unchanged.
    if (c.item == Item::Informazioni && c.shownAfter && !c.shownBefore) {
        // The instructions lie above every piece.
        EXPECT_EQ(f.drawingOrder.back(), kImage2Base + 2);
    } else {
        EXPECT_EQ(f.drawingOrder, before.drawingOrder);
    }
}

// Eight cases: shown or hidden, busy or not, for each panel. When busy is set, neither the picture
// nor the caption changes.
INSTANTIATE_TEST_SUITE_P(
    , PanelClick,
    ::testing::Values(PanelCase{"PreviewShownIsHidden", Item::Icona, true, false, false, "Scopri l'icona"},
                      PanelCase{"PreviewHiddenIsShown", Item::Icona, false, false, true, "Nascondi l'icona"},
                      PanelCase{"PreviewShownWhileBusy", Item::Icona, true, true, true, nullptr},
                      PanelCase{"PreviewHiddenWhileBusy", Item::Icona, false, true, false, nullptr},
                      PanelCase{"InstructionsHiddenAreShown", Item::Informazioni, false, false, true,
                                "Esci dalle Istruzioni"},
                      PanelCase{"InstructionsShownAreHidden", Item::Informazioni, true, false, false, "Istruzioni"},
                      PanelCase{"InstructionsHiddenWhileBusy", Item::Informazioni, false, true, false, nullptr},
                      PanelCase{"InstructionsShownWhileBusy", Item::Informazioni, true, true, true, nullptr}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.what); });

TEST_F(Panels, PreviewCaptionsFromTheLoadOnAndAPulseDoesNotBlockThem)
{
    Form& f = g->form;
    EXPECT_TRUE(f.Image2[1].visible);
    // The load gives the preview this caption, unlike the "Scopri"/"Nascondi" pair the clicks set.
    EXPECT_EQ(f.mnuIcona.caption, "Copri l'icona");
    EXPECT_EQ(f.mnuInformazioni.caption, "&Istruzioni");
    EXPECT_FALSE(f.Image2[2].visible);
    // A running pulse, unlike busy, does not stop either menu.
    g->state.pulseActive = 1;   // a snap pulse runs
    mnuIcona_Click(*g);
    EXPECT_FALSE(f.Image2[1].visible);
    EXPECT_EQ(f.mnuIcona.caption, "Scopri l'icona");
    mnuIcona_Click(*g);
    EXPECT_TRUE(f.Image2[1].visible);
    EXPECT_EQ(f.mnuIcona.caption, "Nascondi l'icona");
    mnuInformazioni_Click(*g);
    EXPECT_TRUE(f.Image2[2].visible);
    // A later load leaves the instructions shown.
    g->state.pulseActive = 0;
    loadPuzzle(*g);
    EXPECT_TRUE(f.Image2[2].visible);
    EXPECT_EQ(f.mnuInformazioni.caption, "Esci dalle Istruzioni");
}

TEST_F(Panels, APiecePressedBesideTheInstructionsComesAboveThem)
{
    Form& f = g->form;
    mnuInformazioni_Click(*g);
    // Every piece lies under the instructions in the drawing order.
    const auto at = [&](int id) { return std::find(f.drawingOrder.begin(), f.drawingOrder.end(), id); };
    // Pieces are drawn under their ids 0 to 4; the instructions are drawn under kImage2Base + 2.
    for (int i = 0; i < 5; ++i)
        EXPECT_LT(at(i), at(kImage2Base + 2)) << i;
    // The pieces lie off the board after the deal, outside the picture.
    const ImageControl& help = f.Image2[2];
    ImageControl& piece = f.Image1[3];
    // The piece must not overlap the instructions, so the press lands on the piece alone.
    ASSERT_FALSE(piece.left + piece.width > help.left && piece.left < help.left + help.width &&
                 piece.top + piece.height > help.top && piece.top < help.top + help.height);
    Image1_MouseDown(*g, 3, 1, 0, 5 * 15, 5 * 15);
    // The pressed piece moves to the end of the drawing order, above the instructions shown
    // earlier.
    EXPECT_EQ(f.drawingOrder.back(), 3);
    EXPECT_GT(at(3), at(kImage2Base + 2));
}

TEST_F(Panels, TimersAndTheInstructionsPictureHaveTheirDesignValues)
{
    const Form& f = g->form;
    EXPECT_EQ(f.Timer1.interval, 50);   // the solution replay
    EXPECT_EQ(f.Timer2.interval, 20);   // the snap pulse
    EXPECT_FALSE(f.Timer1.enabled);
    EXPECT_FALSE(f.Timer2.enabled);
    // The third picture, over the top-left part of the board, in pixels of
    // the rescaled window.
    const ImageControl& help = f.Image2[2];
    // These are pixel values in the rescaled window, and the picture's own size matches the
    // control's width and height.
    EXPECT_FLOAT_EQ(help.left, 310);
    EXPECT_FLOAT_EQ(help.top, 10);
    EXPECT_FLOAT_EQ(help.width, 568);
    EXPECT_FLOAT_EQ(help.height, 450);
    EXPECT_EQ(help.picture.size(), QSize(568, 450));
    EXPECT_FALSE(help.visible);
}

} // namespace
