// The load sequence every way into a puzzle goes through: the first showing
// of the window, the chooser and the restart.

#include "handlers.h"

#include "common/datafolder.h"
#include "common/file_store.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "game/load.h"
#include "game/progress.h"

namespace fs = std::filesystem;

namespace {

void recordDesignPositions(Game& g)
{
    for (int i = 0; i < kSlotCount; ++i) {
        g.state.designPos.top[i] = g.form.Image1[i].top;
        g.state.designPos.left[i] = g.form.Image1[i].left;
    }
}

// A snap pulse still running would go on ticking on the newly dealt piece of
// its slot (setting it onto the old solution position at the old size), so a
// load ends it first: size back, no move, no sound.
void stopRunningPulse(Game& g)
{
    GameState& s = g.state;
    if (!g.form.Timer2.enabled)
        return;
    g.form.Timer2.enabled = false;
    if (s.pulsePiece >= 0 && s.pulsePiece < kSlotCount) {
        ImageControl& piece = g.form.Image1[s.pulsePiece];
        piece.stretch = false;
        piece.width = float(s.pulseWidth);
        piece.height = float(s.pulseHeight);
    }
    s.pulseStep = 0;
}

// Slots 0 to pieceCount - 1 shown in index order, every other slot and the
// selection frame hidden.
void showPieceSlots(Game& g)
{
    for (ImageControl& slot : g.form.Image1)
        slot.visible = false;
    g.form.Shape1.visible = false;
    for (int i = 0; i < g.state.pieceCount; ++i)
        g.form.Image1[i].visible = true;
}

bool inCatalogue(const GameState& s, const std::string& key)
{
    for (int k = 1; k <= s.puzzleFileCount; ++k)
        if (equalsNoCase(s.puzzleFiles[k], key))
            return true;
    return false;
}

} // namespace

bool fitSavedLayoutToCatalogue(Game& g, bool firstLoad)
{
    GameState& s = g.state;
    const fs::path folder = dataFolder(s);
    if (!inCatalogue(s, s.currentPuzzle)) {
        // Later loads go on as they always have (the previous outline stays);
        // with no puzzle at all the load ends with its message.
        if (!firstLoad || s.puzzleFileCount == 0)
            return false;
        s.currentPuzzle = s.puzzleFiles[1];
        s.pieceCount = descriptionPieceCount(findInFolder(folder, s.currentPuzzle));
        s.savedLayoutFlag = "NO";
        showPieceSlots(g);
        return false;
    }
    int16_t own = 0;
    try {
        own = descriptionPieceCount(findInFolder(folder, s.currentPuzzle));
    } catch (const GameError&) {
        return false;   // no count to compare with: the saved one stands, and reading the pictures tells what is wrong
    }
    if (own == s.pieceCount)
        return false;
    const bool hadGame = s.savedLayoutFlag == "SI";
    s.pieceCount = own;
    s.savedLayoutFlag = "NO";
    showPieceSlots(g);
    return hadGame;
}

// Paints the outline named by the description file onto the window
// background, beneath every piece, at the board's place.
void paintOutline(Game& g)
{
    GameState& s = g.state;
    const fs::path folder = dataFolder(s);
    if (s.maskName.empty())
        fail(findInFolder(folder, s.currentPuzzle).string(),
             "lo schema indicato nel file num_schema.txt non si trova fra i file di descrizione PICTURE_*.txt, "
             "quindi manca il contorno del tavolo.");
    const fs::path masks = findInFolder(folder, "maschere");
    if (!isPlainFileName(s.maskName))
        fail((masks / s.maskName).string(), "il nome del contorno non è un semplice nome di file.");
    ImageControl& board = g.form.Image2[0];
    board.setPicture(g.platform.decodePicture(findInFolder(masks, s.maskName).string()));
    g.form.backgroundPicture = QImage();
    g.form.backgroundPicture = board.picture;
    g.form.backgroundLeft = board.left;
    g.form.backgroundTop = board.top;
}

void Form_Activate(Game& g)
{
    loadPuzzle(g);
}

void loadPuzzle(Game& g)
{
    GameState& s = g.state;
    Form& f = g.form;

    stopRunningPulse(g);
    const bool firstLoad = s.firstActivationDone == 0;

    // 1-3
    s.appDir = g.platform.programFolder();
    if (firstLoad) {
        // Writes that a crash or a kill cut short, swept once a start: the
        // files themselves are whole (the old or the new).
        const fs::path data = dataFolder(s);
        sweepTemporaries(placeInFolder(data, "."));
        sweepTemporaries(placeInFolder(data, "maschere"));
        if (const std::string progress = g.platform.progressFolder(); !progress.empty())
            sweepTemporaries(progress);
        if (const std::string window = g.platform.windowStateFile(); !window.empty())
            sweepTemporaries(fs::path(window).parent_path());
    }
    s.pulseActive = 0;
    s.puzzleSolved = 0;
    s.busy = 1;
    g.platform.startWaitingProgram(findInFolder(dataFolder(s), "attesa").string());

    // 4-5
    f.Image2[1].visible = true;
    f.mnuIcona.caption = "Copri l'icona";
    s.selectionState = 0;
    s.draggedPiece = -1;

    // 6-7
    if (s.firstActivationDone == 0) {
        s.firstActivationDone = 1;
        g.platform.randomize(g.platform.secondsSinceMidnight());
        s.snapSoundPath = findInFolder(dataFolder(s), "aggiusta.wav").string();
        s.applauseSoundPath = findInFolder(dataFolder(s), "applausi.wav").string();
        // Ready before any click, so the first snap sounds like every other.
        g.platform.loadSound(s.snapSoundPath);
        g.platform.loadSound(s.applauseSoundPath);
        recordDesignPositions(g);
        applyDisplayScaling(g);
    } else {
        recordDesignPositions(g);
    }

    // 8-10
    f.List1.visible = false;
    readSavedLayout(g);
    s.twipsPerPixelX = g.platform.twipsPerPixelX();
    s.twipsPerPixelY = g.platform.twipsPerPixelY();

    // 11
    showPieceSlots(g);

    // 12-15
    buildCatalogue(g);
    const bool layoutOutdated = fitSavedLayoutToCatalogue(g, firstLoad);
    preparePiecePictures(g);
    readSolutionFile(g);
    paintOutline(g);

    // 16: where the player left the pieces of this puzzle, when the game
    // kept it; else the saved positions or a deal.
    if (layoutOutdated)
        f.message = puzzleUpdatedMessage(s.puzzleTitle);
    if (!resumeProgress(g, firstLoad)) {
        if (s.savedLayoutFlag == "SI") {
            for (int i = 0; i < s.pieceCount; ++i) {
                f.Image1[i].top = s.savedTop[i];
                f.Image1[i].left = s.savedLeft[i];
            }
        } else {
            scatterPieces(g);
        }
    }

    // 17
    s.busy = 0;
    keepLayout(g);
    countProgressFromHere(g);
}
