#pragma once
#include <QImage>
#include <QPoint>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "maker/cutter.h"

// A puzzle in the game's formats, made from a photo.

inline constexpr int kPreviewWidth = 250;    // the preview panel
inline constexpr int kPreviewHeight = 183;

// Everything a puzzle consists of, in memory.
struct PuzzleData {
    Cut cut;
    QImage picture;                      // the photo scaled to the cut's size
    QPoint offset;                       // the picture's top-left on the board
    std::string preview;                 // GIF bytes
    std::vector<std::string> pieces;     // GIF bytes, one per piece
    std::vector<QPoint> solution;        // per piece: its picture's top-left on the board
    QImage outline;                      // kBoardWidth x kBoardHeight

    std::string bundle() const;          // the preview, then the pieces, end to end
};

// Cuts `photo` into about `wanted` pieces. The same photo, count and seed give
// the same bytes.
PuzzleData buildPuzzle(const QImage& photo, int wanted, uint64_t seed);

struct MakeOptions {
    std::filesystem::path photo;
    std::string title;                   // UTF-8; must fit Windows-1252
    int pieces = 0;
    uint64_t seed = 1;
    std::filesystem::path data;          // the data folder
    std::string mask;                    // outline file name in maschere/; empty: maschera_<n>.gif
    int number = 0;                      // puzzle number; 0: the next free one
};

struct MadePuzzle {
    int number = 0;
    GridChoice grid;
    std::string description, bundle, solution, outline;   // file names written
    uint64_t bundleBytes = 0;
};

// Makes the puzzle's files in the data folder: the outline, the bundle, the
// solution file and, last, the description file that puts the puzzle into
// the game's catalogue. Each file is written whole under a temporary name and
// then renamed. Throws std::runtime_error with an Italian message on any
// problem (unreadable photo, bad title or count, unwritable folder).
MadePuzzle makePuzzle(const MakeOptions& options);

// The number the next puzzle made in `data` gets: the smallest n >= 1 for which
// no description, bundle, solution or default outline file exists yet.
int nextFreeNumber(const std::filesystem::path& data);

// File names derived from a puzzle number.
std::string descriptionName(int number);   // PICTURE_7.txt
std::string bundleName(int number);        // PICTURE_7.gif
std::string solutionName(int number);      // soluzione_007.txt
std::string defaultOutlineName(int number); // maschera_7.gif (in maschere/)

// Writes bytes under a temporary name in the same folder, then renames it
// over the target. Throws std::runtime_error on failure.
void writeFileAtomic(const std::filesystem::path& path, const std::string& bytes);

// Reads a photo, honouring its orientation tag. Throws std::runtime_error.
QImage readPhoto(const std::filesystem::path& path);
