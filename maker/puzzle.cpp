/*
 * Turns a photo into one numbered puzzle in a data folder. makePuzzle first checks every option,
 * picks the number, and counts the catalogue. Only then does it read the photo. buildPuzzle lays
 * the photo on white, scales it to the cut's size, centres it on the board, and encodes the
 * preview and each piece's bounding box as GIFs. It also records each piece's board position and
 * draws the board outline. makePuzzle then writes the outline, the bundle, the solution and the
 * description, each through a temporary file that is renamed over its target.
 */
#include "maker/puzzle.h"

#include <QImageReader>
#include <QBuffer>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "maker/gif_writer.h"

namespace fs = std::filesystem;

namespace {

const QColor kOutlineBlue(30, 70, 210);

// Every failure in this file ends here as a std::runtime_error carrying the message; [[noreturn]]
// lets outlineFormat end without a return.
[[noreturn]] void problem(const std::string& text)
{
    throw std::runtime_error(text);
}

bool existsNoCase(const fs::path& folder, const std::string& name)
{
    // The error_code keeps fs::exists from throwing, so an unreadable entry counts as absent.
    std::error_code ec;
    return fs::exists(findInFolder(folder, name), ec);
}

// The picture format an outline name asks for, by its extension.
const char* outlineFormat(const std::string& name)
{
    // Matching is case-insensitive: "Mask.Jpeg" becomes "MASK.JPEG", ends in ".JPEG" and gives
    // "JPEG". The size test rejects a name that is only an extension, such as ".gif".
    const std::string upper = upperAscii(name);
    for (const auto& [ext, format] : {std::pair{".GIF", "GIF"}, {".JPG", "JPEG"}, {".JPEG", "JPEG"}, {".PNG", "PNG"}, {".BMP", "BMP"}})
        if (upper.size() > std::strlen(ext) && upper.compare(upper.size() - std::strlen(ext), std::strlen(ext), ext) == 0)
            return format;
    problem("il nome della sagoma \"" + name + "\" deve finire in .gif, .jpg, .png o .bmp");
}

std::string encodeOutline(const QImage& outline, const std::string& name)
{
    const char* format = outlineFormat(name);
    // GIF goes through encodeGif; the other formats go through Qt's writer with quality 92.
    if (std::strcmp(format, "GIF") == 0)
        return encodeGif(outline);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!outline.save(&buffer, format, 92))
        problem("la sagoma non si può codificare come " + std::string(format));
    return std::string(bytes.constData(), size_t(bytes.size()));
}

}   // namespace

std::string PuzzleData::bundle() const
{
    // The parts are joined with no separators; the byte counts listed in the description file are
    // what split them apart again.
    std::string all = preview;
    for (const std::string& p : pieces)
        all += p;
    return all;
}

PuzzleData buildPuzzle(const QImage& photo, int wanted, uint64_t seed)
{
    if (photo.isNull())
        problem("la foto è vuota");
    // A photo with see-through parts is laid on white first: every pixel of
    // a piece must be opaque, or the finished puzzle would have holes.
    QImage flat(photo.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The inner scope ends the painter before flat is scaled and read below.
        QPainter painter(&flat);
        painter.drawImage(0, 0, photo);
    }
    PuzzleData data;
    Random random(seed);
    const GridChoice grid = chooseGrid(photo.size(), wanted);
    data.cut = cutGrid(grid, random);
    // IgnoreAspectRatio makes the picture exactly grid.picture, the size the cut's labels cover.
    // ARGB32 spares pieceImage a conversion for every piece.
    data.picture = flat.scaled(grid.picture, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32);
    // Centred with integer division: were the board 800 wide and the picture 601, x would be 99.
    data.offset = QPoint((kBoardWidth - grid.picture.width()) / 2, (kBoardHeight - grid.picture.height()) / 2);

    // KeepAspectRatio fits the preview inside 250x183, so a 4:3 photo gives 244x183.
    const QImage preview = flat.scaled(QSize(kPreviewWidth, kPreviewHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    data.preview = encodeGif(preview);
    for (int i = 0; i < grid.count(); ++i) {
        data.pieces.push_back(encodeGif(pieceImage(data.cut, data.picture, i)));
        // A piece's image is its bounding box, so its solved board position is the offset plus the
        // box's top-left corner.
        data.solution.push_back(data.offset + data.cut.bounds[i].topLeft());
    }
    data.outline = drawOutline(data.cut, QSize(kBoardWidth, kBoardHeight), data.offset, kOutlineBlue);
    return data;
}

std::string descriptionName(int number)
{
    return "PICTURE_" + std::to_string(number) + ".txt";
}

std::string bundleName(int number)
{
    return "PICTURE_" + std::to_string(number) + ".gif";
}

std::string defaultOutlineName(int number)
{
    return "maschera_" + std::to_string(number) + ".gif";
}

std::string solutionName(int number)
{
    char buf[32];
    // %03d pads to three digits: 7 gives soluzione_007.txt, while 1234 stays soluzione_1234.txt.
    std::snprintf(buf, sizeof buf, "soluzione_%03d.txt", number);
    return buf;
}

int nextFreeNumber(const fs::path& data)
{
    // Counts up from 1 and takes the first number that none of the four files use, in any letter
    // case, so a gap left by a deleted puzzle is filled first.
    for (int n = 1;; ++n)
        if (!existsNoCase(data, descriptionName(n)) && !existsNoCase(data, bundleName(n)) &&
            !existsNoCase(data, solutionName(n)) && !existsNoCase(data / "maschere", defaultOutlineName(n)))
            return n;
}

void writeFileAtomic(const fs::path& path, const std::string& bytes)
{
    // The temporary file sits beside the target, so the rename stays within one folder and
    // replaces the target in one step.
    const std::string target = path.string(), temp = target + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        problem("non riesco a scrivere " + target);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried. A short write just moves `done` on and loops
        // for the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            problem("non riesco a scrivere " + target);
        }
        done += size_t(n);
    }
    // fsync comes before the rename so the renamed file already holds its bytes. On any failure
    // the temporary file is removed and the target is left as it was.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        problem("non riesco a scrivere " + target);
    }
}

