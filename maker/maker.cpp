/*
 * Turns a photo request into a puzzle in memory, then writes that puzzle as the game's files. The
 * problemWith… helpers return an Italian message, or "" when all is well; each entry point calls
 * them again and throws through problem, so a check the caller skipped still stops the work.
 * buildPuzzle checks the request, cuts the white-backed photo with a seeded random and encodes the
 * preview, pieces and outline. writePuzzle stages every file and commits them, adding the
 * description last. addPuzzle runs writePuzzle under the folder's lock, and makePuzzle checks the
 * options before the photo is read, then builds and adds.
 */
#include "maker/maker.h"

#include <algorithm>

#include <QBuffer>
#include <QPainter>
#include <QString>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/file_store.h"
#include "common/textfile.h"
#include "maker/gif_writer.h"
#include "maker/sharp.h"

namespace fs = std::filesystem;

namespace {

// Every failure meant for the player leaves as std::runtime_error, whose text messageOf passes on
// unchanged.
[[noreturn]] void problem(const std::string& text)
{
    throw std::runtime_error(text);
}

bool existsNoCase(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    // The error_code overload turns a failed stat into "absent" instead of an exception.
    return fs::exists(findInFolder(folder, name), ec);
}

// The picture format an outline name asks for, by its extension; nullptr when
// it asks for none the game reads.
const char* outlineFormat(const std::string& name)
{
    const std::string upper = upperAscii(name);
    // The name must have at least one character before the extension, so ".gif" alone gives
    // nullptr; "Foto.jpeg" matches ".JPEG" and gives "JPEG".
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
    // A failed encode becomes a player's message naming the format.
    if (!outline.save(&buffer, format, 92))
        problem("la sagoma non si può codificare come " + std::string(format));
    return std::string(bytes.constData(), size_t(bytes.size()));
}

const CutStyle& styleOf(const MakeRequest& request)
{
    // A request without a style gets the default style.
    return request.style ? *request.style : defaultCutStyle();
}

std::string problemWithCount(const CutStyle& style, int pieces)
{
    // Both bounds are inclusive.
    if (pieces >= style.minPieces && pieces <= style.maxPieces)
        return "";
    std::string text = "il numero di pezzi deve stare tra " + std::to_string(style.minPieces) + " e " +
                       std::to_string(style.maxPieces);
    // The style is compared by address, so the style's caption is added only when it is not the
    // default.
    if (&style != &defaultCutStyle())
        text += " per il taglio " + std::string(style.caption);
    return text;
}

// Everything of a request but its photo.
std::string problemWithSettings(const CutStyle& style, int pieces, const std::string& title)
{
    if (std::string why = problemWithCount(style, pieces); !why.empty())
        return why;
    const std::string normal = normalTitle(title);
    if (normal.empty())
        return "il titolo è vuoto";
    // These are UTF-8 bytes, and every byte of a multibyte character is 0x80 or above, so only
    // ASCII controls are caught here.
    for (unsigned char c : normal)
        if (c < 0x20 || c == 0x7f)
            return "il titolo contiene caratteri di controllo";
    // A character outside Windows-1252 does not survive the round trip, so the text comes back
    // changed.
    if (fromCp1252(toCp1252(normal)) != normal)
        return "il titolo contiene caratteri che i file del gioco non possono contenere (solo Windows-1252)";
    return "";
}

bool fitsCodePage(const QString& text)
{
    const std::string utf8 = text.toStdString();
    return fromCp1252(toCp1252(utf8)) == utf8;
}

int catalogueSize(const fs::path& data)
{
    int catalogue = 0;
    for (const std::string& name : listFolder(data)) {
        const std::string upper = upperAscii(name);
        // rfind at position 0 tests for the prefix; each PICTURE_*.TXT name, in any case, counts
        // as one catalogue entry.
        if (upper.rfind("PICTURE_", 0) == 0 && upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".TXT") == 0)
            ++catalogue;
    }
    return catalogue;
}

}   // namespace

std::string problemWith(const MakeRequest& request)
{
    // The photo is checked first, then the count and title, and the shape last, so the player sees
    // the most basic problem.
    if (request.photo.isNull() || request.photo.width() < 1 || request.photo.height() < 1)
        return "la foto è vuota";
    if (std::string why = problemWithSettings(styleOf(request), request.pieces, request.title); !why.empty())
        return why;
    return problemWithShape(styleOf(request), request.photo.size());
}

