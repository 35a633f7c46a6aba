#pragma once
// Every routine and event handler of the game, by the name it has in the
// design. Each works on Game only; the Qt adapter calls the event handlers.
// Mouse positions: piece events carry twips relative to the piece, window
// background events client-area pixels. Buttons: 1 left, 2 right, 4 middle.

#include <filesystem>
#include <string>

#include "common/puzzle_format.h"   // bundleFileName, solutionFileName
#include "game/game.h"

// --- game/: loading, display scaling, saved layout ---
void Form_Activate(Game& g);         // the window is first shown: runs loadPuzzle
void loadPuzzle(Game& g);
void applyDisplayScaling(Game& g);
void readSavedLayout(Game& g);
void writeSavedLayout(Game& g);
// The layout saved with "SI" (throws GameError when it cannot be written), and
// the positions it holds kept as the ones moves are counted from.
void saveLayout(Game& g);
// "Salva schema ed esci": saves and ends the program; a save that fails
// leaves the game running and tells the player why (form.message).
void mnuSalvaSchema_Click(Game& g);
// Where the pieces lie now becomes the layout moves are counted from (after a
// load or a save).
void keepLayout(Game& g);
// Whether a piece lies elsewhere than after the last load or save: closing the
// window would lose it.
bool piecesMovedSinceLoadOrSave(const Game& g);
// The desktop session ends: pieces moved since the last load or save are
// saved as "Salva schema ed esci" saves them, without asking and without
// ending the program (the session does that); the progress on the puzzle is
// recorded in any case.
void saveLayoutAtSessionEnd(Game& g);

// --- catalogue/: puzzle files, pictures, scattering, chooser, restart ---
void buildCatalogue(Game& g);        // the catalogue step of the load
void readSolutionFile(Game& g);
// A puzzle's own piece count: characters 1 to 3 of its description's line 1.
// Throws GameError naming the file when it is no whole number from 0 to 208.
int16_t descriptionPieceCount(const std::filesystem::path& description);
void preparePiecePictures(Game& g);
void scatterPieces(Game& g);
void mnuNuovo_Click(Game& g);
void List1_Click(Game& g);           // the list's selected entry changed (form.List1.listIndex)
// The choice of catalogue entry k (1..puzzleFileCount): the list closes, the
// saved layout names that puzzle with "NO", and the puzzle is loaded dealt out.
// A puzzle that cannot be loaded leaves the game on the puzzle it had and
// tells the player why (form.message).
void choosePuzzle(Game& g, int k);
void mnuRicomincia_Click(Game& g);
// The list's last entry, after the catalogue's: a photo of the player's own.
inline constexpr const char* kOwnPhotoEntry = "Una tua foto…";
// "Una tua foto…" or Ctrl+O: unless the game is busy, the window is asked to
// open the desktop's file chooser (form.photoChooserAsked); the board stays
// as it is.
void choosePhoto(Game& g);

// --- pieces/: dragging, placement, pulse, replay ---
void Image1_MouseDown(Game& g, int index, int button, int shift, double x, double y);
void Image1_MouseMove(Game& g, int index, int button, int shift, double x, double y);
void Image1_MouseUp(Game& g, int index, int button, int shift, double x, double y);
void placementCheck(Game& g, int index);   // the snap test at the end of a release
void checkCompletion(Game& g);
void startPulse(Game& g);
void Timer2_Timer(Game& g);
void mnuSoluzione_Click(Game& g);
void Timer1_Timer(Game& g);

// --- selection/: the selection frame and the group move ---
void Form_MouseDown(Game& g, int button, int shift, double x, double y);
void Form_MouseMove(Game& g, int button, int shift, double x, double y);
void Form_MouseUp(Game& g, int button, int shift, double x, double y);

// --- ui: the preview and instructions panels ---
void mnuIcona_Click(Game& g);
void mnuInformazioni_Click(Game& g);
