#pragma once
// Small puzzles written into a test's data folder.
#include <QColor>
#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

std::string readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, const std::string& bytes);

// Runs `check` as an ordinary user: when the tests run as root (who reads and
// writes anywhere), in a child process that has become `nobody` after `tree`
// was handed to that user; else in this process. Returns what check says, or
// nothing when the child could not become an ordinary user.
std::optional<bool> asOrdinaryUser(const std::filesystem::path& tree, const std::function<bool()>& check);

// A GIF of one colour, padded with zero bytes to `paddedTo` bytes when given
// (the decoder stops at the GIF trailer, so the padding is never read).
std::string gifBytes(int width, int height, QColor colour, size_t paddedTo = 0);

// The picture of piece i in the fixtures: every piece has its own size and colour.
QSize fixturePieceSize(int i);
QColor fixturePieceColour(int i);
inline QSize fixturePreviewSize() { return {50, 40}; }

struct FixturePuzzle {
    std::string key = "PICTURE_1.txt";
    std::string title = "Prova";
    int pieces = 3;
    std::string line1;                       // empty: the count as "000", a blank and the title
    std::string mask = "contorno.png";       // written into maschere/ unless writeMask is false
    bool writeMask = true;
    std::vector<std::string> solutionLines;  // empty: "x;y" with x = 10 i, y = 5 i for every piece
};

// The bytes of the sub-pictures that were put into the bundle.
struct WrittenPuzzle {
    std::string preview;
    std::vector<std::string> pieces;
};

// Writes the description file, the bundle, the solution file and the outline.
WrittenPuzzle writePuzzle(const std::filesystem::path& data, const FixturePuzzle& puzzle);

// The saved-layout file as the game writes it: the key, the count and flag,
// and one line per position (Top, Left).
std::string savedLayoutText(const std::string& key, int count, const std::string& flag,
                            const std::vector<std::pair<int, int>>& positions);
// Writes it as picture/num_schema.txt.
void writeSavedLayoutFile(const std::filesystem::path& data, const std::string& key, int count,
                          const std::string& flag, const std::vector<std::pair<int, int>>& positions);

// A photo with detail everywhere, so that a misplaced pixel shows.
QImage detailedPhoto(QSize size);
