#include "ui/qt/photo_maker.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "common/datafolder.h"
#include "common/textfile.h"
#include "maker/cutter.h"
#include "maker/puzzle.h"

namespace fs = std::filesystem;

namespace photomaker {

namespace {

constexpr int kUsualPieces = 100;

} // namespace

std::vector<Style> styles()
{
    return {{"classic", "Classico"}};
}

QImage readPhoto(const fs::path& path)
{
    return ::readPhoto(path);
}

std::vector<int> pieceCounts(QSize photo, const std::string&)
{
    std::set<int> counts;
    for (int wanted = 1; wanted <= kMaxPieces; ++wanted)
        counts.insert(chooseGrid(photo, wanted).count());
    return {counts.begin(), counts.end()};
}

int defaultPieceCount(const std::vector<int>& counts)
{
    if (counts.empty())
        return 0;
    return *std::min_element(counts.begin(), counts.end(), [](int a, int b) {
        return std::abs(a - kUsualPieces) < std::abs(b - kUsualPieces);
    });
}

Plan plan(QSize photo, const std::string&, int pieces, uint64_t seed)
{
    Random random(seed);
    const Cut cut = cutGrid(chooseGrid(photo, pieces), random);
    return {cut.grid.picture, cut.outlines};
}

std::string titleProblem(const std::string& title)
{
    const std::string trimmed = trimBlanks(title);
    if (trimmed.empty())
        return "Il titolo è vuoto.";
    std::string refused;
    bool control = false;
    const QString text = QString::fromStdString(trimmed);
    std::set<char32_t> seen;
    for (char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7f) {
            control = true;
            continue;
        }
        const std::string one = QString::fromUcs4(&c, 1).toStdString();
        if (fromCp1252(toCp1252(one)) == one || !seen.insert(c).second)
            continue;
        refused += (refused.empty() ? "" : " ") + one;
    }
    if (control)
        return "Il titolo contiene caratteri di controllo, che i file del gioco non possono contenere.";
    if (!refused.empty())
        return "I file del gioco non possono contenere questi caratteri del titolo: " + refused + ".";
    return "";
}

std::string make(const fs::path& data, const Request& request)
{
    MakeOptions options;
    options.photo = request.photoPath;
    options.title = trimBlanks(request.title);
    options.pieces = request.pieces;
    options.seed = request.seed;
    options.data = data;
    // The number is taken here, so that what a failure leaves can be found:
    // none of its files exists yet.
    options.number = nextFreeNumber(data);
    const int number = options.number;
    try {
        return makePuzzle(options).description;
    } catch (const std::exception& e) {
        std::error_code ignored;
        for (const std::string& name : {descriptionName(number), solutionName(number), bundleName(number)})
            fs::remove(findInFolder(data, name), ignored);
        fs::remove(findInFolder(findInFolder(data, "maschere"), defaultOutlineName(number)), ignored);
        throw std::runtime_error(std::string("Il puzzle non è stato creato: ") + e.what() + ".");
    }
}

} // namespace photomaker
