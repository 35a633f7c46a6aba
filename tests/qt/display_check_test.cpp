// Which displays a start looks for before Qt opens its window, and the line
// it ends with when it was given none. (The real program without a display,
// and with one that does not answer: tests/e2e/one_game_test.cpp.)
#include <gtest/gtest.h>

#include "ui/qt/display_check.h"

namespace {

// Builds the environment from positional strings and leaves the trailing ones empty, so each case
// names only the variables it sets: given("", ":0") sets only display.
DisplayEnvironment given(std::string platform, std::string display = "", std::string waylandDisplay = "",
                         std::string waylandSocket = "", std::string runtimeFolder = "")
{
    DisplayEnvironment env;
    env.platform = std::move(platform);
    env.display = std::move(display);
    env.waylandDisplay = std::move(waylandDisplay);
    env.waylandSocket = std::move(waylandSocket);
    env.runtimeFolder = std::move(runtimeFolder);
    return env;
}

TEST(DisplayCheck, TheDisplaysQtWillTryAndTheLineWhenNoneIsGiven)
{
    // Each row fixes one environment together with the plan expected from planDisplays for it;
    // defaultWayland goes in as its second argument.
    struct Case {
        const char* name;
        DisplayEnvironment env;
        // True only in the default-socket row, where no variable is set yet "wayland-0" is
        // expected as the single candidate.
        bool defaultWayland;
        // False where the named platform, or any one entry of a platform list, needs no display at
        // all; those rows then expect nothing tried and no line.
        bool checked;
        std::vector<std::string> tried;   // as the line would name them
        std::string missing;              // "" when something is given
    };
    // The line for an environment with neither variable set; a named platform that lacks just its
    // own variable gets a different line naming only that variable.
    const std::string none = "puzzle: nessuno schermo su cui aprire la finestra: né DISPLAY né WAYLAND_DISPLAY sono impostate.";
    // In "a list of both", only DISPLAY is set, so only the X display is tried and no line is
    // expected: one usable entry of the list is enough, and the ":nograb" suffix does not hide
    // xcb.
    const Case cases[] = {
        {"nothing", given(""), false, true, {}, none},
        {"an X display", given("", ":0"), false, true, {"DISPLAY=:0"}, ""},
        {"both, Wayland first as Qt tries it", given("", ":0", "wayland-1"), false, true,
         {"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:0"}, ""},
        {"Wayland's default socket", given("", "", "", "", "/run/user/1000"), true, true, {"wayland-0"}, ""},
        {"a socket handed over by the compositor", given("", "", "", "3"), false, true, {"WAYLAND_SOCKET=3"}, ""},
        {"xcb named, no DISPLAY", given("xcb", "", "wayland-0"), false, true, {},
         "puzzle: nessuno schermo su cui aprire la finestra: DISPLAY non è impostata."},
        {"wayland named, no WAYLAND_DISPLAY", given("wayland", ":0"), false, true, {},
         "puzzle: nessuno schermo su cui aprire la finestra: WAYLAND_DISPLAY non è impostata."},
        {"a list of both", given("wayland;xcb:nograb", ":1"), false, true, {"DISPLAY=:1"}, ""},
        {"no display needed", given("offscreen"), false, false, {}, ""},
        {"one of the list needs none", given("xcb;minimal"), false, false, {}, ""},
    };
    for (const Case& c : cases) {
        // Labels every failure with the row's name, so a failing row can be found among the ten.
        SCOPED_TRACE(c.name);
        const DisplayPlan plan = planDisplays(c.env, c.defaultWayland);
        EXPECT_EQ(plan.checked, c.checked);
        // Collects the shown text of every candidate in plan order, so the comparison checks the
        // order as well as the set.
        std::vector<std::string> tried;
        for (const DisplayCandidate& d : plan.candidates)
            tried.push_back(d.shown);
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(plan.missing, c.missing);
    }
}

TEST(DisplayCheck, AWaylandSocketIsLookedForInTheRuntimeFolderUnlessItsPathIsWhole)
{
    DisplayEnvironment env;
    env.waylandDisplay = "wayland-2";
    env.runtimeFolder = "/run/user/7";
    // A bare socket name is joined to the runtime folder with a slash.
    EXPECT_EQ(planDisplays(env, false).candidates.at(0).address, "/run/user/7/wayland-2");
    env.waylandDisplay = "/tmp/compositor/socket";
    // A name that is already a whole path is used as it stands, whatever the runtime folder.
    EXPECT_EQ(planDisplays(env, false).candidates.at(0).address, "/tmp/compositor/socket");
    env.waylandDisplay = "wayland-2";
    env.runtimeFolder = "";
    // The candidate is still listed without a runtime folder, only with an empty address; at(0)
    // throws, and so fails the test, if it is missing.
    EXPECT_EQ(planDisplays(env, false).candidates.at(0).address, "") << "no runtime folder: nothing to reach";
}

} // namespace
