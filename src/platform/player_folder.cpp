// The files that make one puzzle in a data folder.

#include "platform/data_place.h"

#include <algorithm>
#include <fstream>

#include "common/datafolder.h"
#include "common/textfile.h"
#include "handlers.h"

namespace fs = std::filesystem;

namespace {

bool endsWithNoCase(const std::string& s, std::string_view end)
{
    return s.size() >= end.size() && equalsNoCase(std::string_view(s).substr(s.size() - end.size()), end);
}

bool isTemporaryName(const std::string& name) { return endsWithNoCase(name, ".tmp"); }

// Paths inside the data folder are matched as the game matches names:
// without regard to case.
std::string matchKey(const fs::path& rel) { return upperAscii(rel.generic_string()); }

// The outline named on a description file's second line, as the game reads it.
std::string outlineOf(const fs::path& description)
{
    std::ifstream in(description, std::ios::binary);
    std::string line;
    for (int k = 0; k < 2 && std::getline(in, line); ++k) {
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::string name = trimBlanks(fromCp1252(line));
    return isPlainFileName(name) ? name : std::string();
}

} // namespace

std::vector<fs::path> filesOfPuzzle(const fs::path& folder, const std::string& key)
{
    std::vector<fs::path> out;
    auto add = [&](const fs::path& rel) {
        if (std::none_of(out.begin(), out.end(), [&](const fs::path& f) { return matchKey(f) == matchKey(rel); }))
            out.push_back(rel);
    };
    // The key up to its extension, and the dot: PICTURE_7.
    const std::string upperKey = upperAscii(key);
    const std::string stem = upperKey.substr(0, upperKey.rfind('.') + 1);
    std::string description;
    for (const std::string& name : listFolder(folder)) {
        if (stem.empty() || upperAscii(name).rfind(stem, 0) != 0 || isTemporaryName(name))
            continue;
        if (equalsNoCase(name, key))
            description = name;
        else
            add(name);
    }
    std::error_code ec;
    const fs::path solution = findInFolder(folder, solutionFileName(key));
    if (fs::is_regular_file(solution, ec))
        add(solution.filename());
    if (!description.empty()) {
        if (const std::string outline = outlineOf(folder / description); !outline.empty()) {
            const fs::path masks = findInFolder(folder, "maschere");
            const fs::path file = findInFolder(masks, outline);
            if (fs::is_regular_file(file, ec))
                add(masks.filename() / file.filename());
        }
        add(description);
    }
    return out;
}

