#pragma once
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "maker/cut_style.h"
#include "maker/raster.h"

// Pictures with the pixels for a board drawn larger than its design size (a
// high-density screen, an enlarged window). Beside a puzzle's files the maker
// writes two companions (named by sharpPictureFileName and sharpCutFileName,
// common/puzzle_format.h): the photo at up to three times the puzzle's picture
// size (PICTURE_7.hd.jpg) and the cut's outlines with what ties them to the
// puzzle (PICTURE_7.hd.cut). From them the game draws every piece, the board
// outline and the preview at any scale, each piece clipped to its exact
// outline with smooth edges. A puzzle without them (older, or made by hand)
// plays as before, its 1x pictures enlarged.
//
// Nothing here knows the window: the canvas reads a puzzle's companion on the
// first use at a scale above 1 and renders what it needs once per scale, on
// any thread.

// The largest scale the companion picture has the pixels for.
inline constexpr int kSharpScale = 3;

// A piece's sharp picture reaches this many design pixels beyond its 1x
// picture on every side: the 1x picture holds the pixels whose centres lie
// inside the outline, and the outline itself runs up to half a pixel further.
inline constexpr int kSharpMargin = 1;

// What ties a companion to the files of its puzzle: the bundle and the board
// outline exactly as written, and the puzzle's picture.
struct SharpTies {
    std::string bundle;          // the bundle's bytes
    std::string outlineName;     // the outline's file name in maschere/, as line 2 names it
    std::string outline;         // the outline file's bytes
    std::string picture;         // the companion picture's bytes (JPEG)
};

// The photo at the companion's size: the puzzle's picture size times
// kSharpScale, or the largest the photo allows (never below the picture size).
QSize sharpPictureSize(QSize picture, QSize photo);

// `picture` at `size`, every pixel of it counted: Qt averages only pictures
// of 32 bits a pixel so, and merely samples others (the companion picture is
// kept at 24).
QImage averagedTo(const QImage& picture, QSize size);

// The companion picture's bytes: `sharp` as a JPEG.
std::string encodeSharpPicture(const QImage& sharp);

// The cut companion's bytes for a puzzle of `cut` whose picture lies at
// `offset` on the board and whose companion picture is `sharpSize`.
std::string encodeSharpCut(const Cut& cut, QPoint offset, QSize sharpSize, const SharpTies& ties);

// A puzzle's companion, read and checked: immutable, so any thread may render
// from it.
class SharpPuzzle {
public:
    int count() const { return int(boxes_.size()); }
    QSize pictureSize() const { return picture_; }     // the 1x picture, design pixels
    QPoint offset() const { return offset_; }          // its top-left on the board
    // Piece `index`'s 1x picture: its rectangle in the picture, and its outline.
    QRect pieceBox(int index) const { return boxes_[size_t(index)]; }
    const std::vector<Outline>& outlines() const { return outlines_; }
    // Opaque, kept in three bytes a pixel (RGB888).
    const QImage& sharpPicture() const { return sharp_; }

    // The preview at `size` device pixels, from the companion picture: decoded
    // again at that size (the JPEG decoder scales as it decodes), so no copy
    // of the whole picture is made beside it.
    QImage preview(QSize size) const;

    // The same puzzle without its picture (most of its memory), and without
    // the outlines unless `outlines`: enough to place pieces, and with the
    // outlines to draw the outline, once the pieces are drawn.
    std::shared_ptr<const SharpPuzzle> withoutPicture(bool outlines = true) const;

private:
    QSize picture_;
    QPoint offset_;
    QImage sharp_;
    std::string jpeg_;   // the companion picture's bytes, as checked
    std::vector<QRect> boxes_;
    std::vector<Outline> outlines_;

    friend struct SharpReader;
};

// Reads the companion of the puzzle `key` in the data folder `data`. Without
// companion files: no puzzle and no problem. Companion files that are broken,
// incomplete, or made for other files than the puzzle's own (its count, the
// size of a piece, the bundle's or the outline's bytes): no puzzle, and the
// problem in Italian words. Never throws for anything found on disk.
struct SharpRead {
    std::shared_ptr<const SharpPuzzle> puzzle;
    std::string file;       // the file the problem is about, relative to `data`
    std::string problem;    // empty: sound, or no companion at all
};
SharpRead readSharpPuzzle(const std::filesystem::path& data, const std::string& key);

// The cut companion's bytes alone, every number checked against the sizes it
// gives the puzzle (its picture within the board, every piece and outline
// within the picture), without the ties to the puzzle's files: a puzzle
// without its picture (placement only) or the problem.
SharpRead decodeSharpCut(std::string_view bytes);
