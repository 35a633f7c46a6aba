// The puzzle chooser: "Nuovo schema" opens a list of the puzzles in the data
// folder; a click on an entry loads that puzzle with its pieces dealt out, and
// the last entry, "Una tua foto…", asks for a photo of the player's own.

#include "handlers.h"

#include "common/numbers.h"
#include "catalogue/reload.h"
#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"

namespace fs = std::filesystem;

namespace {

// The title of a list entry: line 1 of the description as read, from its
// fifth character. A description that cannot be read since the catalogue was
// built shows its file name, so that the list still opens and choosing it
// tells the player what is wrong.
std::string listTitle(const fs::path& folder, const std::string& key)
{
    try {
        TextReader desc(findInFolder(folder, key));
        return substrFrom(desc.readLine(), 4);
    } catch (const GameError&) {
        return key;
    }
}

} // namespace

void mnuNuovo_Click(Game& g)
{
    GameState& s = g.state;
    ListBoxControl& list = g.form.List1;
    if (s.busy == 1)
        return;
    if (list.visible) {
        list.visible = false;
        g.form.mnuNuovo.caption = "Nuovo schema";
        return;
    }
    g.form.mnuNuovo.caption = "Chiudi elenco a discesa";
    list.items.clear();
    list.listIndex = -1;
    list.visible = true;
    list.items.push_back("");
    for (int k = 1; k <= s.puzzleFileCount; ++k) {
        list.items.push_back(" - " + listTitle(dataFolder(s), s.puzzleFiles[k]));
        // The current puzzle is highlighted by the program alone: the list
        // does not report this as a click, so no marker is needed and the
        // player's selection (selectionState) is left as it is.
        if (equalsNoCase(s.puzzleFiles[k], s.currentPuzzle))
            list.listIndex = k;
    }
    list.items.push_back(kOwnPhotoEntry);
}

void List1_Click(Game& g)
{
    GameState& s = g.state;
    ListBoxControl& list = g.form.List1;
    if (s.busy == 1)
        return;
    // A report the list queued before it closed (a quick press and drag
    // across entries queues two) is no longer the player's choice: the
    // first one has loaded a puzzle already.
    if (!list.visible)
        return;
    // Every report comes from the player.
    const int k = list.listIndex;
    if (k == 0) {
        list.visible = false;
        g.form.mnuNuovo.caption = "Nuovo schema";
        return;
    }
    if (k == s.puzzleFileCount + 1) {
        // "Una tua foto…": the chooser comes over the game, the puzzle stays.
        list.visible = false;
        g.form.mnuNuovo.caption = "Nuovo schema";
        choosePhoto(g);
        return;
    }
    if (k < 0 || k > s.puzzleFileCount)
        return;   // no entry selected
    choosePuzzle(g, k);
}

void choosePhoto(Game& g)
{
    if (g.state.busy == 1)
        return;
    g.form.photoChooserAsked = true;
}

void choosePuzzle(Game& g, int k)
{
    ListBoxControl& list = g.form.List1;
    list.visible = false;
    g.form.mnuNuovo.caption = "Nuovo schema";
    dealAfresh(g, g.state.puzzleFiles[k], std::nullopt, false);
}
