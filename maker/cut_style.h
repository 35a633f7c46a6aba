#pragma once
#include <QPointF>
#include <QSize>

#include <span>
#include <string_view>
#include <vector>

#include "common/puzzle_format.h"
#include "maker/random.h"

// A cut style: how a picture is divided into pieces. A style picks the
// topology and the shape of the edges; rasterising, pictures and files are the
// maker library's (maker/raster.h, maker/maker.h). Each style is one file in
// maker/styles/, ending in its record.

inline constexpr int kMaxPieces = kSlotCount;   // the game's piece slots

// How a photo is laid out for a cut: the size the photo is scaled to (at most
// the board) and the number of pieces, with the style's own grid measures
// (columns and rows of cells, of hexagon columns...).
struct Layout {
    QSize picture;
    int count = 0;
    int cols = 0, rows = 0;
};

// One piece's outline: closed implicitly, in picture pixels. Pieces that meet
// share their common edge point for point.
using Outline = std::vector<QPointF>;

struct CutStyle {
    std::string_view key;        // the command-line name: "classico"
    std::string_view caption;    // shown to the player: "Classico"
    std::string_view about;      // one line for the player
    int minPieces, maxPieces;    // the counts a player may ask for
    // The layout for about `wanted` pieces of a photo of this size (wanted
    // clamped to minPieces..maxPieces): what the player is told before the cut.
    Layout (*plan)(QSize photo, int wanted);
    // The pieces' outlines, tiling layout.picture exactly, in piece order.
    std::vector<Outline> (*cut)(const Layout& layout, Random& random);
};

// Every style, the default (classico) first.
std::span<const CutStyle* const> cutStyles();
// The style with this key, or nullptr.
const CutStyle* findCutStyle(std::string_view key);
const CutStyle& defaultCutStyle();

// The rectangular grid the grid styles share: close-to-square cells, the count
// nearest to `wanted` among such grids whose cells are at least `minCell`
// pixels across, and the largest picture that fits the board with cells of at
// most `maxCell` pixels.
Layout planGrid(QSize photo, int wanted, double maxCell, double minCell);
