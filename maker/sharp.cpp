#include "maker/sharp.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "common/numbers.h"
#include "common/datafolder.h"
#include "common/puzzle_format.h"
#include "common/textfile.h"

namespace fs = std::filesystem;

namespace {

// The cut companion, little-endian throughout:
//   "PZHDCUT1"
//   u32 picture width, height; i32 offset x, y; u32 companion picture width,
//   height; u32 piece count
//   the bundle, the outline, the companion picture, each as u64 size and a
//   32-byte BLAKE2b hash (the outline's name first, as u16 length and bytes)
//   per piece: i32 box left, top, width, height; u32 point count; u16 x, y
//   per point, in 64ths of a picture pixel
//   the BLAKE2b hash of all the bytes above (BLAKE2b: a quarter of the time
//   SHA-256 takes here, as sound for telling files apart)
// A 64th of a pixel is a twentieth of a screen pixel at 3x, and the same
// point always rounds the same way, so pieces that share an edge still share
// it point for point (and half the bytes of 32-bit floats).
constexpr char kMagic[8] = {'P', 'Z', 'H', 'D', 'C', 'U', 'T', '1'};
constexpr int kHashBytes = 32;
constexpr int kPointUnits = 64;   // a point's coordinates are stored in 64ths of a pixel
static_assert(kBoardWidth * kPointUnits <= 0xffff && kBoardHeight * kPointUnits <= 0xffff);
// Far above any puzzle's (a 208-piece cut is some 200 KB, its picture about
// 1 MB): a file larger than this is not read at all.
constexpr uint64_t kMaxCompanionBytes = 64u << 20;
constexpr int kJpegQuality = 90;

std::string hashOf(std::string_view bytes)
{
    const QByteArray h = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                  QCryptographicHash::Blake2b_256);
    return std::string(h.constData(), size_t(h.size()));
}

class Writer {
public:
    void bytes(std::string_view b) { out_.append(b); }
    void u16(uint32_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void i32(int32_t v) { put(uint32_t(v), 4); }
    void u64(uint64_t v) { put(v, 8); }
    void coordinate(double v) { u16(uint32_t(std::lround(v * kPointUnits))); }
    void fingerprint(std::string_view of)
    {
        u64(of.size());
        bytes(hashOf(of));
    }
    std::string finish()
    {
        bytes(hashOf(out_));
        return std::move(out_);
    }

private:
    void put(uint64_t v, int n)
    {
        for (int k = 0; k < n; ++k)
            out_.push_back(char((v >> (8 * k)) & 0xff));
    }
    std::string out_;
};

// Reads what Writer wrote; every read past the end sets `bad` and gives 0.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool bad = false;
    std::string_view bytes(size_t n)
    {
        if (n > in_.size() - at_) {
            bad = true;
            at_ = in_.size();
            return {};
        }
        const std::string_view b = in_.substr(at_, n);
        at_ += n;
        return b;
    }
    uint64_t get(int n)
    {
        const std::string_view b = bytes(size_t(n));
        uint64_t v = 0;
        for (size_t k = 0; k < b.size(); ++k)
            v |= uint64_t(uint8_t(b[k])) << (8 * k);
        return v;
    }
    uint32_t u16() { return uint32_t(get(2)); }
    uint32_t u32() { return uint32_t(get(4)); }
    int32_t i32() { return int32_t(u32()); }
    uint64_t u64() { return get(8); }
    double coordinate() { return u16() / double(kPointUnits); }
    size_t left() const { return in_.size() - at_; }

private:
    std::string_view in_;
    size_t at_ = 0;
};

struct Fingerprint {
    uint64_t size = 0;
    std::string hash;
    bool matches(std::string_view bytes) const { return bytes.size() == size && hashOf(bytes) == hash; }
};

Fingerprint readFingerprint(Reader& in)
{
    Fingerprint f;
    f.size = in.u64();
    f.hash = std::string(in.bytes(kHashBytes));
    return f;
}

// The lines of a data file as the game reads them (LF ends a line, a CR
// before it dropped).
std::vector<std::string> linesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A whole number of bytes or pieces, read strictly.
std::optional<long long> wholeNumber(const std::string& text)
{
    return strictWholeNumber(text, 0, INT32_MAX);
}

