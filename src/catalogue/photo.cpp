// The game's rules for a photo of the player's: when it is taken, why it is
// refused, and how the puzzle made from it is chosen.

#include "catalogue/photo.h"

#include <unistd.h>

#include "common/datafolder.h"
#include "common/errors.h"
#include "handlers.h"
#include "maker/photo_file.h"
#include "maker/photo_types.h"

namespace fs = std::filesystem;

namespace {

// Counts every name with the PICTURE_ prefix and .TXT suffix, including the ones buildCatalogue
// leaves out (not plain, not savable as a key), so the count can reach the limit while the
// catalogue itself holds fewer.
int descriptionFileCount(const fs::path& folder)
{
    int count = 0;
    for (const std::string& name : listFolder(folder))
        if (name.size() >= 4 && upperAscii(name.substr(name.size() - 4)) == ".TXT" &&
            upperAscii(name.substr(0, 8)) == "PICTURE_")
            ++count;
    return count;
}

// The error_code overload keeps is_directory from throwing, so a missing path just gives false;
// X_OK is needed as well as W_OK to create files inside a directory.
bool writableFolder(const fs::path& folder)
{
    std::error_code ec;
    return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string quotedName(const fs::path& p)
{
    return "\"" + readableFileName(p) + "\"";
}

} // namespace

PhotoOffer offerPhotos(const Game& g, const std::vector<std::string>& paths)
{
    const GameState& s = g.state;
    // A busy or pulsing game, or no paths at all, gives the default offer, kind Ignored, with no
    // message for the player.
    if (s.busy == 1 || s.pulseActive == 1 || paths.empty())
        return {};
    auto refuse = [](std::string message) { return PhotoOffer{PhotoOffer::Refused, std::move(message), ""}; };
    // Two or more paths are refused as a whole, even when one of them is a usable picture.
    if (paths.size() > 1)
        return refuse("Una foto per volta: per farne un puzzle, trascina o apri una sola foto.");
    const std::string& path = paths.front();
    if (path.empty())
        return refuse("Si può fare un puzzle solo da una foto che si trova su questo computer.");
    // By content, not by name: a photo need not carry its usual extension.
    // The words are the maker's, who reads the photo after.
    const std::string name = quotedName(path);
    const std::string formats = "il gioco fa i puzzle da foto " + photoTypeNames() + ".";
    // The file is checked by content first; only the faults about the picture's type add the list
    // of accepted formats to the message.
    if (const std::optional<PhotoFault> fault = photoFileFault(path)) {
        switch (*fault) {
        case PhotoFault::Folder:
            return refuse(name + " " + photoFaultText(*fault) + ": trascina o apri una sola foto.");
        case PhotoFault::Missing:
            return refuse("Il file " + name + " non esiste.");
        case PhotoFault::NotAPicture:
            return refuse(name + " " + photoFaultText(*fault) + ": " + formats);
        case PhotoFault::Unsupported:
            return refuse(name + ": " + photoFaultText(*fault) + "; " + formats);
        default:
            return refuse("Non riesco a leggere il file " + name + ": " + photoFaultText(*fault) + ".");
        }
    }
    // Acceptance also requires that a puzzle can be written now, so a photo is never taken into
    // the dialog only to fail when it is saved.
    if (std::string problem = photoPuzzleProblem(g); !problem.empty())
        return refuse(problem);
    return {PhotoOffer::Accepted, "", path};
}

std::string photoPuzzleProblem(const Game& g)
{
    const fs::path folder = dataFolder(g.state);
    // With 210 description files already present, a new one would be the 211th, and buildCatalogue
    // would leave one of them out.
    if (descriptionFileCount(folder) >= kMaxCatalogue)
        return "L'elenco dei puzzle è pieno: ce ne sono già " + std::to_string(kMaxCatalogue) +
               ", il massimo che il gioco sa elencare. Il nuovo puzzle non è stato creato.";
    // The puzzle goes to the player's own folder, made now when missing.
    std::error_code ec;
    const fs::path masks = placeInFolder(folder, "maschere");
    // The folder is created when missing; the maschere subfolder is checked only when it already
    // exists.
    if (!makeLayeredFolder(folder, ec) || !writableFolder(folder) || (fs::exists(masks, ec) && !writableFolder(masks)))
        return "Non si può scrivere nella cartella dei puzzle " + folder.string() +
               ". Il nuovo puzzle non è stato creato.";
    return "";
}

bool playMadePuzzle(Game& g, const std::string& key)
{
    GameState& s = g.state;
    if (s.busy == 1 || s.pulseActive == 1)
        return false;
    // The catalogue is rebuilt first so that the file just written is in the table when it is
    // searched.
    buildCatalogue(g);
    for (int k = 1; k <= s.puzzleFileCount; ++k)
        if (equalsNoCase(s.puzzleFiles[k], key)) {
            choosePuzzle(g, k);
            return true;
        }
    // fail throws GameError, so control never reaches the end of the function without a return.
    fail((dataFolder(s) / key).string(), "il puzzle appena creato non si trova fra i file di descrizione.");
}
