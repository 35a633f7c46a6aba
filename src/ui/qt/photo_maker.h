#pragma once
// What the photo dialog asks of the puzzle maker library, in one place: the
// cut styles, the counts a photo allows, the cut a choice gives, the title
// test and the making into a data folder.

#include <QImage>
#include <QPointF>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace photomaker {

struct Style {
    std::string key, caption, about;
};
// The cut styles the maker offers, the usual one first.
std::vector<Style> styles();

// The photo as the maker reads it (orientation applied, a camera's photo at a
// reduced size, colours in sRGB). Throws PhotoError (maker/photo_file.h),
// whose what() tells the player why in Italian. Setting `stop` ends the read
// early.
QImage readPhoto(const std::filesystem::path& path, const std::atomic<bool>* stop = nullptr);

// The words the dialog says of a photo: a file's name as the player reads
// it, a title made of it that the game's files can hold ("" when none), what
// a photo that cannot be read is, and the Italian message of a failure.
std::string readableFileName(const std::filesystem::path& path);
std::string usableTitle(const std::string& text);
std::string damagedPhoto();
std::string messageOf(const std::exception& failure);

// Every piece count a photo of this size can be cut into in this style,
// smallest first; empty when the photo is too narrow for the style.
std::vector<int> pieceCounts(QSize photo, const std::string& style);
// "" when a photo of this size can be cut in this style, else why not and
// what it allows, in Italian.
std::string shapeProblem(QSize photo, const std::string& style);
// Whether the photo has too few pixels for the style, where a larger photo of
// its shape would be cut (a photo is never enlarged, so that its pieces stay sharp).
bool tooSmallFor(QSize photo, const std::string& style);
// What the player is told when the photo's pixels keep the style's counts
// down, in Italian; "" when they do not.
std::string smallPhotoNote(QSize photo, const std::string& style);
// The photo as the puzzle shows it: see-through parts on white.
QImage asPuzzleShowsIt(const QImage& photo);
// The count offered first: the allowed one nearest to a puzzle of about a hundred pieces.
int defaultPieceCount(const std::vector<int>& counts);

// The cut a choice gives: the picture's size on the board and one closed
// outline per piece in its pixels. The same seed gives the very cut the
// making does (the maker's cutFor).
struct Plan {
    QSize picture;
    std::vector<std::vector<QPointF>> outlines;
    int count() const { return int(outlines.size()); }
};
Plan plan(QSize photo, const std::string& style, int pieces, uint64_t seed);

// Why the game's files cannot hold this title, in Italian; "" when they can.
// The title is taken as the files get it: blanks at its ends removed, composed.
std::string titleProblem(const std::string& title);

struct Request {
    QImage photo;          // as readPhoto gave it
    std::string style;
    int pieces = 0;
    uint64_t seed = 1;
    std::string title;     // UTF-8, blanks at the ends removed
};

// Makes the puzzle into the data folder under the next free number, chosen
// under the folder's lock as puzzle-maker chooses it, and returns its key
// (the description file's name). Throws std::runtime_error with an Italian
// message; on failure no file of the new puzzle is left. Touches nothing but
// its arguments and the folder, so it may run on a worker thread.
std::string make(const std::filesystem::path& data, const Request& request);

} // namespace photomaker