namespace {

// The photo's shape with pixels to spare: at least the board's size, so that
// only its shape limits the counts.
QSize withPixelsToSpare(QSize photo)
{
    // The ratio is kept: a photo at half the board's width and a quarter of its height gets grow 4
    // on both sides; a photo already as large as the board keeps grow 1.
    const double grow = std::max({1.0, double(kBoardWidth) / photo.width(), double(kBoardHeight) / photo.height()});
    return QSize(int(std::ceil(photo.width() * grow)), int(std::ceil(photo.height() * grow)));
}

std::string countsText(const std::vector<int>& counts)
{
    // Callers pass only non-empty lists; only the first and last counts are shown.
    if (counts.size() == 1)
        return piecesText(counts.front());
    return "da " + std::to_string(counts.front()) + " a " + piecesText(counts.back());
}

std::string sizeText(QSize photo)
{
    return std::to_string(photo.width()) + " x " + std::to_string(photo.height()) + " pixel";
}

}   // namespace

std::string problemWithShape(const CutStyle& style, QSize photo)
{
    if (photo.width() < 1 || photo.height() < 1)
        return "la foto è vuota";
    if (!pieceCounts(style, photo).empty())
        return "";
    std::string others;
    // The requested style gives no counts here, so it never shows up among the alternatives.
    for (const CutStyle* s : cutStyles())
        if (const std::vector<int> counts = pieceCounts(*s, photo); !counts.empty())
            others += (others.empty() ? "" : ", ") + std::string(s->caption) + " (" + countsText(counts) + ")";
    // Too few pixels, where the same shape larger would do; or too narrow.
    if (!pieceCounts(style, withPixelsToSpare(photo)).empty()) {
        const std::string small = "la foto di " + sizeText(photo) + " è troppo piccola";
        if (!others.empty())
            return small + " per il taglio " + std::string(style.caption) + "; si può tagliare così: " + others;
        return small + " per farne un puzzle: ogni pezzo mostra i pixel della foto, senza ingrandirla, e ne servono "
                       "almeno " + std::to_string(kMinPictureSide) + " sul lato più corto";
    }
    const bool wide = photo.width() >= photo.height();
    const double ratio = wide ? double(photo.width()) / photo.height() : double(photo.height()) / photo.width();
    // The ratio is rounded: 1000 x 300 gives 3.33, shown as "3 volte più larga che alta".
    const std::string shape = "è " + std::to_string(int(std::lround(ratio))) + " volte più " +
                              (wide ? "larga che alta" : "alta che larga");
    if (!others.empty())
        return "la foto " + shape + ", troppo stretta per il taglio " + std::string(style.caption) +
               "; si può tagliare così: " + others;
    // The limits come from integer division of the board's sides by kMinPictureSide.
    return "la foto " + shape + ", troppo stretta per farne un puzzle: può essere al massimo " +
           std::to_string(kBoardWidth / kMinPictureSide) + " volte più larga che alta, o " +
           std::to_string(kBoardHeight / kMinPictureSide) + " volte più alta che larga";
}

bool pixelsLimitCounts(const CutStyle& style, QSize photo)
{
    if (photo.width() < 1 || photo.height() < 1)
        return false;
    const std::vector<int> counts = pieceCounts(style, photo), shapeAllows = pieceCounts(style, withPixelsToSpare(photo));
    // True when the enlarged shape allows counts and the real photo allows none, or a lower top
    // count.
    return !shapeAllows.empty() && (counts.empty() || counts.back() < shapeAllows.back());
}

std::string smallPhotoNote(const CutStyle& style, QSize photo)
{
    if (!pixelsLimitCounts(style, photo))
        return "";
    const std::vector<int> counts = pieceCounts(style, photo);
    // When no count is left, problemWithShape gives the message and no note is shown.
    if (counts.empty())
        return "";
    const std::string most = counts.back() == 1 ? "può avere un solo pezzo"
                                                : "ne può avere al massimo " + std::to_string(counts.back());
    return "La foto ha solo " + sizeText(photo) + ": perché i pezzi restino nitidi, il puzzle " + most + ".";
}

QImage onWhite(const QImage& photo)
{
    // Painting over an opaque white canvas blends any see-through pixel onto white.
    QImage flat(photo.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, photo);
    return flat;
}

std::string normalTitle(const std::string& title)
{
    // Composed first, so a title typed decomposed and one typed composed give the same text.
    return trimBlanks(QString::fromStdString(title).normalized(QString::NormalizationForm_C).toStdString());
}

