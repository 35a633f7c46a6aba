/*
 * Derives a puzzle's file names and builds the lines of its description and solution files. Names
 * made from a number use fixed patterns. Names made from a key, the description file's name, are
 * cut in characters with leftChars and midChars, because a key may hold accented letters.
 * filesOfPuzzle lists a puzzle's files in its data folder, matching names without regard to case.
 * It uses solutionFileName and the outline that the description names, and it adds the description
 * last.
 */
#include "common/puzzle_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/file_store.h"
#include "common/textfile.h"

namespace fs = std::filesystem;

std::string descriptionName(int number)
{
    return "PICTURE_" + std::to_string(number) + ".txt";
}

std::string bundleName(int number)
{
    return "PICTURE_" + std::to_string(number) + ".gif";
}

std::string solutionName(int number)
{
    char buf[32];
    // Pads to at least three digits: 7 gives soluzione_007.txt, and 1234 keeps all four.
    std::snprintf(buf, sizeof buf, "soluzione_%03d.txt", number);
    return buf;
}

std::string defaultOutlineName(int number)
{
    return "maschera_" + std::to_string(number) + ".gif";
}

namespace {

// The key without its ".txt", in whatever case it is written.
std::string stemOf(const std::string& key)
{
    const size_t n = key.size();
    // Compares the extension letters in lower case by setting the ASCII case bit, so
    // "PICTURE_7.TXT" gives "PICTURE_7"; a key that is only ".txt" is kept whole.
    if (n > 4 && key[n - 4] == '.' && (key[n - 3] | 0x20) == 't' && (key[n - 2] | 0x20) == 'x' && (key[n - 1] | 0x20) == 't')
        return key.substr(0, n - 4);
    return key;
}

}   // namespace

std::string sharpPictureFileName(const std::string& key)
{
    return stemOf(key) + ".hd.jpg";
}

std::string sharpCutFileName(const std::string& key)
{
    return stemOf(key) + ".hd.cut";
}

std::vector<std::string> descriptionLines(const Description& d)
{
    char head[16];
    // The piece count is padded to three digits and followed by a blank: 12 pieces give "012 "
    // before the title.
    std::snprintf(head, sizeof head, "%03zu ", d.pieceBytes.size());
    std::vector<std::string> lines{head + d.title, d.outline, std::to_string(d.previewBytes)};
    for (size_t bytes : d.pieceBytes)
        lines.push_back(std::to_string(bytes));
    return lines;
}

std::vector<std::string> solutionLines(const std::vector<SolutionEntry>& entries)
{
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const SolutionEntry& e : entries)
        lines.push_back(std::to_string(e.x) + ";" + std::to_string(e.y));
    return lines;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t charCount(const std::string& s)
{
    size_t n = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per
    // character.
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Paths inside the data folder are matched as the game matches names:
// without regard to case.
std::string matchKey(const fs::path& rel) { return upperAscii(rel.generic_string()); }

// The outline named on a description file's second line, as the game reads it.
std::string outlineOf(const fs::path& description)
{
    std::ifstream in(description, std::ios::binary);
    std::string line;
    // Leaves the last line read in line, the second one when there are two; a CR from a CR LF end
    // is dropped after.
    for (int k = 0; k < 2 && std::getline(in, line); ++k) {
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::string name = trimBlanks(fromCp1252(line));
    return isPlainFileName(name) ? name : std::string();
}

} // namespace

std::string bundleFileName(const std::string& key)
{
    // Counted in characters: the key may hold accented letters.
    const size_t n = charCount(key);
    // Drops the three characters of the extension and keeps the dot: "PICTURE_7.txt" (13
    // characters) gives "PICTURE_7." plus "gif"; a key under three characters gives just "gif".
    return leftChars(key, n >= 3 ? n - 3 : 0) + "gif";
}

std::string solutionFileName(const std::string& key)
{
    // The part between "PICTURE_" and the four-character extension.
    const size_t n = charCount(key);
    // Skips the eight characters of "PICTURE_" and the last four: "PICTURE_7.txt" gives "7", and a
    // key of 12 characters or fewer gives an empty part and "soluzione_.txt".
    const std::string middle = n > 12 ? midChars(key, 8, n - 12) : std::string();
    const std::string trimmed = trimBlanks(middle);
    bool number = !trimmed.empty();
    for (char c : trimmed)
        number = number && isDigit(c);
    std::string part;
    if (number) {
        // A whole number with at least three digits, zero-padded in front.
        size_t first = trimmed.find_first_not_of('0');
        // Leading zeros go before padding: "0012" gives "012", and "000" gives an empty part that
        // is padded back to "000".
        part = first == std::string::npos ? std::string() : trimmed.substr(first);
        if (part.size() < 3)
            part = std::string(3 - part.size(), '0') + part;
    } else {
        // Not a number: the part is kept as it stands.
        part = middle;
    }
    return "soluzione_" + part + ".txt";
}

std::vector<fs::path> filesOfPuzzle(const fs::path& folder, const std::string& key)
{
    std::vector<fs::path> out;
    auto add = [&](const fs::path& rel) {
        // Two names that differ only in case, such as PICTURE_7.gif and picture_7.GIF, are listed
        // once, as first found.
        if (std::none_of(out.begin(), out.end(), [&](const fs::path& f) { return matchKey(f) == matchKey(rel); }))
            out.push_back(rel);
    };
    // The key up to its extension, and the dot: PICTURE_7.
    const std::string upperKey = upperAscii(key);
    // With no dot, rfind gives npos and npos + 1 wraps to 0, so the stem is empty and no entry
    // matches. The dot keeps PICTURE_70.txt out of PICTURE_7's files.
    const std::string stem = upperKey.substr(0, upperKey.rfind('.') + 1);
    std::string description;
    for (const std::string& name : listFolder(folder)) {
        if (stem.empty() || upperAscii(name).rfind(stem, 0) != 0 || isTemporaryName(name))
            continue;
        // The description is held back here so that it can be added after every other file.
        if (equalsNoCase(name, key))
            description = name;
        else
            add(name);
    }
    std::error_code ec;
    const fs::path solution = findInFolder(folder, solutionFileName(key));
    // With an error_code, is_regular_file reports a missing file as false instead of throwing.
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

