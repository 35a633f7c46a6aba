// The check the chooser and the restart make before they write the saved
// layout: the puzzle's files read exactly as the load that follows will read
// them, on a scratch copy of the game.

#include "catalogue/reload.h"

#include "common/datafolder.h"
#include "game/load.h"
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
    const ScratchPicture temp(findInFolder(dataFolder(scratch.state), "FileTemp.gif"));
    buildCatalogue(scratch);
    preparePiecePictures(scratch, temp.path());
    readSolutionFile(scratch);
    paintOutline(scratch);
}
