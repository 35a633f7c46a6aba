#include "maker/maker.h"

#include <algorithm>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "maker/gif_writer.h"
#include "maker/sharp.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void problem(const std::string& text)
{
    throw std::runtime_error(text);
}

bool existsNoCase(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    return fs::exists(findInFolder(folder, name), ec);
}

// The picture format an outline name asks for, by its extension; nullptr when
// it asks for none the game reads.
const char* outlineFormat(const std::string& name)
{
    const std::string upper = upperAscii(name);
    for (const auto& [ext, format] : {std::pair{".GIF", "GIF"}, {".JPG", "JPEG"}, {".JPEG", "JPEG"}, {".PNG", "PNG"}, {".BMP", "BMP"}})
        if (upper.size() > std::strlen(ext) && upper.compare(upper.size() - std::strlen(ext), std::strlen(ext), ext) == 0)
            return format;
    return nullptr;
}

std::string encodeOutline(const QImage& outline, const std::string& name)
{
    const char* format = outlineFormat(name);
    if (std::strcmp(format, "GIF") == 0)
        return encodeGif(outline);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!outline.save(&buffer, format, 92))
        problem("la sagoma non si può codificare come " + std::string(format));
    return std::string(bytes.constData(), size_t(bytes.size()));
}

const CutStyle& styleOf(const MakeRequest& request)
{
    return request.style ? *request.style : defaultCutStyle();
}

// Everything of a request but its photo.
std::string problemWithSettings(const CutStyle& style, int pieces, const std::string& title)
{
    if (pieces < style.minPieces || pieces > style.maxPieces) {
        std::string text = "il numero di pezzi deve stare tra " + std::to_string(style.minPieces) + " e " +
                           std::to_string(style.maxPieces);
        if (&style != &defaultCutStyle())
            text += " per il taglio " + std::string(style.caption);
        return text;
    }
    if (trimBlanks(title).empty())
        return "il titolo è vuoto";
    for (unsigned char c : title)
        if (c < 0x20 || c == 0x7f)
            return "il titolo contiene caratteri di controllo";
    if (fromCp1252(toCp1252(title)) != title)
        return "il titolo contiene caratteri che i file del gioco non possono contenere (solo Windows-1252)";
    return "";
}

int catalogueSize(const fs::path& data)
{
    int catalogue = 0;
    for (const std::string& name : listFolder(data)) {
        const std::string upper = upperAscii(name);
        if (upper.rfind("PICTURE_", 0) == 0 && upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".TXT") == 0)
            ++catalogue;
    }
    return catalogue;
}

}   // namespace

std::string problemWith(const MakeRequest& request)
{
    if (request.photo.isNull() || request.photo.width() < 1 || request.photo.height() < 1)
        return "la foto è vuota";
    return problemWithSettings(styleOf(request), request.pieces, request.title);
}

std::string Puzzle::bundle() const
{
    std::string all = preview;
    for (const std::string& p : pieces)
        all += p;
    return all;
}

namespace {

// A puzzle's files, each written whole beside its place first and moved into
// place only once all are written: a failure on the way (a full disk, say)
// leaves the folder as it was, and an earlier puzzle of the same number whole.
class StagedFiles {
public:
    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles()
    {
        std::error_code ec;
        for (const auto& [target, stage] : files_)
            fs::remove(stage, ec);
    }

    void add(const fs::path& target, std::string_view bytes)
    {
        // A folder in the file's place would stop the move later: found now,
        // before anything moves.
        if (std::error_code ec; fs::is_directory(fs::symlink_status(target, ec)))
            fail(target.string(), "il file non si può scrivere (al suo posto c'è una cartella).");
        fs::path stage = target;
        stage += ".nuovo";
        writeFileAtomic(stage, bytes);
        files_.emplace_back(target, stage);   // only what this wrote is removed on failure
    }

