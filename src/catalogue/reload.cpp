// The check the chooser and the restart make before they write the saved
// layout: the puzzle's files read exactly as the load that follows will read
// them, on a scratch copy of the game.

#include "catalogue/reload.h"

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "game/load.h"
#include "game/progress.h"
#include "handlers.h"

#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A private copy of FileTemp.gif in the system's temporary folder, removed
// when done. It starts with the bytes the real file holds, so a picture of
// length 0 decodes to the same picture as in the load.
class ScratchPicture {
public:
    explicit ScratchPicture(const fs::path& temporaryFile) : path_(temporaryFile)
    {
        std::error_code ec;
        const fs::path folder = fs::temp_directory_path(ec);
        if (ec)
            return;
        std::string name = (folder / "puzzle-prova-XXXXXX.gif").string();
        const int fd = ::mkstemps(name.data(), 4);
        if (fd < 0)
            return;   // no temporary folder: the load's own file, which the load rewrites anyway
        ::close(fd);
        path_ = name;
        owned_ = true;
        if (fs::is_regular_file(temporaryFile, ec))
            fs::copy_file(temporaryFile, path_, fs::copy_options::overwrite_existing, ec);
    }
    ~ScratchPicture()
    {
        if (owned_)
            ::unlink(path_.c_str());
    }
    ScratchPicture(const ScratchPicture&) = delete;
    ScratchPicture& operator=(const ScratchPicture&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool owned_ = false;
};

} // namespace

void checkPuzzleLoads(Game& g)
{
    // The reading steps of the load (catalogue, pictures, solution file,
    // outline), in its order, so that the first fault found is the one the
    // load would report.
    Game scratch(g);
    const ScratchPicture temp(scratchPicture(g));
    buildCatalogue(scratch);
    fitSavedLayoutToCatalogue(scratch, false);
    preparePiecePictures(scratch, temp.path());
    readSolutionFile(scratch);
    paintOutline(scratch);
}

namespace {

// The puzzle as the player knows it: its title and file, or the file alone
// when the title cannot be read.
std::string puzzleName(const Game& g, const std::string& key)
{
    std::string title;
    try {
        TextReader desc(findInFolder(dataFolder(g.state), key));
        title = trimBlanks(substrFrom(desc.readLine(), 4));
    } catch (const GameError&) {
    }
    return title.empty() ? key : "\"" + title + "\" (" + key + ")";
}

} // namespace

void dealAfresh(Game& g, const std::string& key, std::optional<int16_t> count, bool restart)
{
    GameState& s = g.state;
    // Another puzzle (or this one again) replaces the board: where its
    // pieces lie is kept first, so choosing it again resumes it. A restart
    // is the player's word to drop it instead.
    if (!restart)
        recordProgress(g, false);
    const std::string previousKey = s.currentPuzzle;
    const int16_t previousCount = s.pieceCount;
    const std::string previousFlag = s.savedLayoutFlag;
    std::array<std::pair<float, float>, kSlotCount> where;
    for (int i = 0; i < kSlotCount; ++i)
        where[i] = {g.form.Image1[i].left, g.form.Image1[i].top};
    try {
        s.currentPuzzle = key;
        s.pieceCount = count ? *count : descriptionPieceCount(findInFolder(dataFolder(s), key));
        // A puzzle the load cannot read must not reach the saved layout: the
        // player's layout would be lost and every later start would fail on it.
        checkPuzzleLoads(g);
        putSlotsBackAtDesign(g);
        s.savedLayoutFlag = "NO";
        writeSavedLayout(g);
        if (restart)
            dropProgress(g);
    } catch (const GameError& e) {
        s.currentPuzzle = previousKey;
        s.pieceCount = previousCount;
        s.savedLayoutFlag = previousFlag;
        for (int i = 0; i < kSlotCount; ++i)
            g.form.Image1[i].move(where[i].first, where[i].second);
        g.form.List1.visible = false;
        g.form.message = "Il puzzle " + puzzleName(g, key) +
                         (restart ? " non si può ricominciare:\n" : " non si può aprire:\n") + e.message() +
                         (restart ? "\n\nIl gioco continua con i pezzi dove sono."
                                  : "\n\nIl gioco continua con il puzzle di prima.");
        return;
    }
    loadPuzzle(g);
}