std::string usableTitle(const std::string& text)
{
    const QString composed = QString::fromStdString(text).normalized(QString::NormalizationForm_C);
    QString kept;
    // The text is handled one code point at a time, so a letter beyond the BMP is a single unit.
    for (char32_t c : composed.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (QChar::category(c) == QChar::Other_Control || QChar::isSpace(c) || c == 0x2028 || c == 0x2029) {
            kept += ' ';
        } else if (fitsCodePage(one)) {
            kept += one;
        } else {
            // The plain letter under its marks, when the code page has it.
            for (char32_t part : one.normalized(QString::NormalizationForm_D).toUcs4())
                if (!QChar::isMark(part) && fitsCodePage(QString::fromUcs4(&part, 1)))
                    kept += QString::fromUcs4(&part, 1);
        }
    }
    // simplified trims the ends and collapses the blanks added above into one.
    return kept.simplified().toStdString();
}

std::string Puzzle::bundle() const
{
    // writePuzzle records the preview's size and each piece's size in the description, in this
    // same order.
    std::string all = preview;
    for (const std::string& p : pieces)
        all += p;
    return all;
}

namespace {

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
    // The one Random runs through every attempt, so each attempt draws a new cut while one seed
    // still always gives the same result.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        Cut cut = rasterise(layout, style.cut(layout, random));
        int weak = 0;
        for (int i = 0; i < cut.layout.count; ++i)
            weak += !pieceHolds(cut, i);
        if (weak == 0)
            return cut;
        // bestWeak of -1 means no attempt kept yet; on a tie the earlier cut stays.
        if (bestWeak < 0 || weak < bestWeak) {
            bestWeak = weak;
            best = std::move(cut);
        }
    }
    return best;
}

}   // namespace

Cut cutFor(const CutStyle& style, QSize photo, int pieces, uint64_t seed)
{
    if (photo.width() < 1 || photo.height() < 1)
        problem("la foto è vuota");
    // These are the same checks as problemWith except the title, which a cut does not use.
    if (const std::string why = problemWithCount(style, pieces); !why.empty())
        problem(why);
    if (const std::string why = problemWithShape(style, photo); !why.empty())
        problem(why);
    Random random(seed);
    return cutThatHolds(style, style.plan(photo, pieces), random);
}

