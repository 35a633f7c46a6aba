/*
 * Checks a puzzle data folder the way the game reads it and collects every problem as a file, a
 * line and an Italian message, without stopping at the first one. checkDataFolder lists the
 * PICTURE_*.txt description files and checks each puzzle: its outline in maschere, its solution
 * file and its picture bundle. It then reads the companion files of each puzzle that passed,
 * checks the saved layout num_schema.txt against the piece counts gathered, and finally checks the
 * waiting program "attesa". Checker holds the folder, the growing problem list and a cache of
 * outline verdicts, so an outline shared by several puzzles is decoded and reported once. The
 * counts map must be filled by checkPuzzle before checkSavedLayout reads it.
 */
#include "maker/checker.h"

#include <QByteArray>
#include <QImage>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>

#include "common/datafolder.h"
#include "common/puzzle_format.h"
#include "common/textfile.h"
#include "maker/sharp.h"

namespace fs = std::filesystem;

namespace {

// Limit on the number of pieces a puzzle or a saved layout may declare.
constexpr int kMaxPieces = kSlotCount;

struct Checker {
    fs::path data;
    std::vector<Problem> problems;
    // Keyed by the upper-case name, so names that differ only in letter case share one verdict.
    std::map<std::string, bool> outlineVerdicts;   // outline name (upper case) -> decodes

    // A line of 0 refers to the whole file; describe then leaves the line out.
    void report(const std::string& file, int line, const std::string& text) { problems.push_back({file, line, text}); }

    // The file's lines as the game reads them: split at LF, a CR before it
    // dropped, Windows-1252 decoded. Nothing when the file cannot be read.
    std::optional<std::vector<std::string>> readLines(const fs::path& path, const std::string& shown)
    {
        // Splits lines with these rules: "a\r\nb\n" gives {"a", "b"}, "a\n\nb" keeps the empty
        // middle line, and an empty file gives no lines. Each failure is reported under the name
        // `shown`.
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            report(shown, 0, "il file manca");
            return std::nullopt;
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        if (!in && !in.eof()) {
            report(shown, 0, "il file non si può leggere");
            return std::nullopt;
        }
        const std::string raw = buffer.str();
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < raw.size()) {
            size_t end = raw.find('\n', start);
            const bool last = end == std::string::npos;
            if (last)
                end = raw.size();
            std::string line = raw.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(fromCp1252(line));
            start = last ? raw.size() : end + 1;
        }
        return lines;
    }

    // Empty only when the file cannot be opened; it reports nothing itself.
    std::optional<std::string> readBytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    void checkSavedLayout(const std::map<std::string, int>& counts);
    void checkPuzzle(const std::string& key, std::map<std::string, int>& counts);
    bool checkOutline(const std::string& key, int line, const std::string& name);
    int checkSolution(const std::string& name);
};

// A whole number with blanks around it, optionally signed; fits `lo`..`hi`.
std::optional<long long> wholeNumber(const std::string& text, long long lo, long long hi)
{
    const std::string t = trimBlanks(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    if (i == t.size() || t.size() - i > 12)
        return std::nullopt;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9')
            return std::nullopt;
    const long long v = std::stoll(t);
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

// The leading number of a field, as the game reads a solution value: an
// optional sign, digits, a decimal point and digits. `clean` tells whether
// the whole field was that number.
std::optional<double> leadingNumber(const std::string& field, bool& clean)
{
    size_t i = 0;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        ++i;
    const size_t digitsFrom = i;
    while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])))
        ++i;
    bool any = i > digitsFrom;
    if (i < field.size() && field[i] == '.') {
        const size_t fracFrom = ++i;
        while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])))
            ++i;
        any = any || i > fracFrom;
    }
    clean = any && i == field.size();
    if (!any)
        return std::nullopt;
    return std::strtod(field.substr(0, i).c_str(), nullptr);
}

std::string inQuotes(const std::string& s)
{
    return "\"" + s + "\"";
}

