#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_store.h"   // writeFileAtomic, where the format's files are written

// What a puzzle is on disk, shared by the game and the puzzle maker: the board
// the pieces are laid on, the limits of the window, the names of a puzzle's
// files and the lines of its two text files.

// The board holder Image2(0): where the outline is painted and the origin of
// every solution position.
inline constexpr int kBoardLeft = 310;
inline constexpr int kBoardTop = 10;
inline constexpr int kBoardWidth = 672;
inline constexpr int kBoardHeight = 506;

// The preview panel: the preview picture fits inside it.
inline constexpr int kPreviewWidth = 250;
inline constexpr int kPreviewHeight = 183;
struct PixelSize {
    int width, height;
};
inline constexpr PixelSize kPreviewSize{kPreviewWidth, kPreviewHeight};

// The window's piece slots Image1(0) to Image1(207), and the most description
// files the catalogue table holds.
inline constexpr int kSlotCount = 208;
inline constexpr int kMaxCatalogue = 210;
inline constexpr int kMaxSolutionLines = 211;

// A piece picture, tabs included, fits a slot of this size on the window.
inline constexpr int kMaxPieceSide = 80;

// File names of puzzle number n, by the rule the game derives them from the
// description file's name (bundleFileName, solutionFileName).
std::string descriptionName(int number);    // PICTURE_7.txt
std::string bundleName(int number);         // PICTURE_7.gif
std::string solutionName(int number);       // soluzione_007.txt
std::string defaultOutlineName(int number); // maschera_7.gif, in maschere/

// The names the game derives from a puzzle's key, its description file's
// name, whatever the key: PICTURE_7.txt gives PICTURE_7.gif and
// soluzione_007.txt (a number part zero-padded to three digits; any other
// part kept as it stands).
std::string bundleFileName(const std::string& key);
std::string solutionFileName(const std::string& key);

// The companions the puzzle maker writes beside a puzzle for drawing it at up
// to 3x (maker/sharp.h), named from the puzzle's key, its description file's
// name: PICTURE_7.txt gives PICTURE_7.hd.jpg and PICTURE_7.hd.cut. Neither
// ends in .txt (every PICTURE_*.txt is a puzzle) nor is the bundle's name.
std::string sharpPictureFileName(const std::string& key);
std::string sharpCutFileName(const std::string& key);

// The description file: "NNN title", the outline's name, the preview's
// length, then one length per piece.
struct Description {
    std::string title;                  // UTF-8
    std::string outline;                // file name in maschere/
    size_t previewBytes = 0;
    std::vector<size_t> pieceBytes;
};
std::vector<std::string> descriptionLines(const Description& description);

// One line of the solution file: the piece picture's top-left relative to the
// board holder, "x;y".
struct SolutionEntry {
    int x = 0, y = 0;
};
std::vector<std::string> solutionLines(const std::vector<SolutionEntry>& entries);

// The one definition of a puzzle's set of files: those of puzzle `key` (its
// description file's name) in the data folder `folder` that are there, as
// paths relative to it. Every file whose name begins, without regard to
// case, with the key up to its extension and a dot (PICTURE_7.txt,
// PICTURE_7.gif, the sharp companions PICTURE_7.hd.jpg and PICTURE_7.hd.cut),
// the solution file, and the outline in maschere/ that the description
// names. The description comes last. Temporary files are none of them.
std::vector<std::filesystem::path> filesOfPuzzle(const std::filesystem::path& folder, const std::string& key);
