// The preview and the piece pictures, cut out of the puzzle's picture bundle
// through the temporary file FileTemp.gif.

#include "handlers.h"

#include "common/numbers.h"
#include "catalogue/reload.h"
#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The bundle, read piece by piece from a running offset.
class Bundle {
public:
    explicit Bundle(const fs::path& path) : path_(path)
    {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            fail(path.string(), "il file delle immagini non esiste o non è un file normale.");
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            fail(path.string(), "il file delle immagini non si può aprire (" + systemErrorText(errno) + ").");
    }
    ~Bundle()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // Bytes offset + 1 to offset + length (counted from 1) of `what`. A
    // sub-picture running past the end of the bundle is refused here, so a
    // cut-short bundle never shows stale bytes as a picture.
    std::vector<char> read(int64_t offset, int64_t length, const std::string& what)
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            fail(path_.string(), "errore di lettura (" + systemErrorText(errno) + ").");
        if (offset + length > int64_t(st.st_size))
            fail(path_.string(), "il file è troppo corto: " + what + " finirebbe al byte " +
                                     std::to_string(offset + length) + ", ma il file ne ha " +
                                     std::to_string(int64_t(st.st_size)) + ".");
        std::vector<char> bytes(size_t(length), 0);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + int64_t(done)));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(path_.string(), "errore di lettura (" + systemErrorText(errno) + ").");
            }
            if (n == 0)
                fail(path_.string(), "il file si è accorciato durante la lettura.");
            done += size_t(n);
        }
        return bytes;
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// Writes the bytes at the start of the temporary file. The file is created
// when missing and never emptied or shortened: a shorter picture leaves the
// tail of a longer earlier one behind, which the decoder does not read.
void writeTemporary(const fs::path& path, const std::vector<char>& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(path.string(), "il file temporaneo non si può aprire in scrittura (" + systemErrorText(errno) + ").");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::string why = systemErrorText(errno);
            ::close(fd);
            fail(path.string(), "il file temporaneo non si può scrivere (" + why + ").");
        }
        done += size_t(n);
    }
    if (::close(fd) != 0)
        fail(path.string(), "il file temporaneo non si può scrivere (" + systemErrorText(errno) + ").");
}

// A byte length of the description file: a whole number, blanks around it.
int64_t readLength(TextReader& in, int lineNumber)
{
    const std::string line = in.readLine();
    auto v = strictWholeNumber(line, 0, INT32_MAX);
    if (!v)
        fail(in.path().string(), "riga " + std::to_string(lineNumber) + ": la lunghezza " + inQuotes(line) +
                                     " non è un numero intero di byte.");
    return *v;
}

// Decodes the sub-picture just written into the temporary file; a failure
// names the bundle and the sub-picture, where the fault lies.
QImage decodeSubPicture(Game& g, const fs::path& temp, const fs::path& bundle, const std::string& what)
{
    try {
        return g.platform.decodePicture(temp.string());
    } catch (const GameError& e) {
        fail(bundle.string(), what + " non si può decodificare: " + e.problem());
    }
}

} // namespace

void preparePiecePictures(Game& g)
{
    preparePiecePictures(g, scratchPicture(g));
}

void preparePiecePictures(Game& g, const fs::path& tempPath)
{
    GameState& s = g.state;

    // 1. The current puzzle must be in the catalogue; otherwise nothing changes.
    bool found = false;
    for (int k = 1; k <= s.puzzleFileCount && !found; ++k)
        found = equalsNoCase(s.puzzleFiles[k], s.currentPuzzle);
    if (!found)
        return;

    // 2. The paths, from the key as held.
    const fs::path folder = dataFolder(s);
    const fs::path descPath = findInFolder(folder, s.currentPuzzle);
    const fs::path bundlePath = findInFolder(folder, bundleFileName(s.currentPuzzle));

    // 3. Title, outline name and preview length.
    TextReader desc(descPath);
    s.puzzleTitle = substrFrom(trimBlanks(desc.readLine()), 4);
    s.maskName = trimBlanks(desc.readLine());
    if (!isPlainFileName(s.maskName))
        fail(descPath.string(), "riga 2: il nome del contorno " + inQuotes(s.maskName) +
                                    " non è un semplice nome di file della cartella maschere.");
    const int64_t previewLength = readLength(desc, 3);

    // 4-6. The preview.
    Bundle bundle(bundlePath);
    writeTemporary(tempPath, bundle.read(0, previewLength, "l'anteprima"));
    g.form.Image2[1].setPicture(decodeSubPicture(g, tempPath, bundlePath, "l'anteprima"));

    // 7.
    g.form.caption = "Puzzle: " + s.puzzleTitle;

    // 8. The pieces, one after the other.
    int64_t offset = previewLength;
    for (int p = 0; p < s.pieceCount; ++p) {
        ImageControl& slot = g.form.Image1[p];
        s.shuffleList[p] = slot.top;
        s.shuffleList[kTableSize + p] = slot.left;
        const int64_t length = readLength(desc, 4 + p);
        const std::string what = "l'immagine del pezzo " + std::to_string(p);
        writeTemporary(tempPath, bundle.read(offset, length, what));
        offset += length;
        slot.setPicture(decodeSubPicture(g, tempPath, bundlePath, what));
    }
}