void Checker::checkSavedLayout(const std::map<std::string, int>& counts)
{
    const std::string file = "num_schema.txt";
    const auto lines = readLines(findInFolder(data, file), file);
    if (!lines)
        return;
    if (lines->empty() || trimBlanks((*lines)[0]).empty()) {
        report(file, 1, "manca il nome del puzzle da aprire");
        return;
    }
    const std::string key = trimBlanks((*lines)[0]);
    std::optional<int> described;
    if (!isPlainFileName(key)) {
        report(file, 1, "il puzzle " + inQuotes(key) + " non è un semplice nome di file");
    } else {
        // The key is matched against the described puzzles ignoring case; a stored count of -1
        // marks a description whose count is unknown, so the count comparison below is skipped.
        for (const auto& [name, count] : counts)
            if (equalsNoCase(name, key))
                described = count;
        if (!described)
            report(file, 1, "il puzzle " + inQuotes(key) + " non è tra i file di descrizione della cartella");
    }
    if (lines->size() < 2) {
        report(file, 2, "manca la riga con il numero di pezzi e il segno SI/NO");
        return;
    }
    // The count is read leniently: blanks skipped, the number ends where it ends.
    const std::string field = leftChars((*lines)[1], 3);
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    long long count = 0;
    while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])))
        count = count * 10 + (field[i++] - '0');
    // Above the limit, the position lines are not checked.
    if (count > kMaxPieces) {
        report(file, 2, "il numero di pezzi " + std::to_string(count) + " supera i 208 posti del gioco");
        return;
    }
    if (described && *described >= 0 && count != *described)
        report(file, 2, "il numero di pezzi " + std::to_string(count) + " non corrisponde a quello del file di descrizione " +
                            key + " (" + std::to_string(*described) + ")");
    for (long long p = 0; p < count; ++p) {
        const int line = int(3 + p);
        if (size_t(line) > lines->size()) {
            report(file, line, "il file finisce prima della posizione del pezzo " + std::to_string(p + 1) + " di " +
                                   std::to_string(count));
            return;
        }
        const std::string& text = (*lines)[line - 1];
        // Two four-character fields at columns 0 and 5, each a whole number within 16 bits: " 120
        // -045" gives 120 and -45. Column 4 is not looked at.
        if (!wholeNumber(midChars(text, 0, 4), -32768, 32767) || !wholeNumber(midChars(text, 5, 4), -32768, 32767))
            report(file, line, "la posizione " + inQuotes(text) + " non è fatta di due numeri interi di quattro cifre");
    }
}

// Returns whether the outline decodes. A cached verdict is returned without reporting again, so a
// broken outline is reported once, under the first puzzle that names it. A name that is not a
// plain file name is refused before the cache is consulted.
bool Checker::checkOutline(const std::string& key, int line, const std::string& name)
{
    if (!isPlainFileName(name)) {
        report(key, line, "il nome della sagoma " + inQuotes(name) + " non è un semplice nome di file");
        return false;
    }
    const std::string upper = upperAscii(name);
    const auto known = outlineVerdicts.find(upper);
    if (known != outlineVerdicts.end())
        return known->second;
    const fs::path path = findInFolder(data / "maschere", name);
    std::error_code ec;
    bool ok = false;
    if (!fs::is_regular_file(path, ec)) {
        report(key, line, "la sagoma maschere/" + name + " manca");
    } else {
        const auto bytes = readBytes(path);
        if (!bytes)
            report("maschere/" + path.filename().string(), 0, "il file non si può leggere");
        else if (QImage::fromData(QByteArray(bytes->data(), qsizetype(bytes->size()))).isNull())
            report("maschere/" + path.filename().string(), 0, "l'immagine non si decodifica");
        else
            ok = true;
    }
    outlineVerdicts[upper] = ok;
    return ok;
}

