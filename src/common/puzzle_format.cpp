#include "common/puzzle_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/errors.h"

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
