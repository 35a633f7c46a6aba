/*
 * Checks windowStateFile, which chooses where the window's place is remembered: under "picture"
 * beside the puzzles when the game runs from its build folder, else in the player's state folder
 * under the package name. That folder comes from an absolute XDG_STATE_HOME, a trailing slash or
 * not, or else from home's .local/state; a relative value is ignored. An empty path means the
 * place is kept nowhere: neither variable gives a folder, or the data place has no folder.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/window_place.h"

namespace fs = std::filesystem;

TEST(WindowPlace, TheWindowIsRememberedBesideThePuzzlesOrInThePlayersStateFolder)
{
    const std::string pkg = kPackageName;
    struct Case {
        const char* what;
        DataPlace place;
        std::string xdgState, home;
        fs::path expected;   // empty: nowhere
    };
    DataPlace beside;
    beside.appDir = "/src/build/";
    DataPlace installed;
    installed.appDir = "/home/ada/.local/share/" + pkg + "/";
    installed.installed = true;
    // A copy of the installed place with no folder and a problem set; it must give no file even
    // when both variables are set.
    DataPlace none = installed;
    none.appDir = "";
    none.problem = "la cartella dei dati del giocatore non si può stabilire";
    const std::vector<Case> cases = {
        {"build folder: beside the puzzles", beside, "/state", "/home/ada", "/src/build/picture/finestra.ini"},
        {"installed, XDG_STATE_HOME set", installed, "/state/ada", "/home/ada", "/state/ada/" + pkg + "/finestra.ini"},
        {"installed, XDG_STATE_HOME with a slash", installed, "/state/ada/", "/home/ada",
         "/state/ada/" + pkg + "/finestra.ini"},
        {"installed, XDG_STATE_HOME unset", installed, "", "/home/ada",
         "/home/ada/.local/state/" + pkg + "/finestra.ini"},
        {"installed, XDG_STATE_HOME relative is ignored", installed, "stato", "/home/ada",
         "/home/ada/.local/state/" + pkg + "/finestra.ini"},
        {"installed, neither set", installed, "", "", ""},
        {"no data folder at all", none, "/state", "/home/ada", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(windowStateFile(c.place, c.xdgState, c.home), c.expected);
    }
}