// The picture size a GIF announces in its header (the logical screen).
std::optional<QSize> gifSize(std::string_view gif)
{
    if (gif.size() < 10 || (gif.substr(0, 6) != "GIF87a" && gif.substr(0, 6) != "GIF89a"))
        return std::nullopt;
    auto u16 = [&](size_t at) { return int(uint8_t(gif[at])) | int(uint8_t(gif[at + 1])) << 8; };
    return QSize(u16(6), u16(8));
}

}   // namespace

// `picture` at `size`, every pixel of it counted: Qt averages only pictures
// of 32 bits a pixel so, and merely samples others (the companion picture is
// kept at 24).
QImage averagedTo(const QImage& picture, QSize size)
{
    return picture.convertToFormat(QImage::Format_RGB32).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}


QSize sharpPictureSize(QSize picture, QSize photo)
{
    // The photo's pixels per picture pixel, on its scarcer axis.
    const double room = std::min(double(photo.width()) / picture.width(), double(photo.height()) / picture.height());
    const double scale = std::clamp(room, 1.0, double(kSharpScale));
    return QSize(int(std::lround(picture.width() * scale)), int(std::lround(picture.height() * scale)));
}

std::string encodeSharpPicture(const QImage& sharp)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(kJpegQuality);
    writer.setOptimizedWrite(true);
    if (!writer.write(sharp.convertToFormat(QImage::Format_RGB32)))
        throw std::runtime_error("l'immagine ad alta risoluzione non si può codificare (" +
                                 writer.errorString().toStdString() + ")");
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::string encodeSharpCut(const Cut& cut, QPoint offset, QSize sharpSize, const SharpTies& ties)
{
    Writer out;
    out.bytes(std::string_view(kMagic, sizeof kMagic));
    out.u32(uint32_t(cut.width()));
    out.u32(uint32_t(cut.height()));
    out.i32(offset.x());
    out.i32(offset.y());
    out.u32(uint32_t(sharpSize.width()));
    out.u32(uint32_t(sharpSize.height()));
    out.u32(uint32_t(cut.outlines.size()));
    out.fingerprint(ties.bundle);
    out.u16(uint32_t(ties.outlineName.size()));
    out.bytes(ties.outlineName);
    out.fingerprint(ties.outline);
    out.fingerprint(ties.picture);
    for (size_t i = 0; i < cut.outlines.size(); ++i) {
        const QRect box = cut.bounds[i];
        out.i32(box.left());
        out.i32(box.top());
        out.i32(box.width());
        out.i32(box.height());
        out.u32(uint32_t(cut.outlines[i].size()));
        for (const QPointF& p : cut.outlines[i]) {
            out.coordinate(p.x());
            out.coordinate(p.y());
        }
    }
    return out.finish();
}

QImage SharpPuzzle::preview(QSize size) const
{
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(jpeg_.data(), qsizetype(jpeg_.size())));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPEG");
    reader.setScaledSize(size);
    QImage preview = reader.read();
    if (preview.size() != size)   // a picture made without its bytes
        preview = averagedTo(sharp_, size);
    return preview;
}

std::shared_ptr<const SharpPuzzle> SharpPuzzle::withoutPicture(bool outlines) const
{
    auto light = std::make_shared<SharpPuzzle>();
    light->picture_ = picture_;
    light->offset_ = offset_;
    light->boxes_ = boxes_;
    if (outlines)
        light->outlines_ = outlines_;
    return light;
}

// Reading a companion: each step either goes on or says what is wrong.
struct SharpReader {
    const fs::path& data;
    const std::string& key;
    SharpRead result;

    bool problem(const std::string& file, const std::string& text)
    {
        result.file = file;
        result.problem = text;
        return false;
    }

    bool read();

    // What the cut file says, every number checked against the puzzle's own
    // sizes before it is used: the picture within the board, every piece
    // within the picture. The ties to the puzzle's files are the caller's.
    struct Cut {
        std::shared_ptr<SharpPuzzle> puzzle;   // placement only: no picture yet
        uint32_t count = 0;
        QSize sharpSize;
        Fingerprint bundle, outline, picture;
        std::string outlineName;
    };
    static std::string decode(std::string_view all, Cut& cut);
};