// Returns the number of solution lines the game reads, or -1.
int Checker::checkSolution(const std::string& name)
{
    const auto lines = readLines(findInFolder(data, name), name);
    if (!lines)
        return -1;
    int read = 0;
    for (const std::string& text : *lines) {
        if (trimBlanks(text).empty())
            break;   // the game stops reading at the first empty line
        ++read;
        if (read > kMaxSolutionLines) {
            report(name, read, "più di 211 righe: il gioco si fermerebbe");
            return -1;
        }
        std::string field[2];
        int which = 0;
        // Blanks are dropped, commas become decimal points, and the first ';' switches to the y
        // field: "12,5 ; 30" gives "12.5" and "30". A line without ';' leaves y empty, which is
        // reported as not a number.
        for (char c : text) {
            if (c == ';')
                which = 1;
            else if (c == ',')
                field[which] += '.';
            else if (c != ' ')
                field[which] += c;
        }
        const int origin[2] = {kBoardLeft, kBoardTop};
        const char* axis[2] = {"x", "y"};
        for (int f = 0; f < 2; ++f) {
            bool clean = false;
            const auto value = leadingNumber(field[f], clean);
            if (!clean) {
                report(name, read, "il valore " + std::string(axis[f]) + " " + inQuotes(field[f]) + " della riga " +
                                       inQuotes(text) + " non è un numero");
                continue;
            }
            // Rounded half to even under the default rounding mode: a sum of 12.5 gives 12, while
            // 13.5 gives 14.
            const double position = std::nearbyint(origin[f] + *value);   // halves go to the even neighbour
            if (position < -32768 || position > 32767)
                report(name, read, "il valore " + std::string(axis[f]) + " " + inQuotes(field[f]) +
                                       " porta il pezzo fuori dall'intervallo a 16 bit");
        }
    }
    return read;
}

void Checker::checkPuzzle(const std::string& key, std::map<std::string, int>& counts)
{
    counts[key] = -1;
    const auto lines = readLines(findInFolder(data, key), key);
    if (!lines)
        return;
    if (lines->empty() || (*lines)[0].empty()) {
        report(key, 1, "la riga 1 (numero di pezzi e titolo) è vuota");
        return;
    }
    // "025Titolo" gives 25; "25 Titolo" gives "25 ", which is trimmed to 25.
    const auto count = wholeNumber(leftChars((*lines)[0], 3), -32768, 32767);
    if (!count) {
        report(key, 1, "i primi tre caratteri " + inQuotes(leftChars((*lines)[0], 3)) + " non sono un numero di pezzi");
        return;
    }
    if (*count < 0 || *count > kMaxPieces) {
        report(key, 1, "il numero di pezzi " + std::to_string(*count) + " non sta tra 0 e 208");
        return;
    }
    const int n = int(*count);
    counts[key] = n;

    if (lines->size() < 2)
        report(key, 2, "manca il nome della sagoma");
    else
        checkOutline(key, 2, trimBlanks((*lines)[1]));

    // The solution file: soluzione_ and the key's number in at least three digits.
    const std::string middle = key.substr(8, key.size() - 12);
    const auto number = wholeNumber(middle, 0, 999999999);
    if (!number || trimBlanks(middle) != middle) {
        report(key, 0, "dal nome non si ricava il file della soluzione: " + inQuotes(middle) + " non è un numero");
    } else {
        const std::string name = solutionFileName(key);
        const int solutionLines = checkSolution(name);
        if (solutionLines >= 0 && solutionLines != n)
            report(name, 0, "il file ha " + std::to_string(solutionLines) + (solutionLines == 1 ? " posizione" : " posizioni") +
                                ", ma " + key + " dichiara " + piecesText(n));
    }

    // The bundle: the preview, then every piece, end to end.
    const std::string bundle = bundleFileName(key);
    const fs::path bundlePath = findInFolder(data, bundle);
    std::error_code ec;
    std::optional<std::string> bytes;
    // Without the bundle, the lengths are still checked; only the decoding is skipped.
    if (!fs::is_regular_file(bundlePath, ec))
        report(bundle, 0, "il file delle immagini manca");
    else if (!(bytes = readBytes(bundlePath)))
        report(bundle, 0, "il file delle immagini non si può leggere");

    long long offset = 0;
    for (int k = 0; k <= n; ++k) {
        const int line = 3 + k;
        const std::string what = k == 0 ? "dell'anteprima" : "del pezzo " + std::to_string(k);
        if (size_t(line) > lines->size()) {
            report(key, line, "il file finisce prima della lunghezza " + what);
            return;
        }
        const auto length = wholeNumber((*lines)[line - 1], INT32_MIN, INT32_MAX);
        if (!length) {
            report(key, line, "la lunghezza " + what + " " + inQuotes((*lines)[line - 1]) + " non è un numero intero");
            return;
        }
        if (*length <= 0) {
            report(key, line, "la lunghezza " + what + " è " + std::to_string(*length) + ": nessuna immagine");
            return;
        }
        if (!bytes)
            continue;
        // Pictures lie end to end: lengths 100 and 50 put piece 1 at bytes 101-150.
        if (offset + *length > (long long)bytes->size()) {
            report(key, line, "la lunghezza " + what + " (" + std::to_string(*length) + " byte) va oltre la fine di " +
                                  bundle + " (" + std::to_string(bytes->size()) + " byte)");
            return;
        }
        // A picture that does not decode is reported, but the next one is still read from the
        // following offset.
        const QImage picture = QImage::fromData(QByteArray(bytes->data() + offset, qsizetype(*length)));
        if (picture.isNull())
            report(key, line, "l'immagine " + what + " (byte " + std::to_string(offset + 1) + "-" +
                                  std::to_string(offset + *length) + " di " + bundle + ") non si decodifica");
        offset += *length;
    }
}

}   // namespace

