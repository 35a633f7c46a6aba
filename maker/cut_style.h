#pragma once
#include <QPointF>
#include <QSize>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/puzzle_format.h"
#include "maker/random.h"

// A cut style: how a picture is divided into pieces. A style picks the
// topology and the shape of the edges; rasterising, pictures and files are the
// maker library's (maker/raster.h, maker/maker.h). Each style is one file in
// maker/styles/, ending in its record.

inline constexpr int kMaxPieces = kSlotCount;   // the game's piece slots

// The smallest a piece may be on each side, in board pixels: twice the snap
// distance, so that a piece is never smaller than the ground it snaps from,
// and about 5 mm on a 96-dpi screen at the window's own size, a target the
// pointer takes without aiming.
inline constexpr int kMinPieceSide = 20;
// The smallest the picture may be on its shorter side, in board pixels: two
// rows of the smallest pieces. A narrower picture is a line on the board, not
// a picture; so a photo may be at most 672 / 40 = 16 times as wide as it is
// high, or 506 / 40 = 12 times as high as it is wide.
inline constexpr int kMinPictureSide = 40;

// A photo is never enlarged on the board: each board pixel of a piece shows
// a pixel of the photo, or more. A small photo gives a smaller picture with
// fewer pieces, each still sharp, where an enlarged one would give many
// pieces of blur (a 60 x 40 photo allows 6 pieces, not 208).
inline constexpr double kMaxEnlargement = 1.0;

// How a photo is laid out for a cut: the size the photo is scaled to (at most
// the board) and the number of pieces, with the style's own grid measures
// (columns and rows of cells, of hexagon columns...). A count of 0: the
// photo's shape allows no puzzle in the style (every layout would leave a
// piece or the picture below the sizes above).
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
    // clamped to minPieces..maxPieces): what the player is told before the
    // cut. Its count lies within minPieces..maxPieces, or is 0 when the
    // photo allows none.
    Layout (*plan)(QSize photo, int wanted);
    // The pieces' outlines, tiling layout.picture exactly, in piece order.
    std::vector<Outline> (*cut)(const Layout& layout, Random& random);
};

// A count of pieces in words: "1 pezzo", "6 pezzi".
std::string piecesText(int count);

// Every style, the default (classico) first.
std::span<const CutStyle* const> cutStyles();
// The style with this key, or nullptr.
const CutStyle* findCutStyle(std::string_view key);
const CutStyle& defaultCutStyle();

// Every count a photo of this size can be cut into in this style, smallest
// first, as its plan gives them: what the photo dialog offers. Empty when the
// photo allows none.
std::vector<int> pieceCounts(const CutStyle& style, QSize photo);

// The rectangular grid the grid styles share: close-to-square cells, the count
// nearest to `wanted` among such grids of at least `fewest` cells whose cells
// are at least `minCell` pixels across (and kMinPieceSide), and the largest
// picture that fits the board with cells of at most `maxCell` pixels (a grid
// of one cell, which has no tabs, may fill a whole piece slot). Count 0 when
// no grid keeps the picture and its cells large enough.
Layout planGrid(QSize photo, int wanted, double maxCell, double minCell, int fewest = 1);