std::string SharpReader::decode(std::string_view all, Cut& cut)
{
    // The whole file first: a cut damaged anywhere is refused before any of
    // it is believed.
    if (all.size() < sizeof kMagic + kHashBytes || all.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic))
        return "non è un file di contorni del puzzle";
    if (hashOf(all.substr(0, all.size() - kHashBytes)) != all.substr(all.size() - kHashBytes))
        return "il file è rovinato o incompleto";
    Reader in(all.substr(sizeof kMagic, all.size() - sizeof kMagic - kHashBytes));

    // One read per statement: the order of a call's arguments is the
    // compiler's. Every number is compared as read, in 64 bits, before it
    // becomes a size or a place: no sum of them can overflow.
    const int64_t pw = in.u32();
    const int64_t ph = in.u32();
    const int64_t offsetX = in.i32();
    const int64_t offsetY = in.i32();
    const int64_t sharpWidth = in.u32();
    const int64_t sharpHeight = in.u32();
    cut.count = in.u32();
    cut.bundle = readFingerprint(in);
    cut.outlineName = std::string(in.bytes(in.u16()));
    cut.outline = readFingerprint(in);
    cut.picture = readFingerprint(in);
    if (in.bad || pw < 1 || ph < 1 || pw > kBoardWidth || ph > kBoardHeight || cut.count < 1 ||
        cut.count > kSlotCount || sharpWidth < pw || sharpHeight < ph || sharpWidth > pw * kSharpScale + 1 ||
        sharpHeight > ph * kSharpScale + 1)
        return "il file non descrive un puzzle che il gioco possa avere";
    // The picture lies on the board, as the maker places it.
    if (offsetX < 0 || offsetY < 0 || offsetX + pw > kBoardWidth || offsetY + ph > kBoardHeight)
        return "il file mette l'immagine fuori dal tabellone";
    cut.sharpSize = QSize(int(sharpWidth), int(sharpHeight));
    cut.puzzle = std::make_shared<SharpPuzzle>();
    SharpPuzzle& puzzle = *cut.puzzle;
    puzzle.picture_ = QSize(int(pw), int(ph));
    puzzle.offset_ = QPoint(int(offsetX), int(offsetY));

    // The pieces: each one's 1x picture inside the puzzle's picture, and its
    // outline too.
    for (uint32_t i = 0; i < cut.count; ++i) {
        const int64_t left = in.i32();
        const int64_t top = in.i32();
        const int64_t width = in.i32();
        const int64_t height = in.i32();
        const uint32_t points = in.u32();
        if (in.bad || points < 3 || points > in.left() / 4 || left < 0 || top < 0 || width < 1 || height < 1 ||
            left + width > pw || top + height > ph)
            return "il file è rovinato al pezzo " + std::to_string(i + 1);
        Outline o(points);
        for (QPointF& p : o) {
            const double x = in.coordinate();
            const double y = in.coordinate();
            if (x > pw || y > ph)
                return "il contorno del pezzo " + std::to_string(i + 1) + " esce dall'immagine";
            p = QPointF(x, y);
        }
        puzzle.boxes_.push_back(QRect(int(left), int(top), int(width), int(height)));
        puzzle.outlines_.push_back(std::move(o));
    }
    if (in.left() != 0)
        return "il file è rovinato (dati dopo l'ultimo pezzo)";
    return "";
}

