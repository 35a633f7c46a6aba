#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "common/puzzle_format.h"

// Every per-piece table has 211 entries (indices 0 to 210): three more than
// there are piece slots. Only indices 0 to pieceCount - 1 carry meaning.
inline constexpr int kTableSize = 211;
// kSlotCount, the number of piece slots, comes with the board geometry.

// A table holding a Top and a Left per index.
template <typename T>
struct PairTable {
    std::array<T, kTableSize> top{};
    std::array<T, kTableSize> left{};
};

// The one record of game variables. Positions are pixels of the window's
// client area (origin top-left, y downwards) unless a field says twips.
// At program start every number is 0 and every text empty.
struct GameState {
    // --- shared fields ---
    std::string appDir;                           // program folder, ending in '/'
    std::string currentPuzzle;                    // key: description file name, e.g. PICTURE_7.txt
    std::array<std::string, kTableSize> puzzleFiles{};  // catalogue, entries 1..puzzleFileCount
    int16_t puzzleFileCount = 0;                  // 0..210
    int16_t pieceCount = 0;                       // 0..208
    std::string maskName;                         // outline picture under picture/maschere/
    std::string savedLayoutFlag;                  // "SI" or "NO"
    std::array<int16_t, kTableSize> savedTop{};   // savedPos, from the saved-layout file
    std::array<int16_t, kTableSize> savedLeft{};
    PairTable<double> designPos;                  // each slot's design position after scaling
    std::array<float, 2 * kTableSize> shuffleList{};  // Top of entry p at p, Left at 211 + p
    std::array<int16_t, kTableSize> solutionTop{};    // solutionPos
    std::array<int16_t, kTableSize> solutionLeft{};
    int16_t busy = 0;                             // 1 while loading or replaying
    int16_t pulseActive = 0;                      // 1 while a snap pulse runs
    int16_t puzzleSolved = 0;                     // 1 from completion to the end of the next pulse
    int16_t pulsePiece = 0;                       // snapped piece, -1 for none
    int16_t selectionState = 0;                   // 0 none/drawing, 1 selected, 2 moving
    int16_t draggedPiece = 0;                     // piece being dragged, -1 for none
    double twipsPerPixelX = 0;
    double twipsPerPixelY = 0;
    std::string snapSoundPath;                    // appDir + "picture/aggiusta.wav"
    std::string applauseSoundPath;                // appDir + "picture/applausi.wav"

    // --- fields of a single routine group ---
    int16_t firstActivationDone = 0;              // load
    double scaleX = 0, scaleY = 0;                // display scaling
    std::string puzzleTitle;                      // piece pictures (caption form)
    double dragTop = 0, dragLeft = 0;             // dragging, pixels
    double grabOffsetX = 0, grabOffsetY = 0;      // dragging, twips within the piece
    double pulseWidth = 0, pulseHeight = 0;       // pulse
    int16_t pulseStep = 0, pulseDirection = 0;    // pulse
    int16_t solutionStep = 0;                     // replay
    float bandStartX = 0, bandStartY = 0;         // selection frame anchor
    float bandLastX = 0, bandLastY = 0;           // last pointer position of a group move
    std::array<int16_t, kTableSize> selectedPieces{};
    int16_t selectedCount = 0;                    // last used entry of selectedPieces, -1 for none
    PairTable<float> keptPos;                     // saved layout: where the pieces lay after the last load or save
    std::string puzzleContent;                    // progress: what defines the current puzzle; "" keeps none
    PairTable<int16_t> recordedPos;               // progress: where the record (or the load) left the pieces
    int16_t layoutFromProgress = 0;               // progress: 1 when the load put the pieces where the record said
};