QImage readPhoto(const fs::path& path)
{
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    // A camera's photo can be far larger than the board: decode it at a
    // reduced size (still well above the board's), which is quicker and keeps
    // within the reader's memory limit.
    const QSize stored = reader.size();
    const QSize enough(4 * kBoardWidth, 4 * kBoardHeight);
    // reader.size() comes from the header alone. When it is invalid the photo is decoded at full
    // size, and any failure shows up below.
    if (stored.isValid() && (stored.width() > enough.width() || stored.height() > enough.height()))
        reader.setScaledSize(stored.scaled(enough, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull())
        problem("non riesco a leggere la foto " + path.string() + " (" + reader.errorString().toStdString() + ")");
    return img;
}

MadePuzzle makePuzzle(const MakeOptions& options)
{
    if (options.pieces < 1 || options.pieces > kMaxPieces)
        problem("il numero di pezzi deve stare tra 1 e " + std::to_string(kMaxPieces));
    const std::string title = options.title;
    // Only the emptiness test trims; the title is stored as given.
    if (trimBlanks(title).empty())
        problem("il titolo è vuoto");
    // Bytes of 0x80 and above pass here, since they are parts of UTF-8 characters.
    for (unsigned char c : title)
        if (c < 0x20 || c == 0x7f)
            problem("il titolo contiene caratteri di controllo");
    // A character Windows-1252 cannot hold does not survive the round trip, so the strings differ.
    if (fromCp1252(toCp1252(title)) != title)
        problem("il titolo contiene caratteri che i file del gioco non possono contenere (solo Windows-1252)");
    if (!options.mask.empty() && !isPlainFileName(options.mask))
        problem("il nome della sagoma \"" + options.mask + "\" deve essere un semplice nome di file");
    if (!options.mask.empty())
        outlineFormat(options.mask);
    if (options.number < 0)
        problem("il numero del puzzle deve essere positivo");

    std::error_code ec;
    if (!fs::is_directory(options.data, ec))
        problem("la cartella dati " + options.data.string() + " non esiste");
    const int number = options.number > 0 ? options.number : nextFreeNumber(options.data);
    // The 210 limit applies only when this number's description does not exist yet. Replacing an
    // existing puzzle does not grow the catalogue.
    if (!existsNoCase(options.data, descriptionName(number))) {
        int catalogue = 0;
        for (const std::string& name : listFolder(options.data)) {
            const std::string upper = upperAscii(name);
            if (upper.rfind("PICTURE_", 0) == 0 && upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".TXT") == 0)
                ++catalogue;
        }
        if (catalogue >= 210)
            problem("la cartella contiene già 210 puzzle, il massimo che il gioco elenca");
    }
    const std::string mask = options.mask.empty() ? defaultOutlineName(number) : options.mask;

    // All checks come first, so a bad option leaves the folder untouched.
    const PuzzleData data = buildPuzzle(readPhoto(options.photo), options.pieces, options.seed);

    MadePuzzle made;
    made.number = number;
    made.grid = data.cut.grid;
    made.description = descriptionName(number);
    made.bundle = bundleName(number);
    made.solution = solutionName(number);
    made.outline = mask;

    const fs::path masks = options.data / "maschere";
    fs::create_directories(masks, ec);
    if (!fs::is_directory(masks, ec))
        problem("non riesco a creare la cartella " + masks.string());
    // Reuse a name that differs only in case, as the game would find that one.
    auto target = [](const fs::path& folder, const std::string& name) { return findInFolder(folder, name); };
    // The description is written last because it is what lists the puzzle. If an earlier write
    // fails, no catalogue entry points at missing files.
    writeFileAtomic(target(masks, mask), encodeOutline(data.outline, mask));
    const std::string bundle = data.bundle();
    made.bundleBytes = bundle.size();
    writeFileAtomic(target(options.data, made.bundle), bundle);

    std::vector<std::string> solution;
    for (const QPoint& p : data.solution)
        solution.push_back(std::to_string(p.x()) + ";" + std::to_string(p.y()));
    try {
        writeTextFileAtomic(target(options.data, made.solution), solution);
        char head[8];
        // The piece count padded to three digits plus a space, e.g. 12 gives "012 ". The
        // description lines after it are the outline name, the preview's byte count, then each
        // piece's.
        std::snprintf(head, sizeof head, "%03d ", data.cut.grid.count());
        std::vector<std::string> description{head + title, mask, std::to_string(data.preview.size())};
        for (const std::string& piece : data.pieces)
            description.push_back(std::to_string(piece.size()));
        writeTextFileAtomic(target(options.data, made.description), description);
    } catch (const GameError& e) {
        // GameError from the text writer is rethrown as std::runtime_error with the same message.
        problem(e.message());
    }
    return made;
}
