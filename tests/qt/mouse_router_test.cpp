// The router between the canvas and the game: each act the canvas tells
// reaches one handler, through the window's `run`, in the units the game
// has (twips from a piece's corner, design pixels on the background).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "scripted_platform.h"
#include "ui/qt/mouse_router.h"

namespace {

// One call a handler received: piece handlers record their index, background handlers record -1,
// and the defaulted equality lets EXPECT_EQ compare whole records.
struct Heard {
    std::string what;
    int index, buttons, shift;
    double x, y;
    bool operator==(const Heard&) const = default;
};

// Lets gtest print a mismatched Heard as readable fields in a failure message.
std::ostream& operator<<(std::ostream& os, const Heard& h)
{
    return os << h.what << "(" << h.index << ", b" << h.buttons << ", s" << h.shift << ", " << h.x << ", " << h.y
              << ")";
}

class MouseRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each factory returns a handler that ignores the Game and appends its own name and
        // arguments to heard, so a test sees exactly which handler ran and with what.
        auto piece = [this](const char* what) {
            return [this, what](Game&, int i, int b, int s, double x, double y) { heard.push_back({what, i, b, s, x, y}); };
        };
        auto background = [this](const char* what) {
            return [this, what](Game&, int b, int s, double x, double y) { heard.push_back({what, -1, b, s, x, y}); };
        };
        h.imageDown = piece("down"), h.imageMove = piece("move"), h.imageUp = piece("up");
        h.formDown = background("formDown"), h.formMove = background("formMove"), h.formUp = background("formUp");
        // Piece 3's corner at (100.5, 40.25) is the origin the piece offsets in the first test are
        // measured from.
        g.form.Image1[3].move(100.5f, 40.25f);
    }

    MouseRouter router()
    {
        // The run function counts each call before running the handler, so a test can check that
        // every routed act goes through run exactly once.
        return MouseRouter(g, h, 15, 12, [this](const std::function<void()>& handler) {
            ++runs;
            handler();
        });
    }

    ScriptedPlatform p;
    Game g{p};
    GameHandlers h;
    std::vector<Heard> heard;
    int runs = 0;
};

TEST_F(MouseRouterTest, EachActReachesItsHandlerThroughRun)
{
    const MouseTarget piece3{MouseTarget::Piece, 3}, background{MouseTarget::Background, -1};
    using Phase = MouseAct::Phase;
    struct Case {
        MouseAct act;
        Heard heard;
    };
    // Piece points become offsets from (100.5, 40.25) times 15 across and 12 down, e.g. Move at
    // (90.5, 41.25) gives -10 and 1, so -150 and 12; background points pass unchanged, negative
    // ones included.
    const Case cases[] = {
        {{piece3, Phase::Down, 1, 0, {110.5, 50.25}}, {"down", 3, 1, 0, 10 * 15.0, 10 * 12.0}},
        {{piece3, Phase::Move, 3, 1, {90.5, 41.25}}, {"move", 3, 3, 1, -10 * 15.0, 1 * 12.0}},
        {{piece3, Phase::Up, 2, 6, {100.5, 40.25}}, {"up", 3, 2, 6, 0, 0}},
        {{background, Phase::Down, 4, 2, {600.5, 20}}, {"formDown", -1, 4, 2, 600.5, 20}},
        {{background, Phase::Move, 0, 0, {-3, 700}}, {"formMove", -1, 0, 0, -3, 700}},
        {{background, Phase::Up, 1, 0, {1, 2}}, {"formUp", -1, 1, 0, 1, 2}},
    };
    const MouseRouter r = router();
    for (const Case& c : cases) {
        // Reset per case so each act must yield exactly one handler call and one run.
        heard.clear();
        runs = 0;
        r.route(c.act);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], c.heard);
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(MouseRouterTest, TwipsCountFromWhereThePieceStandsWhenItsHandlerRuns)
{
    // What runs before the handler (a handler before it, in the same run)
    // may have moved the piece.
    const MouseRouter r(g, h, 15, 15, [this](const std::function<void()>& handler) {
        // The piece moves inside run, before the handler: (110, 50) is then 5, 5 from its corner,
        // giving 75, 75; an offset taken before run would be 9.5, 9.75.
        g.form.Image1[3].move(105, 45);
        handler();
    });
    r.route({{MouseTarget::Piece, 3}, MouseAct::Phase::Down, 1, 0, {110, 50}});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (Heard{"down", 3, 1, 0, 5 * 15.0, 5 * 15.0}));
}

TEST_F(MouseRouterTest, APanelOrNobodyReachesNothing)
{
    const MouseRouter r = router();
    for (MouseAct::Phase phase : {MouseAct::Phase::Down, MouseAct::Phase::Move, MouseAct::Phase::Up}) {
        r.route({{MouseTarget::Panel, 1}, phase, 1, 0, {30, 70}});
        // A default-constructed target, like a panel, must reach no handler and never call run, in
        // every phase.
        r.route({{}, phase, 1, 0, {30, 70}});
    }
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(runs, 0);
}

} // namespace
