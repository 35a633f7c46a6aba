// The saved-layout file picture/num_schema.txt: which puzzle the next load
// shows, its piece count, whether to restore the positions ("SI") or deal the
// pieces out ("NO"), and one line of Top and Left per piece.

#include "handlers.h"

#include "common/numbers.h"
#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "game/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

const char* const kSavedLayoutName = "num_schema.txt";

fs::path savedLayoutPath(const GameState& s)
{
    return findInFolder(dataFolder(s), kSavedLayoutName);
}

// Where it is written: the player's folder, made when first needed.
fs::path savedLayoutPlace(const GameState& s)
{
    const fs::path folder = dataFolder(s);
    std::error_code ec;
    if (!makeLayeredFolder(folder, ec))
        fail(placeInFolder(folder, kSavedLayoutName).string(),
             "la cartella dei dati del giocatore non si può creare (" + systemErrorText(ec) + ").");
    return placeInFolder(folder, kSavedLayoutName);
}

// A position field: a whole number with blanks around it, 16 bits.
int16_t readPosition(const fs::path& path, int lineNumber, const std::string& field, const char* what)
{
    auto v = strictWholeNumber(field, INT16_MIN, INT16_MAX);
    if (!v)
        fail(path.string(), "riga " + std::to_string(lineNumber) + ": " + what + " " + inQuotes(field) +
                                " non è un numero intero da -32768 a 32767.");
    return int16_t(*v);
}

// A number rounded to whole and padded with zeros to `digits` digits; a
// negative number keeps its sign in front.
std::string zeroPadded(double v, int digits)
{
    const long long n = std::llround(v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", digits, std::llabs(n));
    return (n < 0 ? "-" : "") + std::string(buf);
}

// A position in its four columns, as the reader takes it back: whole pixels,
// zero-padded; a negative one as "-" and three digits. A value beyond what
// four columns hold (-999 to 9999) is written as the nearest one that fits, so
// that the file always reads back and the next start never fails on it.
std::string positionField(double v)
{
    const long long n = std::llround(std::isfinite(v) ? std::clamp(v, -999.0, 9999.0) : 0.0);
    char buf[8];
    std::snprintf(buf, sizeof buf, n < 0 ? "-%03lld" : "%04lld", std::llabs(n));
    return buf;
}

} // namespace

void readSavedLayout(Game& g)
{
    GameState& s = g.state;
    const fs::path path = savedLayoutPath(s);
    TextReader in(path);

    const std::string key = trimBlanks(in.readLine());
    if (!isPlainFileName(key))
        fail(path.string(), "riga 1: il nome dello schema " + inQuotes(key) +
                                " non è un semplice nome di file della cartella picture.");
    s.currentPuzzle = key;

    const std::string line2 = in.readLine();
    const double count = lenientNumber(leftChars(line2, 3));
    if (count < 0 || count > kSlotCount)
        fail(path.string(), "riga 2: il numero di pezzi " + inQuotes(leftChars(line2, 3)) + " non è fra 0 e " +
                                std::to_string(kSlotCount) + ".");
    s.pieceCount = int16_t(roundHalfEven(count));
    s.savedLayoutFlag = midChars(line2, 4, 2);

    for (int i = 0; i < s.pieceCount; ++i) {
        const std::string line = in.readLine();
        s.savedTop[i] = readPosition(path, 3 + i, midChars(line, 0, 4), "la posizione Top");
        s.savedLeft[i] = readPosition(path, 3 + i, midChars(line, 5, 4), "la posizione Left");
    }
}

void writeSavedLayout(Game& g)
{
    const GameState& s = g.state;
    std::vector<std::string> lines;
    lines.push_back(s.currentPuzzle);
    lines.push_back(zeroPadded(s.pieceCount, 3) + " " + s.savedLayoutFlag);
    for (int i = 0; i < s.pieceCount && i < kSlotCount; ++i) {
        const ImageControl& slot = g.form.Image1[i];
        lines.push_back(positionField(slot.top) + " " + positionField(slot.left));
    }
    // Written whole under a temporary name and renamed over the old file: a
    // crash or a full disk half-way never leaves a file the game cannot start
    // from.
    writeTextFileAtomic(savedLayoutPlace(s), lines);
}

void keepLayout(Game& g)
{
    GameState& s = g.state;
    for (int i = 0; i < s.pieceCount && i < kSlotCount; ++i) {
        s.keptPos.top[i] = g.form.Image1[i].top;
        s.keptPos.left[i] = g.form.Image1[i].left;
    }
}

bool piecesMovedSinceLoadOrSave(const Game& g)
{
    const GameState& s = g.state;
    for (int i = 0; i < s.pieceCount && i < kSlotCount; ++i)
        if (g.form.Image1[i].top != s.keptPos.top[i] || g.form.Image1[i].left != s.keptPos.left[i])
            return true;
    return false;
}

void saveLayout(Game& g)
{
    g.state.savedLayoutFlag = "SI";
    writeSavedLayout(g);
    keepLayout(g);
    // The record never lags behind the layout just saved: a record written
    // later with older positions would win at the next start.
    recordProgress(g, false);
}

namespace {

// A save that failed loses nothing: the pieces stay where they are and the
// player, told why, can make room or fix the folder and save again.
bool trySaveLayout(Game& g)
{
    try {
        saveLayout(g);
        return true;
    } catch (const GameError& e) {
        g.form.message = "Lo schema non è stato salvato.\n\n" + e.message() +
                         "\n\nIl gioco resta aperto: libera spazio sul disco o rendi scrivibile la cartella, "
                         "poi salva di nuovo.";
        return false;
    }
}

} // namespace

void mnuSalvaSchema_Click(Game& g)
{
    if (g.state.busy == 1)
        return;
    if (trySaveLayout(g))
        g.platform.endProgram();
}

void saveLayoutAtSessionEnd(Game& g)
{
    if (g.state.busy == 0 && piecesMovedSinceLoadOrSave(g))
        trySaveLayout(g);
    // Whatever became of the layout, the progress on the puzzle is kept.
    recordProgress(g, false);
}
