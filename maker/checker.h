#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Checking a data folder the way the game reads it.

struct Problem {
    std::string file;   // relative to the data folder; empty for the folder itself
    int line = 0;       // 1-based; 0 when the problem concerns the whole file
    std::string text;   // Italian, plain words

    std::string describe() const;   // "PICTURE_3.txt, riga 5: ..."
};

// Everything in the folder that would stop the game or make a puzzle wrong:
// missing or unreadable files, counts out of range or in disagreement between
// the description, solution and saved-layout files, byte lengths running past
// the end of a bundle, pictures that do not decode, solution values that are
// not numbers or do not fit 16 bits, too many description files or solution
// lines, names that are not plain file names, companions for drawing at up to
// 3x that are broken or belong to other files than their puzzle's (none at all
// is sound). An empty list means sound.
std::vector<Problem> checkDataFolder(const std::filesystem::path& data);
