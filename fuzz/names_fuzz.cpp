// The names the catalogue handles: the key in the saved-layout file (line 1
// of the input) and the names the folder listing yields (every further line
// becomes a file in the data folder). Whatever the names, the catalogue holds
// exactly the description files whose name the saved-layout file gives back
// unchanged, in listing order, and every name derived from a key is a plain
// name inside the data folder.

#include <algorithm>
#include <set>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "fuzz_world.h"
#include "handlers.h"

namespace fs = std::filesystem;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool endsWithNoCase(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && equalsNoCase(s.substr(s.size() - end.size()), end);
}

// Counted in characters, as every text of the game: a byte 0x80 to 0xBF
// after the prefix belongs to its last character.
bool isDescriptionFileName(const std::string& n)
{
    return endsWithNoCase(n, ".txt") && upperAscii(leftChars(n, 8)) == "PICTURE_";
}

// The saved-layout file holds the key as its first line in Windows-1252 and
// gives it back trimmed of blanks: a name it would change, or one holding a
// line break or a backslash, can never be chosen.
bool comesBackFromTheSavedLayout(const std::string& n)
{
    if (n.find_first_of("\r\n\\") != std::string::npos)
        return false;
    return trimBlanks(fromCp1252(toCp1252(n))) == n;
}

// The derived names of a key stay plain names of the data folder.
void checkDerivedNames(const fs::path& folder, const std::string& key)
{
    const std::string bundle = bundleFileName(key);
    const std::string solution = solutionFileName(key);
    FUZZ_CHECK(isPlainFileName(bundle), "bundle name \"%s\" of \"%s\"", bundle.c_str(), key.c_str());
    FUZZ_CHECK(isPlainFileName(solution), "solution name \"%s\" of \"%s\"", solution.c_str(), key.c_str());
    FUZZ_CHECK(bundle.size() >= 3 && bundle.compare(bundle.size() - 3, 3, "gif") == 0, "bundle name \"%s\"",
               bundle.c_str());
    FUZZ_CHECK(solution.rfind("soluzione_", 0) == 0 && endsWithNoCase(solution, ".txt"), "solution name \"%s\"",
               solution.c_str());
    for (const std::string& n : {key, bundle, solution})
        FUZZ_CHECK(findInFolder(folder, n).parent_path() == folder, "\"%s\" found outside the data folder",
                   n.c_str());

    if (!endsWithNoCase(key, ".txt"))
        return;
    // A key ending in .txt: its bundle is the same name ending in gif.
    FUZZ_CHECK(bundle == key.substr(0, key.size() - 3) + "gif", "bundle \"%s\" of \"%s\"", bundle.c_str(),
               key.c_str());
    // A key PICTURE_<digits>.txt: the solution file carries the number with at
    // least three digits.
    if (key.size() > 12 && upperAscii(key.substr(0, 8)) == "PICTURE_") {
        const std::string middle = key.substr(8, key.size() - 12);
        if (std::all_of(middle.begin(), middle.end(), isDigit)) {
            std::string number = middle.substr(std::min(middle.find_first_not_of('0'), middle.size()));
            if (number.size() < 3)
                number.insert(0, 3 - number.size(), '0');
            FUZZ_CHECK(solution == "soluzione_" + number + ".txt", "solution \"%s\" of \"%s\"", solution.c_str(),
                       key.c_str());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzWorld* w = new FuzzWorld;
    const fs::path folder = w->data();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);

    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t end = text.find('\n');
    const std::string keyLine(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    // Every further line is a file name, as the file system allows it.
    std::set<std::string> created;
    while (!text.empty() && created.size() < 400) {
        end = text.find('\n');
        std::string name(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!isPlainFileName(name) || name.size() > 255 || created.count(name))
            continue;
        writeFileBytes(folder / name, "");
        created.insert(name);
    }
    writeFileBytes(folder / "num_schema.txt", keyLine + "\r\n000 NO\r\n");
    created.insert("num_schema.txt");

    Game& g = w->fresh();
    GameState& s = g.state;
    s.appDir = w->platform.programFolder();

    // The key from the saved-layout file.
    bool keyRead = true;
    try {
        readSavedLayout(g);
    } catch (const GameError&) {
        keyRead = false;
    }
    if (keyRead) {
        FUZZ_CHECK(isPlainFileName(s.currentPuzzle), "key \"%s\" taken", s.currentPuzzle.c_str());
        checkDerivedNames(folder, s.currentPuzzle);
    }

    // The catalogue from the listing.
    std::vector<std::string> expected;
    for (const std::string& n : listFolder(folder))
        if (isDescriptionFileName(n) && comesBackFromTheSavedLayout(n))
            expected.push_back(n);
    FUZZ_CHECK(std::all_of(expected.begin(), expected.end(), [&](const std::string& n) { return created.count(n); }),
               "the listing yields a name never made");
    try {
        buildCatalogue(g);
    } catch (const GameError&) {
        FUZZ_CHECK(expected.size() > size_t(kTableSize - 1), "catalogue refused with %zu description files",
                   expected.size());
        return 0;
    }
    FUZZ_CHECK(size_t(s.puzzleFileCount) == expected.size(), "%d entries, %zu description files",
               s.puzzleFileCount, expected.size());
    FUZZ_CHECK(s.puzzleFiles[0].empty(), "entry 0 filled");
    for (int k = 1; k <= s.puzzleFileCount; ++k) {
        FUZZ_CHECK(s.puzzleFiles[k] == expected[size_t(k - 1)], "entry %d \"%s\"", k, s.puzzleFiles[k].c_str());
        checkDerivedNames(folder, s.puzzleFiles[k]);
    }
    return 0;
}
