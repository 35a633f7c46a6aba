#pragma once
// A puzzle the maker wrote, read back from its files as the game reads them.
#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "maker/maker.h"


// Splits text that must end every line with CR LF.
std::vector<std::string> crlfLines(const std::string& bytes);

// A picture from its bytes, in ARGB32.
QImage decodePicture(const std::string& bytes);

struct MadeFiles {
    std::vector<std::string> description;
    std::string bundle;
    std::vector<std::string> solution;
    QImage outline;
};
MadeFiles readMade(const std::filesystem::path& data, const MadePuzzle& made);

// The bundle cut by the description file's lengths: the preview, then the pieces.
std::vector<std::string> splitBundle(const MadeFiles& files);

// Lays every piece picture at its solution place: each must be whole (opaque
// or clear, no pixel between), fit a slot, and span at least `minSide` pixels
// each way; together they must cover the picture's place, centred on the
// board, exactly once and nothing else. Returns the mean colour error (over
// three channels) against `reference` scaled to the picture, or -1 when a
// piece is missing or out of place.
double reassemblyError(const std::filesystem::path& data, const MadePuzzle& made, const QImage& reference,
                       int minSide = 1);

// The problems puzzle-maker check finds in the data folder, one a line, once
// a saved layout naming `made` (at the design slots) and a waiting program
// are there beside it: "" for a folder the game plays.
std::string checkedWith(const std::filesystem::path& data, const MadePuzzle& made);
