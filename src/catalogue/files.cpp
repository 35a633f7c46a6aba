// The puzzle files: the catalogue of description files, the names derived
// from a puzzle key, and the solution file.

#include "handlers.h"

#include "common/numbers.h"
#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"

#include <cmath>

namespace fs = std::filesystem;

namespace {

// Splits a solution line into its x and y fields: ';' switches to y, ','
// stands for the decimal point, blanks are dropped.
void splitSolutionLine(const std::string& line, std::string& x, std::string& y)
{
    std::string* field = &x;
    for (char c : line) {
        if (c == ';')
            field = &y;
        else if (c == ',')
            *field += '.';
        else if (c == ' ' || c == '\t')
            continue;
        else
            *field += c;
    }
}

// Whether a name can stand as the key in the saved-layout file: written there
// in Windows-1252 as a line of its own and read back as the very same name.
// A name that is not UTF-8, holds a character the code page cannot spell, or
// a line break would come back as another name (and a backslash is a folder
// separator on the desktop the data was made for), so the next start could
// not find the puzzle the player chose.
bool savableAsKey(const std::string& name)
{
    if (name.find_first_of("\r\n\\") != std::string::npos)
        return false;
    return fromCp1252(toCp1252(name)) == name;
}

} // namespace

void buildCatalogue(Game& g)
{
    GameState& s = g.state;
    const fs::path folder = dataFolder(s);
    s.puzzleFileCount = 0;
    for (const std::string& name : listFolder(folder)) {
        // The folder's "*.txt" files whose name begins with PICTURE_.
        if (name.size() < 4 || upperAscii(name.substr(name.size() - 4)) != ".TXT")
            continue;
        if (upperAscii(leftChars(name, 8)) != "PICTURE_")
            continue;
        // A name the saved layout cannot hold is left out, as if absent.
        if (!isPlainFileName(name) || !savableAsKey(name))
            continue;
        // The table holds the first 210 in the folder's order; the rest are
        // left out (the maker and the photo dialog make none past them).
        if (s.puzzleFileCount >= kMaxCatalogue)
            break;
        ++s.puzzleFileCount;
        s.puzzleFiles[s.puzzleFileCount] = name;
    }
}

int16_t descriptionPieceCount(const fs::path& description)
{
    TextReader desc(description);
    const std::string field = leftChars(desc.readLine(), 3);
    auto count = strictWholeNumber(field, INT16_MIN, INT16_MAX);
    if (!count)
        fail(description.string(), "riga 1: il numero di pezzi " + inQuotes(field) + " non è un numero intero.");
    if (*count < 0 || *count > kSlotCount)
        fail(description.string(), "riga 1: il numero di pezzi " + std::to_string(*count) + " non è fra 0 e " +
                                       std::to_string(kSlotCount) + ".");
    return int16_t(*count);
}

void readSolutionFile(Game& g)
{
    GameState& s = g.state;
    const fs::path path = findInFolder(dataFolder(s), solutionFileName(s.currentPuzzle));
    TextReader in(path);
    const double boardTop = g.form.Image2[0].top;
    const double boardLeft = g.form.Image2[0].left;
    int i = 0;
    while (!in.atEnd()) {
        const std::string line = in.readLine();
        if (trimBlanks(line).empty())
            break;
        if (i >= kTableSize)
            fail(path.string(), "il file ha più di " + std::to_string(kTableSize) + " righe di posizioni.");
        std::string fx, fy;
        splitSolutionLine(line, fx, fy);
        const double x = leadingNumber(fx);
        const double y = leadingNumber(fy);
        const double top = roundHalfEven(boardTop + y);
        const double left = roundHalfEven(boardLeft + x);
        for (double v : {top, left})
            if (!(v >= INT16_MIN && v <= INT16_MAX))
                fail(path.string(), "riga " + std::to_string(i + 1) + ": la posizione " + inQuotes(line) +
                                        " è fuori dall'intervallo ammesso (da -32768 a 32767).");
        s.solutionTop[i] = int16_t(top);
        s.solutionLeft[i] = int16_t(left);
        if (i < kSlotCount)
            g.form.pieceHome[size_t(i)] = {int(left), int(top)};
        ++i;
    }
}
