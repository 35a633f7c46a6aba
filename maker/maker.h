#pragma once
#include <QImage>
#include <QPoint>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/puzzle_format.h"
#include "maker/cut_style.h"
#include "maker/photo_file.h"
#include "maker/raster.h"

// The puzzle maker: a photo in, a puzzle in the game's formats out. Shared by
// puzzle-maker and the game; it knows nothing of the window, and either may
// call it off the event loop (no globals).

// What the player asks for.
struct MakeRequest {
    QImage photo;
    const CutStyle* style = nullptr;   // nullptr: the default, classico
    int pieces = 0;                    // about this many
    uint64_t seed = 1;                 // the same seed, the same puzzle
    std::string title;                 // UTF-8; must fit Windows-1252 once normalTitle
};

// "" when the request can be made into a puzzle, else why not, in Italian
// words for the player (no photo, a count the style does not offer, a photo
// too narrow for the style, and then what it allows, a title the game's files
// cannot hold...).
std::string problemWith(const MakeRequest& request);

// "" when a photo of this size can be cut in this style, else, in Italian,
// that it is too small or too narrow and what it allows: the styles and
// counts it can be cut into, or the fewest pixels of its short side, or the
// most a photo's long side may be against its short one.
std::string problemWithShape(const CutStyle& style, QSize photo);

// Whether the photo's pixels, not its shape, keep the style's counts down: a
// photo is never enlarged (kMaxEnlargement), so a small one is offered fewer
// pieces than a larger photo of its shape, or none.
bool pixelsLimitCounts(const CutStyle& style, QSize photo);

// What the player is told when the photo's pixels keep the counts down, in
// Italian: "La foto ha solo 60 x 40 pixel: perché i pezzi restino nitidi, il
// puzzle ne può avere al massimo 6."; "" when they do not, or allow no count.
std::string smallPhotoNote(const CutStyle& style, QSize photo);

// The photo laid on white, as every puzzle shows it: see-through parts white.
QImage onWhite(const QImage& photo);

// The title as the files get it: blanks at the ends removed, and composed
// (NFC), as a title typed or named on another system may come decomposed
// ("Citta" and a combining grave accent is "Città").
std::string normalTitle(const std::string& title);

// A title the files can hold, made from any text (a photo's file name): line
// breaks, tabs and other control characters become blanks, a letter outside
// Windows-1252 becomes its plain letter when it has one ("Tōkyō" gives
// "Tokyo"), anything else (an emoji) is left out, and runs of blanks become
// one. "" when nothing is left.
std::string usableTitle(const std::string& text);

// The cut a request gives, as buildPuzzle makes it: the layout its style
// plans and the outlines drawn by the seed, drawn again while a piece would
// hang by a thread. What the photo dialog previews is this very cut.
// Throws std::runtime_error with problemWith's message when it is not "".
Cut cutFor(const CutStyle& style, QSize photo, int pieces, uint64_t seed);

// A puzzle in memory, nothing written yet.
struct Puzzle {
    std::string title;
    const CutStyle* style = nullptr;
    Layout layout;                      // the picture's size, the count, the style's grid
    Cut cut;                            // the outlines (picture pixels) and the pixel owners
    QImage picture;                     // the photo scaled to layout.picture
    QPoint offset;                      // the picture's top-left on the board
    std::string preview;                // GIF bytes, within kPreviewWidth x kPreviewHeight
    std::vector<std::string> pieces;    // GIF bytes, one per piece
    std::vector<QPoint> solution;       // per piece: its picture's top-left on the board
    QImage outline;                     // kBoardWidth x kBoardHeight, the cut drawn on white
    std::string sharpPicture;           // JPEG bytes: the photo at sharpSize, for drawing at up to 3x
    QSize sharpSize;                    // layout.picture times up to kSharpScale (maker/sharp.h)

    const std::vector<Outline>& outlines() const { return cut.outlines; }
    std::string bundle() const;         // the preview, then the pieces, end to end
};

// Cuts the photo by the request. The same request gives the same bytes.
// Throws std::runtime_error with problemWith's message when it is not "".
Puzzle buildPuzzle(const MakeRequest& request);

// What was written, and where.
struct MadePuzzle {
    int number = 0;
    Layout layout;
    std::string description, bundle, solution, outline;   // file names written
    std::string sharpPicture, sharpCut;                   // the companions for drawing at up to 3x
    uint64_t bundleBytes = 0;
    QSize photo;                                          // the photo's size as read (makePuzzle alone)
};

// "" when a puzzle can be written into `data` as `number` with this outline
// name (empty: maschera_<number>.gif), else why not, in Italian.
std::string problemWithTarget(const std::filesystem::path& data, int number, const std::string& outlineName);

// Writes the puzzle's files into the data folder: the outline, the bundle,
// the solution file, the two companions for drawing at up to 3x
// (maker/sharp.h) and, last, the description file that puts the puzzle into
// the game's catalogue. Each file is written whole under a temporary name and
// then renamed. An existing puzzle of that number is replaced. Throws
// std::runtime_error with an Italian message on any problem. Two makers
// writing into one folder at once go through addPuzzle.
MadePuzzle writePuzzle(const Puzzle& puzzle, const std::filesystem::path& data, int number,
                       const std::string& outlineName = "");

// writePuzzle under the data folder's lock, as `number`, or, when `number` is
// 0, as the next free number from `from` up, chosen under the lock: two
// makers at once (two puzzle-maker commands, or one and the game's photo
// dialog) never take one number.
MadePuzzle addPuzzle(const Puzzle& puzzle, const std::filesystem::path& data, int number, int from = 1,
                     const std::string& outlineName = "");

// The number the next puzzle made in `data` gets: the smallest n >= from for
// which no description, bundle, solution or default outline file exists yet.
int nextFreeNumber(const std::filesystem::path& data, int from = 1);

// A failure in the player's words: the maker's own Italian message, or, for
// what no message of ours describes (memory run out, a fault of the program,
// whose texts are English), a plain Italian one.
std::string messageOf(const std::exception& failure);

// puzzle-maker make: read the photo, build, write.
struct MakeOptions {
    std::filesystem::path photo;
    std::string title;                   // UTF-8; must fit Windows-1252
    int pieces = 0;
    uint64_t seed = 1;
    std::filesystem::path data;          // the data folder
    std::string mask;                    // outline file name in maschere/; empty: maschera_<n>.gif
    int number = 0;                      // puzzle number; 0: the next free one
    std::string style = "classico";      // a cut style's key
    int from = 1;                        // with number 0: the smallest number taken
};

// Checks everything it can before reading the photo, so a wrong option costs
// nothing and writes nothing. Throws std::runtime_error with an Italian
// message on any problem.
MadePuzzle makePuzzle(const MakeOptions& options);