bool SharpReader::read()
{
    if (!isPlainFileName(key))
        return problem(key, "il nome del puzzle non è un semplice nome di file");
    const std::string cutName = sharpCutFileName(key), pictureName = sharpPictureFileName(key);
    const fs::path cutPath = findInFolder(data, cutName), picturePath = findInFolder(data, pictureName);
    std::error_code ec;
    const bool haveCut = fs::exists(cutPath, ec), havePicture = fs::exists(picturePath, ec);
    if (!haveCut && !havePicture)
        return true;   // an older or hand-made puzzle: nothing to read
    if (!haveCut)
        return problem(cutName, "il file manca, ma c'è " + picturePath.filename().string() + ": vanno insieme");
    if (!havePicture)
        return problem(pictureName, "il file manca, ma c'è " + cutPath.filename().string() + ": vanno insieme");
    const std::string cutShown = cutPath.filename().string(), pictureShown = picturePath.filename().string();

    const auto cutBytes = readFileBytes(cutPath, kMaxCompanionBytes);
    if (!cutBytes)
        return problem(cutShown, "il file non si può leggere o è troppo grande");
    auto pictureBytes = readFileBytes(picturePath, kMaxCompanionBytes);
    if (!pictureBytes)
        return problem(pictureShown, "il file non si può leggere o è troppo grande");

    Cut cut;
    if (const std::string why = decode(*cutBytes, cut); !why.empty())
        return problem(cutShown, why);
    const uint32_t count = cut.count;
    const std::string& outlineName = cut.outlineName;

    // The puzzle's own files, as the game reads them.
    const fs::path descriptionPath = findInFolder(data, key);
    const std::string bundleName = bundleFileName(key);
    const auto description = readFileBytes(descriptionPath, kMaxCompanionBytes);
    const auto bundleBytes = readFileBytes(findInFolder(data, bundleName), kMaxCompanionBytes);
    if (!description || !bundleBytes)
        return problem(cutShown, "il puzzle " + key + " non si può leggere, quindi nemmeno confrontare");
    const std::vector<std::string> lines = linesOf(fromCp1252(*description));
    const auto declared = lines.empty() ? std::nullopt : wholeNumber(leftChars(lines[0], 3));
    if (!declared || *declared != count)
        return problem(cutShown, "il file è fatto per " + piecesText(count) + ", ma " + key + " ne dichiara " +
                                     (declared ? std::to_string(*declared) : "un numero che non si legge"));
    if (!cut.bundle.matches(*bundleBytes))
        return problem(cutShown, "il file è fatto per un altro " + bundleName + ": le immagini dei pezzi sono cambiate");
    const std::string lineOutline = lines.size() > 1 ? trimBlanks(lines[1]) : std::string();
    if (!equalsNoCase(lineOutline, outlineName))
        return problem(cutShown, "il file è fatto per la sagoma maschere/" + outlineName + ", ma " + key + " nomina " +
                                     (lineOutline.empty() ? "nessuna sagoma" : "maschere/" + lineOutline));
    const auto outlineBytes =
        isPlainFileName(outlineName) ? readFileBytes(findInFolder(data / "maschere", outlineName), kMaxCompanionBytes)
                                     : std::nullopt;
    if (!outlineBytes || !cut.outline.matches(*outlineBytes))
        return problem(cutShown, "il file è fatto per un'altra sagoma maschere/" + outlineName);
    if (!cut.picture.matches(*pictureBytes))
        return problem(pictureShown, "l'immagine non è quella del file " + cutShown);

    // The pieces' 1x pictures have the sizes of their boxes, as the bundle
    // has them.
    uint64_t at = lines.size() > 2 ? wholeNumber(lines[2]).value_or(0) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QRect box = cut.puzzle->boxes_[i];
        const auto length = size_t(3 + i) < lines.size() ? wholeNumber(lines[3 + i]) : std::nullopt;
        const auto size = length && at + *length <= bundleBytes->size()
                              ? gifSize(std::string_view(*bundleBytes).substr(at, size_t(*length)))
                              : std::nullopt;
        if (!size || *size != box.size())
            return problem(cutShown, "il pezzo " + std::to_string(i + 1) + " non ha la misura della sua immagine in " +
                                         bundleName);
        at += *length;
    }

    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(pictureBytes->data(), qsizetype(pictureBytes->size())));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPEG");
    if (!reader.size().isValid())
        return problem(pictureShown, "l'immagine non si decodifica");
    if (reader.size() != cut.sharpSize)
        return problem(pictureShown, "l'immagine non ha la misura scritta nel file " + cutShown);
    std::shared_ptr<SharpPuzzle> puzzle = std::move(cut.puzzle);
    puzzle->sharp_ = reader.read();
    if (puzzle->sharp_.isNull())
        return problem(pictureShown, "l'immagine non si decodifica");
    buffer.close();
    puzzle->jpeg_ = std::move(*pictureBytes);
    // Three bytes a pixel where it lies: a quarter less memory while the
    // pieces are drawn from it, the same colours.
    puzzle->sharp_.convertTo(QImage::Format_RGB888);
    result.puzzle = std::move(puzzle);
    return true;
}

SharpRead decodeSharpCut(std::string_view bytes)
{
    SharpReader::Cut cut;
    SharpRead read;
    try {
        read.problem = SharpReader::decode(bytes, cut);
    } catch (const std::exception& e) {
        read.problem = std::string("il file non si può leggere (") + e.what() + ")";
    }
    if (read.problem.empty())
        read.puzzle = std::move(cut.puzzle);
    return read;
}

SharpRead readSharpPuzzle(const fs::path& data, const std::string& key)
{
    SharpReader reader{data, key, {}};
    try {
        reader.read();
    } catch (const std::exception& e) {
        // Whatever goes wrong here, the game goes on with its 1x pictures.
        reader.result = {nullptr, sharpCutFileName(key), std::string("il file non si può leggere (") + e.what() + ")"};
    }
    return reader.result;
}