// {"PICTURE_1.txt", 3, text} reads "PICTURE_1.txt, riga 3: text"; an empty file name becomes
// "cartella dati".
std::string Problem::describe() const
{
    std::string where = file.empty() ? "cartella dati" : file;
    if (line > 0)
        where += ", riga " + std::to_string(line);
    return where + ": " + text;
}

// An empty result means no problem was found; a missing folder gives that single problem.
std::vector<Problem> checkDataFolder(const fs::path& data)
{
    Checker checker{data, {}, {}};
    std::error_code ec;
    if (!fs::is_directory(data, ec)) {
        checker.report("", 0, "la cartella " + data.string() + " non esiste");
        return checker.problems;
    }

    std::vector<std::string> catalogue;
    // Description files are matched ignoring case: the PICTURE_ prefix, the .TXT suffix, and at
    // least 12 characters in all.
    for (const std::string& name : listFolder(data)) {
        const std::string upper = upperAscii(name);
        if (upper.size() >= 12 && upper.rfind("PICTURE_", 0) == 0 && upper.compare(upper.size() - 4, 4, ".TXT") == 0)
            catalogue.push_back(name);
    }
    if (catalogue.size() > kMaxCatalogue)
        checker.report("", 0, "ci sono " + std::to_string(catalogue.size()) +
                                  " file di descrizione PICTURE_*.txt; il gioco ne elenca al massimo 210");
    if (catalogue.empty())
        checker.report("", 0, "non c'è nessun file di descrizione PICTURE_*.txt");

    std::map<std::string, int> counts;
    for (const std::string& key : catalogue) {
        // The problem count before the puzzle's check, so the companions are read only when the
        // check added nothing.
        const size_t before = checker.problems.size();
        checker.checkPuzzle(key, counts);
        // The companions for drawing at up to 3x, once the puzzle itself is
        // sound: none is fine (an older puzzle); broken or another puzzle's
        // is a problem, though the game would only draw that puzzle less sharp.
        if (checker.problems.size() == before)
            if (const SharpRead sharp = readSharpPuzzle(data, key); !sharp.problem.empty())
                checker.report(sharp.file, 0, sharp.problem);
    }
    // Runs after every puzzle so that counts is complete.
    checker.checkSavedLayout(counts);

    const fs::path waiting = findInFolder(data, "attesa");
    struct stat st {};
    // "attesa" must be a regular file with the owner's execute bit set.
    if (!fs::is_regular_file(waiting, ec) || ::stat(waiting.c_str(), &st) != 0 || !(st.st_mode & S_IXUSR))
        checker.report("attesa", 0, "il programma di attesa manca o non è eseguibile: il gioco non può caricare");
    return checker.problems;
}
