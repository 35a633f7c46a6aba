// The puzzle chooser: "Nuovo schema" opens a list of the puzzles in the data
// folder; a click on an entry loads that puzzle with its pieces dealt out.

#include "handlers.h"

#include "catalogue/numbers.h"
#include "catalogue/reload.h"
#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"

namespace fs = std::filesystem;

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
        TextReader desc(findInFolder(dataFolder(s), s.puzzleFiles[k]));
        list.items.push_back(" - " + substrFrom(desc.readLine(), 4));
        // The current puzzle is highlighted by the program alone: the list
        // does not report this as a click, so no marker is needed and the
        // player's selection (selectionState) is left as it is.
        if (equalsNoCase(s.puzzleFiles[k], s.currentPuzzle))
            list.listIndex = k;
    }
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
    if (k < 0 || k > s.puzzleFileCount)
        return;   // no entry selected
    choosePuzzle(g, k);
}

void choosePuzzle(Game& g, int k)
{
    GameState& s = g.state;
    ListBoxControl& list = g.form.List1;
    s.currentPuzzle = s.puzzleFiles[k];
    list.visible = false;
    g.form.mnuNuovo.caption = "Nuovo schema";

    // The piece count from characters 1 to 3 of line 1, checked before
    // anything is written.
    const fs::path descPath = findInFolder(dataFolder(s), s.currentPuzzle);
    TextReader desc(descPath);
    const std::string line1 = desc.readLine();
    const std::string field = leftChars(line1, 3);
    auto count = strictWholeNumber(field, INT16_MIN, INT16_MAX);
    if (!count)
        fail(descPath.string(), "riga 1: il numero di pezzi " + inQuotes(field) + " non è un numero intero.");
    if (*count < 0 || *count > kSlotCount)
        fail(descPath.string(), "riga 1: il numero di pezzi " + std::to_string(*count) +
                                    " non è fra 0 e " + std::to_string(kSlotCount) + ".");
    s.pieceCount = int16_t(*count);

    // A puzzle the load cannot read must not reach the saved layout: the
    // player's layout would be lost and every later start would fail on it.
    checkPuzzleLoads(g);

    putSlotsBackAtDesign(g);
    s.savedLayoutFlag = "NO";
    writeSavedLayout(g);
    loadPuzzle(g);
}