    void commit()
    {
        for (const auto& [target, stage] : files_)
            if (std::error_code ec; fs::rename(stage, target, ec), ec)
                fail(target.string(), "il file non si può scrivere (" + ec.message() + ").");
        files_.clear();
    }

private:
    std::vector<std::pair<fs::path, fs::path>> files_;
};

// A style draws its tabs within sizes that hold on all but the rarest piece
// (its plan keeps the cells large enough); a cut where one piece would still
// hang by a thread is drawn again, the draws going on from where they stand,
// so that a seed still gives one cut. After a few tries the cut with the
// fewest such pieces is taken: a weak piece is still a whole piece.
Cut cutThatHolds(const CutStyle& style, const Layout& layout, Random& random)
{
    constexpr int kTries = 8;
    Cut best;
    int bestWeak = -1;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        Cut cut = rasterise(layout, style.cut(layout, random));
        int weak = 0;
        for (int i = 0; i < cut.layout.count; ++i)
            weak += !pieceHolds(cut, i);
        if (weak == 0)
            return cut;
        if (bestWeak < 0 || weak < bestWeak) {
            bestWeak = weak;
            best = std::move(cut);
        }
    }
    return best;
}

}   // namespace

Puzzle buildPuzzle(const MakeRequest& request)
{
    if (const std::string why = problemWith(request); !why.empty())
        problem(why);
    const CutStyle& style = styleOf(request);
    // A photo with see-through parts is laid on white first: every pixel of
    // a piece must be opaque, or the finished puzzle would have holes.
    QImage flat(request.photo.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, request.photo);
    }
    Puzzle puzzle;
    puzzle.title = request.title;
    puzzle.style = &style;
    Random random(request.seed);
    const Layout layout = style.plan(request.photo.size(), request.pieces);
    puzzle.cut = cutThatHolds(style, layout, random);
    puzzle.layout = puzzle.cut.layout;
    if (puzzle.layout.count > kSlotCount)
        throw std::logic_error("more pieces than the game has slots");
    for (const QRect& box : puzzle.cut.bounds)
        if (box.width() > kMaxPieceSide || box.height() > kMaxPieceSide)
            throw std::logic_error("a piece larger than the game's piece slots");
    puzzle.picture = flat.scaled(layout.picture, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32);
    puzzle.offset = QPoint((kBoardWidth - layout.picture.width()) / 2, (kBoardHeight - layout.picture.height()) / 2);

    const QImage preview = flat.scaled(QSize(kPreviewWidth, kPreviewHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    puzzle.preview = encodeGif(preview);
    for (int i = 0; i < puzzle.layout.count; ++i) {
        puzzle.pieces.push_back(encodeGif(pieceImage(puzzle.cut, puzzle.picture, i)));
        puzzle.solution.push_back(puzzle.offset + puzzle.cut.bounds[i].topLeft());
    }
    puzzle.outline = drawOutline(puzzle.cut, QSize(kBoardWidth, kBoardHeight), puzzle.offset, kOutlineColour);
    // The photo once more, with the pixels for a board drawn up to 3x.
    puzzle.sharpSize = sharpPictureSize(layout.picture, flat.size());
    puzzle.sharpPicture = encodeSharpPicture(flat.scaled(puzzle.sharpSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return puzzle;
}

int nextFreeNumber(const fs::path& data, int from)
{
    for (int n = std::max(from, 1);; ++n)
        if (!existsNoCase(data, descriptionName(n)) && !existsNoCase(data, bundleName(n)) &&
            !existsNoCase(data, solutionName(n)) && !existsNoCase(data / "maschere", defaultOutlineName(n)))
            return n;
}

std::string problemWithTarget(const fs::path& data, int number, const std::string& outlineName)
{
    if (!outlineName.empty() && !isPlainFileName(outlineName))
        return "il nome della sagoma \"" + outlineName + "\" deve essere un semplice nome di file";
    if (!outlineName.empty() && !outlineFormat(outlineName))
        return "il nome della sagoma \"" + outlineName + "\" deve finire in .gif, .jpg, .png o .bmp";
    if (number < 1)
        return "il numero del puzzle deve essere positivo";
    std::error_code ec;
    if (!fs::is_directory(data, ec))
        return "la cartella dati " + data.string() + " non esiste";
    if (!existsNoCase(data, descriptionName(number)) && catalogueSize(data) >= kMaxCatalogue)
        return "la cartella contiene già " + std::to_string(kMaxCatalogue) + " puzzle, il massimo che il gioco elenca";
    return "";
}

MadePuzzle writePuzzle(const Puzzle& puzzle, const fs::path& data, int number, const std::string& outlineName)
{
    if (const std::string why = problemWithTarget(data, number, outlineName); !why.empty())
        problem(why);
    const std::string mask = outlineName.empty() ? defaultOutlineName(number) : outlineName;
    MadePuzzle made;
    made.number = number;
    made.layout = puzzle.layout;
    made.description = descriptionName(number);
    made.bundle = bundleName(number);
    made.solution = solutionName(number);
    made.outline = mask;

    std::error_code ec;
    const fs::path masks = data / "maschere";
    fs::create_directories(masks, ec);
    if (!fs::is_directory(masks, ec))
        problem("non riesco a creare la cartella " + masks.string());
    // Reuse a name that differs only in case, as the game would find that one.
    auto target = [](const fs::path& folder, const std::string& name) { return findInFolder(folder, name); };
    try {
        StagedFiles files;
        const std::string outline = encodeOutline(puzzle.outline, mask);
        files.add(target(masks, mask), outline);
        const std::string bundle = puzzle.bundle();
        made.bundleBytes = bundle.size();
        files.add(target(data, made.bundle), bundle);

        std::vector<SolutionEntry> solution;
        for (const QPoint& p : puzzle.solution)
            solution.push_back({p.x(), p.y()});
        files.add(target(data, made.solution), textFileBytes(solutionLines(solution)));
        Description description{puzzle.title, mask, puzzle.preview.size(), {}};
        for (const std::string& piece : puzzle.pieces)
            description.pieceBytes.push_back(piece.size());
        made.sharpPicture = sharpPictureFileName(made.description);
        made.sharpCut = sharpCutFileName(made.description);
        files.add(target(data, made.sharpPicture), puzzle.sharpPicture);
        files.add(target(data, made.sharpCut), encodeSharpCut(puzzle.cut, puzzle.offset, puzzle.sharpSize,
                                                               {bundle, mask, outline, puzzle.sharpPicture}));
        // The description last: the game lists a puzzle by it.
        files.add(target(data, made.description), textFileBytes(descriptionLines(description)));
        files.commit();
    } catch (const GameError& e) {
        problem(e.message());
    }
    return made;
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
    if (stored.isValid() && (stored.width() > enough.width() || stored.height() > enough.height()))
        reader.setScaledSize(stored.scaled(enough, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull())
        problem("non riesco a leggere la foto " + path.string() + " (" + reader.errorString().toStdString() + ")");
    return img;
}

MadePuzzle makePuzzle(const MakeOptions& options)
{
    const CutStyle* style = findCutStyle(options.style);
    if (!style) {
        std::string known;
        for (const CutStyle* s : cutStyles())
            known += (known.empty() ? "" : ", ") + std::string(s->key);
        problem("il taglio \"" + options.style + "\" non esiste; si può scegliere tra " + known);
    }
    if (const std::string why = problemWithSettings(*style, options.pieces, options.title); !why.empty())
        problem(why);
    if (options.number < 0)
        problem("il numero del puzzle deve essere positivo");
    std::error_code ec;
    const bool folder = fs::is_directory(options.data, ec);
    const int number = options.number > 0 || !folder ? options.number : nextFreeNumber(options.data);
    if (const std::string why = problemWithTarget(options.data, folder ? number : 1, options.mask); !why.empty())
        problem(why);

    const MakeRequest request{readPhoto(options.photo), style, options.pieces, options.seed, options.title};
    return writePuzzle(buildPuzzle(request), options.data, number, options.mask);
}
