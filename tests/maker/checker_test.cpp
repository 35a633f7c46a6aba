/*
 * Tests checkDataFolder, which returns a list of Problems for a data folder. SetUp builds a sound
 * folder with makePuzzle: puzzle 1 with 6 pieces, puzzle 2 with 12, a num_schema.txt naming the
 * first with six positions, and an executable "attesa". Each fault case damages one file through
 * the line helpers and expects the Italian report to contain the file name, the line and the start
 * of the problem. The line helpers read with any trailing CR dropped and write each line back with
 * CRLF, so an edited file keeps CRLF line ends.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fixtures.h"
#include "maker/checker.h"
#include "maker/maker.h"
#include "scripted_platform.h"
#include "shipped_data.h"

namespace fs = std::filesystem;

namespace {

void writeAll(const fs::path& path, const std::string& bytes)
{
    // The binary mode keeps "\r\n" byte for byte, and trunc discards whatever the file held
    // before.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> lines(const fs::path& path)
{
    std::vector<std::string> out;
    std::istringstream in(readBytes(path));
    std::string line;
    // A final newline yields no empty last element, so a file of six CRLF lines gives exactly six
    // strings.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

void writeLines(const fs::path& path, const std::vector<std::string>& ls)
{
    std::string bytes;
    for (const std::string& l : ls)
        bytes += l + "\r\n";
    writeAll(path, bytes);
}

// Changes line `n` (1-based) of a text file.
void setLine(const fs::path& path, size_t n, const std::string& text)
{
    auto ls = lines(path);
    // at() throws out_of_range when n is 0 or past the last line, so a case that names a line the
    // file lacks fails loudly instead of writing anything.
    ls.at(n - 1) = text;
    writeLines(path, ls);
}

// Joins each problem's description on its own line; an empty result means no problem was found.
std::string all(const std::vector<Problem>& problems)
{
    std::string s;
    for (const Problem& p : problems)
        s += p.describe() + "\n";
    return s;
}

}   // namespace

// A sound data folder: two small puzzles, the saved-layout file naming the
// first, the waiting program.
class Checker : public ::testing::Test {
protected:
    ScriptedPlatform platform;
    fs::path d;

    void SetUp() override
    {
        d = platform.data();
        QImage photo(240, 160, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(x, y, (x + y) / 2));
        const fs::path file = platform.folder() / "photo.png";
        photo.save(QString::fromStdString(file.string()));
        // The assertions stop SetUp if the maker does not produce the piece count asked for,
        // because later line numbers depend on 6 and 12.
        ASSERT_EQ(makePuzzle({file, "Primo", 6, 1, d, "", 0}).layout.count, 6);
        ASSERT_EQ(makePuzzle({file, "Secondo", 12, 2, d, "", 0}).layout.count, 12);
        std::vector<std::string> layout{"PICTURE_1.txt", "006 NO"};
        for (int i = 0; i < 6; ++i)
            layout.push_back("0540 0960");
        writeLines(d / "num_schema.txt", layout);
        writeAll(d / "attesa", "#!/bin/sh\n");
        // owner_all includes execute permission for the waiting program.
        fs::permissions(d / "attesa", fs::perms::owner_all);
    }
};

TEST_F(Checker, SoundFolderHasNoProblem)
{
    EXPECT_EQ(all(checkDataFolder(d)), "");
}

struct Fault {
    const char* name;
    std::function<void(const fs::path&)> breakIt;
    const char* expected;   // the start of the reported problem: file and line
};

class CheckerFaults : public Checker, public ::testing::WithParamInterface<Fault> {};

TEST_P(CheckerFaults, NamesTheFileAndLine)
{
    GetParam().breakIt(d);
    const std::string report = all(checkDataFolder(d));
    EXPECT_NE(report.find(GetParam().expected), std::string::npos) << "report:\n" << report;
}

const fs::path kSolution1 = "soluzione_001.txt";

INSTANTIATE_TEST_SUITE_P(Table, CheckerFaults, ::testing::Values(
    Fault{"noSavedLayout", [](const fs::path& d) { fs::remove(d / "num_schema.txt"); },
          "num_schema.txt: il file manca"},
    Fault{"savedLayoutNamesMissingPuzzle", [](const fs::path& d) { setLine(d / "num_schema.txt", 1, "PICTURE_9.txt"); },
          "num_schema.txt, riga 1: il puzzle \"PICTURE_9.txt\" non"},
    Fault{"savedLayoutKeyNotPlain", [](const fs::path& d) { setLine(d / "num_schema.txt", 1, "../PICTURE_1.txt"); },
          "num_schema.txt, riga 1: il puzzle \"../PICTURE_1.txt\" non è un semplice nome"},
    Fault{"savedLayoutCountDisagrees", [](const fs::path& d) { setLine(d / "num_schema.txt", 2, "005 NO"); },
          "num_schema.txt, riga 2: il numero di pezzi 5 non corrisponde a quello del file di descrizione PICTURE_1.txt (6)"},
    Fault{"savedLayoutCountAboveSlots", [](const fs::path& d) { setLine(d / "num_schema.txt", 2, "209 NO"); },
          "num_schema.txt, riga 2: il numero di pezzi 209 supera"},
    Fault{"savedLayoutPositionNotNumber", [](const fs::path& d) { setLine(d / "num_schema.txt", 5, "05x0 0960"); },
          "num_schema.txt, riga 5: la posizione"},
    Fault{"savedLayoutShort", [](const fs::path& d) {
              auto ls = lines(d / "num_schema.txt");
              ls.resize(6);
              writeLines(d / "num_schema.txt", ls);
          },
          "num_schema.txt, riga 7: il file finisce prima"},
    Fault{"descriptionCountAboveSlots", [](const fs::path& d) { setLine(d / "PICTURE_2.txt", 1, "209 Secondo"); },
          "PICTURE_2.txt, riga 1: il numero di pezzi 209"},
    Fault{"descriptionCountNotNumber", [](const fs::path& d) { setLine(d / "PICTURE_2.txt", 1, "1x2 Secondo"); },
          "PICTURE_2.txt, riga 1: i primi tre caratteri"},
    Fault{"descriptionEmptyFirstLine", [](const fs::path& d) { setLine(d / "PICTURE_2.txt", 1, ""); },
          "PICTURE_2.txt, riga 1: la riga 1"},
    Fault{"lengthNotNumber", [](const fs::path& d) { setLine(d / "PICTURE_2.txt", 6, "12a"); },
          "PICTURE_2.txt, riga 6: la lunghezza del pezzo 3 \"12a\" non è un numero intero"},
    Fault{"lengthPastBundleEnd", [](const fs::path& d) {
              const std::string b = readBytes(d / "PICTURE_2.gif");
              writeAll(d / "PICTURE_2.gif", b.substr(0, b.size() - 10));
          },
          "PICTURE_2.txt, riga 15: la lunghezza del pezzo 12"},
    Fault{"pieceDoesNotDecode", [](const fs::path& d) {
              const auto ls = lines(d / "PICTURE_2.txt");
              std::string b = readBytes(d / "PICTURE_2.gif");
              const size_t at = std::stoul(ls[2]) + std::stoul(ls[3]);   // piece 2 starts here
              b.replace(at, 6, "NOTGIF");
              writeAll(d / "PICTURE_2.gif", b);
          },
          "PICTURE_2.txt, riga 5: l'immagine del pezzo 2"},
    Fault{"zeroLength", [](const fs::path& d) { setLine(d / "PICTURE_1.txt", 4, "0"); },
          "PICTURE_1.txt, riga 4: la lunghezza del pezzo 1 è 0"},
    Fault{"descriptionShort", [](const fs::path& d) {
              auto ls = lines(d / "PICTURE_1.txt");
              ls.resize(7);
              writeLines(d / "PICTURE_1.txt", ls);
          },
          "PICTURE_1.txt, riga 8: il file finisce prima della lunghezza del pezzo 5"},
    Fault{"bundleMissing", [](const fs::path& d) { fs::remove(d / "PICTURE_1.gif"); },
          "PICTURE_1.gif: il file delle immagini manca"},
    Fault{"outlineMissing", [](const fs::path& d) { fs::remove(d / "maschere" / "maschera_2.gif"); },
          "PICTURE_2.txt, riga 2: la sagoma maschere/maschera_2.gif manca"},
    Fault{"outlineNotPlain", [](const fs::path& d) { setLine(d / "PICTURE_2.txt", 2, "../PICTURE_1.gif"); },
          "PICTURE_2.txt, riga 2: il nome della sagoma \"../PICTURE_1.gif\""},
    Fault{"outlineDoesNotDecode", [](const fs::path& d) { writeAll(d / "maschere" / "maschera_1.gif", "rotto"); },
          "maschere/maschera_1.gif: l'immagine non si decodifica"},
    Fault{"solutionMissing", [](const fs::path& d) { fs::remove(d / "soluzione_002.txt"); },
          "soluzione_002.txt: il file manca"},
    Fault{"solutionNotNumber", [](const fs::path& d) { setLine(d / kSolution1, 3, "abc;5"); },
          "soluzione_001.txt, riga 3: il valore x \"abc\""},
    Fault{"solutionYNotNumber", [](const fs::path& d) { setLine(d / kSolution1, 2, "5;"); },
          "soluzione_001.txt, riga 2: il valore y \"\""},
    Fault{"solutionOutside16Bits", [](const fs::path& d) { setLine(d / kSolution1, 4, "40000;5"); },
          "soluzione_001.txt, riga 4: il valore x \"40000\" porta il pezzo fuori"},
    Fault{"solutionFewerLines", [](const fs::path& d) { setLine(d / kSolution1, 4, "  "); },
          "soluzione_001.txt: il file ha 3 posizioni, ma PICTURE_1.txt dichiara 6 pezzi"},
    Fault{"solutionTooLong", [](const fs::path& d) {
              // 212 lines exceed the 211 allowed, and the report names the first one too many.
              writeLines(d / kSolution1, std::vector<std::string>(212, "1;1"));
          },
          "soluzione_001.txt, riga 212: più di 211 righe"},
    Fault{"keyWithoutNumber", [](const fs::path& d) { fs::rename(d / "PICTURE_2.txt", d / "PICTURE_due.txt"); },
          "PICTURE_due.txt: dal nome non si ricava"},
    Fault{"tooManyDescriptionFiles", [](const fs::path& d) {
              // With the two puzzles made in SetUp, these 209 copies make 211 description files.
              for (int i = 3; i <= 211; ++i)
                  fs::copy_file(d / "PICTURE_1.txt", d / ("PICTURE_" + std::to_string(i) + ".txt"));
          },
          "cartella dati: ci sono 211 file di descrizione"},
    Fault{"waitingProgramMissing", [](const fs::path& d) { fs::remove(d / "attesa"); },
          "attesa: il programma di attesa manca"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Checker, MissingFolderIsReported)
{
    // A folder that does not exist yields exactly one problem, not one per missing file.
    const auto problems = checkDataFolder(d / "nessuna");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].text.find("non esiste"), std::string::npos);
}

TEST_F(Checker, DataThatIsMerelyUnusualPasses)
{
    // Names differing in case are found as the game finds them, and a
    // solution value with a decimal comma is a number.
    fs::rename(d / "PICTURE_2.gif", d / "picture_2.GIF");
    fs::rename(d / "maschere" / "maschera_2.gif", d / "maschere" / "MASCHERA_2.gif");
    setLine(d / "soluzione_002.txt", 1, "12,5;7");
    // Blanks around the key and a different letter case still match PICTURE_1.txt.
    setLine(d / "num_schema.txt", 1, "  picture_1.TXT  ");
    EXPECT_EQ(all(checkDataFolder(d)), "");
}

// The folder the build assembles passes the check.
TEST(ShippedData, CheckFindsNoProblem)
{
    REQUIRE_SHIPPED_DATA();
    EXPECT_EQ(all(checkDataFolder(shippedData())), "");
}