Puzzle buildPuzzle(const MakeRequest& request)
{
    // Checking here too means a caller who never called problemWith still gets the player's
    // message, not a half-built puzzle.
    if (const std::string why = problemWith(request); !why.empty())
        problem(why);
    const CutStyle& style = styleOf(request);
    // Every pixel of a piece must be opaque, or the finished puzzle would have holes.
    const QImage flat = onWhite(request.photo);
    Puzzle puzzle;
    puzzle.title = normalTitle(request.title);
    puzzle.style = &style;
    puzzle.cut = cutFor(style, request.photo.size(), request.pieces, request.seed);
    puzzle.layout = puzzle.cut.layout;
    const Layout& layout = puzzle.layout;
    // These are std::logic_error, which messageOf reports as an internal fault instead of its
    // English text.
    if (puzzle.layout.count > kSlotCount)
        throw std::logic_error("more pieces than the game has slots");
    for (const QRect& box : puzzle.cut.bounds)
        if (box.width() > kMaxPieceSide || box.height() > kMaxPieceSide)
            throw std::logic_error("a piece larger than the game's piece slots");
    // The picture takes exactly the size the style's plan chose, so the cut's pixel owners line up
    // with it.
    puzzle.picture = flat.scaled(layout.picture, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32);
    // The picture is centred on the board; a picture 200 pixels narrower than the board starts 100
    // pixels in.
    puzzle.offset = QPoint((kBoardWidth - layout.picture.width()) / 2, (kBoardHeight - layout.picture.height()) / 2);

    const QImage preview = flat.scaled(QSize(kPreviewWidth, kPreviewHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    puzzle.preview = encodeGif(preview);
    for (int i = 0; i < puzzle.layout.count; ++i) {
        puzzle.pieces.push_back(encodeGif(pieceImage(puzzle.cut, puzzle.picture, i)));
        // Each piece's place on the board is the picture's offset plus its bounding box's corner.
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
    // The search starts at 1 at the least, and a number is free only when none of the four names
    // exists in any case; the outline is looked for in maschere.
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
    // The player's folder over the installed one is made when first written.
    if (!fs::is_directory(data, ec) && !isLayeredFolder(data))
        return "la cartella dati " + data.string() + " non esiste";
    // The catalogue limit only matters for a new number: replacing an existing description does
    // not add an entry.
    if (!existsNoCase(data, descriptionName(number)) && catalogueSize(data) >= kMaxCatalogue)
        return "la cartella contiene già " + std::to_string(kMaxCatalogue) + " puzzle, il massimo che il gioco elenca";
    return "";
}

MadePuzzle writePuzzle(const Puzzle& puzzle, const fs::path& data, int number, const std::string& outlineName)
{
    if (const std::string why = problemWithTarget(data, number, outlineName); !why.empty())
        problem(why);
    // An empty outline name falls back to the default name for the number.
    const std::string mask = outlineName.empty() ? defaultOutlineName(number) : outlineName;
    MadePuzzle made;
    made.number = number;
    made.layout = puzzle.layout;
    made.description = descriptionName(number);
    made.bundle = bundleName(number);
    made.solution = solutionName(number);
    made.outline = mask;

    std::error_code ec;
    const fs::path masks = placeInFolder(data, "maschere");
    fs::create_directories(masks, ec);
    // create_directories may fail or find the folder already there; only is_directory decides.
    if (!fs::is_directory(masks, ec))
        problem("non riesco a creare la cartella " + masks.string());
    // Reuse a name that differs only in case, as the game would find that one;
    // always in the player's own folder.
    auto target = [](const fs::path& folder, const std::string& name) { return placeInFolder(folder, name); };
    try {
        // Nothing is visible under its final name until commit.
        StagedFiles files;
        const std::string outline = encodeOutline(puzzle.outline, mask);
        files.add(target(masks, mask), outline);
        const std::string bundle = puzzle.bundle();
        // This is the size of the bundle as written: the preview plus every piece.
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
        // The sharp cut is encoded together with the bytes of the bundle, the outline name, the
        // outline and the sharp picture.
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

MadePuzzle addPuzzle(const Puzzle& puzzle, const fs::path& data, int number, int from, const std::string& outlineName)
{
    // Checked before the lock with the number that will be used, or with the lowest number the
    // search would try.
    if (const std::string why = problemWithTarget(data, number > 0 ? number : std::max(from, 1), outlineName); !why.empty())
        problem(why);
    try {
        std::error_code ec;
        if (!makeLayeredFolder(data, ec))
            fail(data.string(), "la cartella non si può creare (" + systemErrorText(ec) + ").");
        // The lock lasts to the end of this scope, so choosing the number and writing the files
        // happen as one step for any other maker.
        const FolderLock lock(placeInFolder(data, "."));
        return writePuzzle(puzzle, data, number > 0 ? number : nextFreeNumber(data, from), outlineName);
    } catch (const GameError& e) {
        problem(e.message());
    }
}

std::string messageOf(const std::exception& failure)
{
    // bad_alloc and logic_error carry English texts, so they are replaced; any other exception is
    // taken as already holding the player's message.
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return "memoria esaurita";
    if (dynamic_cast<const std::logic_error*>(&failure))
        return "un errore interno del programma";
    return failure.what();
}

MadePuzzle makePuzzle(const MakeOptions& options)
{
    const CutStyle* style = findCutStyle(options.style);
    if (!style) {
        std::string known;
        // The message lists every style key, so the player can see what exists.
        for (const CutStyle* s : cutStyles())
            known += (known.empty() ? "" : ", ") + std::string(s->key);
        problem("il taglio \"" + options.style + "\" non esiste; si può scegliere tra " + known);
    }
    if (const std::string why = problemWithSettings(*style, options.pieces, options.title); !why.empty())
        problem(why);
    // 0 is allowed and means the next free number.
    if (options.number < 0)
        problem("il numero del puzzle deve essere positivo");
    // The number is checked here, before the photo is read, and chosen
    // again when the files are written, under the folder's lock.
    std::error_code ec;
    const bool folder = fs::is_directory(options.data, ec) || isLayeredFolder(options.data);
    // When the folder does not exist yet, no number is looked up; problemWithTarget below then
    // reports the missing folder, with 1 standing in only to pass the number check.
    const int number = options.number > 0 || !folder ? options.number : nextFreeNumber(options.data, options.from);
    if (const std::string why = problemWithTarget(options.data, folder ? number : 1, options.mask); !why.empty())
        problem(why);

    QImage photo;
    try {
        // PhotoError becomes the player's message with the photo's path.
        photo = readPhoto(options.photo);
    } catch (const PhotoError& e) {
        problem("non riesco a leggere la foto " + options.photo.string() + ": " + e.what());
    }
    const MakeRequest request{photo, style, options.pieces, options.seed, options.title};
    // options.number, not the number found above, is passed on, so a number of 0 is chosen again
    // under the lock.
    MadePuzzle made = addPuzzle(buildPuzzle(request), options.data, options.number, options.from, options.mask);
    // Only makePuzzle sets the photo's size as it was read.
    made.photo = photo.size();
    return made;
}
