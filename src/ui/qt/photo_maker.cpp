/*
 * Gives the photo dialog its view of the puzzle maker library. Each call turns a style key into a
 * cut style, with the default style for an unknown key, and hands it to the library's function of
 * the same purpose. Only the title test and the making add anything of their own: the Italian
 * messages the dialog shows. make builds the puzzle from a Request and adds it to the data folder.
 */
#include "ui/qt/photo_maker.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "common/datafolder.h"
#include "common/textfile.h"
#include "maker/maker.h"
#include "maker/photo_file.h"
#include "platform/data_place.h"

namespace fs = std::filesystem;

namespace photomaker {

namespace {

constexpr int kUsualPieces = 100;

// Never null: an unknown key gets the default style, so any string the dialog sends yields counts
// and a cut.
const CutStyle& styleFor(const std::string& key)
{
    const CutStyle* style = findCutStyle(key);
    return style ? *style : defaultCutStyle();
}

} // namespace

std::vector<Style> styles()
{
    std::vector<Style> out;
    for (const CutStyle* s : cutStyles())
        out.push_back({std::string(s->key), std::string(s->caption), std::string(s->about)});
    return out;
}

QImage readPhoto(const fs::path& path, const std::atomic<bool>* stop)
{
    return ::readPhoto(path, stop);
}

std::string readableFileName(const fs::path& path) { return ::readableFileName(path); }

std::string usableTitle(const std::string& text) { return ::usableTitle(text); }

std::string damagedPhoto() { return photoFaultText(PhotoFault::Damaged); }

std::string messageOf(const std::exception& failure) { return ::messageOf(failure); }

std::vector<int> pieceCounts(QSize photo, const std::string& style)
{
    return ::pieceCounts(styleFor(style), photo);
}

std::string shapeProblem(QSize photo, const std::string& style)
{
    return problemWithShape(styleFor(style), photo);
}

bool tooSmallFor(QSize photo, const std::string& style)
{
    // Too small only when the pixels limit the counts and no count is left at all; a photo whose
    // pixels merely lower the counts is told so by smallPhotoNote instead.
    return pixelsLimitCounts(styleFor(style), photo) && ::pieceCounts(styleFor(style), photo).empty();
}

std::string smallPhotoNote(QSize photo, const std::string& style)
{
    return ::smallPhotoNote(styleFor(style), photo);
}

QImage asPuzzleShowsIt(const QImage& photo)
{
    return onWhite(photo);
}

int defaultPieceCount(const std::vector<int>& counts)
{
    if (counts.empty())
        return 0;
    // The count nearest kUsualPieces, the first of a tie: {64, 96, 120} are 36, 4 and 20 away, so
    // 96; between 90 and 110, the earlier one in the list wins.
    return *std::min_element(counts.begin(), counts.end(), [](int a, int b) {
        return std::abs(a - kUsualPieces) < std::abs(b - kUsualPieces);
    });
}

Plan plan(QSize photo, const std::string& style, int pieces, uint64_t seed)
{
    // Only the picture's size and the outlines are kept, moved out of the cut.
    Cut cut = cutFor(styleFor(style), photo, pieces, seed);
    return {cut.layout.picture, std::move(cut.outlines)};
}

std::string titleProblem(const std::string& title)
{
    const std::string trimmed = normalTitle(title);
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
        // A character that comes back unchanged from CP1252 is one the files can hold; a refused
        // one already listed is skipped, so "ΩΩ" lists a single Ω.
        if (fromCp1252(toCp1252(one)) == one || !seen.insert(c).second)
            continue;
        refused += (refused.empty() ? "" : " ") + one;
    }
    // Control characters are reported before any refused character, and are never listed, since
    // they cannot be shown.
    if (control)
        return "Il titolo contiene caratteri di controllo, che i file del gioco non possono contenere.";
    if (!refused.empty())
        return "I file del gioco non possono contenere questi caratteri del titolo: " + refused + ".";
    return "";
}

std::string make(const fs::path& data, const Request& request)
{
    const MakeRequest made{request.photo, &styleFor(request.style), request.pieces, request.seed, request.title};
    // The player's own puzzles are numbered high, as puzzle-maker numbers
    // them in the player's folder, so they never take the number of a puzzle
    // that ships. A failure leaves nothing written (writePuzzle sees to it).
    try {
        return addPuzzle(buildPuzzle(made), data, 0, kFirstOwnPuzzleNumber).description;
    } catch (const std::exception& e) {
        // The library's own message is kept inside the sentence, so the player still reads why it
        // failed.
        throw std::runtime_error("Il puzzle non è stato creato: " + messageOf(e) + ".");
    }
}

} // namespace photomaker
