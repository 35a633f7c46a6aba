#include "maker/photo_file.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSysInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lcms2.h>

#include "common/puzzle_format.h"
#include "common/textfile.h"

namespace fs = std::filesystem;

namespace {

// Large enough for sharp pieces also where the game draws the board larger
// than its own pixels; a camera's photo is decoded at this size at most.
const QSize kEnough(4 * kBoardWidth, 4 * kBoardHeight);

// Qt refuses to decode a picture larger than its allocation limit (128 MB by
// default), and a 16-bit photo of 6000 x 4000 pixels, which Qt cannot decode
// at a reduced size, takes 192 MB before it is scaled down. Qt 6.4 has one
// limit for the whole program, not one per reader: it is raised once, to a
// quarter of this computer's memory (at most 4 GB), which takes every photo a
// camera or a raw converter writes and still keeps a picture from taking the
// memory the game needs. JPEGs and colour PNGs of 8 bits are decoded at the
// reduced size directly and never come near it; the rest is read whole, then
// scaled down.
int allocationLimitMb()
{
    static const int limit = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
        const double quarter = pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) / 4 / (1 << 20) : 0;
        const int mb = int(std::clamp(quarter, double(QImageReader::allocationLimit()), 4096.0));
        QImageReader::setAllocationLimit(mb);
        return mb;
    }();
    return limit;
}

// The photo's file, read through a device that gives up as soon as `stop`
// is set: a decoder at work is stopped by running out of data.
class PhotoDevice : public QFile {
public:
    explicit PhotoDevice(const std::atomic<bool>* stop) : stop_(stop) {}
    bool stopped() const { return stop_ && stop_->load(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (stopped())
            return -1;
        return QFile::readData(data, maxSize);
    }

private:
    const std::atomic<bool>* stop_;
};

PhotoFault faultOfErrno(int errnum)
{
    switch (errnum) {
    case ENOENT:
    case ENOTDIR: return PhotoFault::Missing;
    case EACCES:
    case EPERM: return PhotoFault::Denied;
    case EISDIR: return PhotoFault::Folder;
    default: return PhotoFault::Unreadable;
    }
}

// Opens the file by its bytes, so that a name in any encoding opens.
std::optional<PhotoFault> openPhoto(const fs::path& path, PhotoDevice& device)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return faultOfErrno(errno);
    if (S_ISDIR(st.st_mode))
        return PhotoFault::Folder;
    if (!S_ISREG(st.st_mode))
        return PhotoFault::Unreadable;   // a pipe or a device: opening it could wait for ever
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return faultOfErrno(errno);
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return PhotoFault::Unreadable;
    }
    return std::nullopt;
}

// A file no reader takes: a picture in a format not known here, or no
// picture at all, by what its first bytes say.
PhotoFault unknownFormat(PhotoDevice& device)
{
    if (!device.seek(0))
        return PhotoFault::Unreadable;
    return QMimeDatabase().mimeTypeForData(&device).name().startsWith("image/") ? PhotoFault::Unsupported
                                                                                 : PhotoFault::NotAPicture;
}

// --- What the file says beside its picture ---

// A JPEG's segments walked from its start: whether they run to the end-of-
// image marker, and the colour profile its APP2 segments carry. Qt's reader
// fills what is missing of a JPEG cut short with grey and reports success;
// the walk tells, reading no more than the markers and the bytes between
// them, at a fraction of the cost of decoding.
struct JpegWalk {
    bool whole = false;
    std::string profile;
};

JpegWalk walkJpeg(std::string_view b)
{
    JpegWalk walk;
    if (b.size() < 2 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8)
        return walk;
    std::map<int, std::string> profileParts;
    int profileCount = 0;
    const size_t n = b.size();
    size_t at = 2;
    for (;;) {
        // The next marker: stray bytes before it and fill bytes skipped, as
        // decoders skip them.
        while (at < n && uint8_t(b[at]) != 0xFF)
            ++at;
        while (at < n && uint8_t(b[at]) == 0xFF)
            ++at;
        if (at >= n)
            break;   // cut short
        const uint8_t marker = uint8_t(b[at++]);
        if (marker == 0xD9) {
            walk.whole = true;
            break;
        }
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;   // markers without a length
        if (at + 2 > n)
            break;
        const size_t length = size_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]);
        if (length < 2 || at + length > n)
            break;
        const std::string_view segment = b.substr(at + 2, length - 2);
        if (marker == 0xE2 && segment.size() > 14 && segment.substr(0, 12) == std::string_view("ICC_PROFILE\0", 12)) {
            profileCount = uint8_t(segment[13]);
            profileParts[uint8_t(segment[12])] = segment.substr(14);
        }
        at += length;
        if (marker == 0xDA)   // a scan: its coded data runs to the next marker
            while (at + 1 < n && !(uint8_t(b[at]) == 0xFF && uint8_t(b[at + 1]) != 0x00 &&
                                   (uint8_t(b[at + 1]) < 0xD0 || uint8_t(b[at + 1]) > 0xD7)))
                ++at;
    }
    // The profile's parts, numbered from 1, all there.
    for (int part = 1; part <= profileCount && int(profileParts.size()) == profileCount; ++part) {
        const auto found = profileParts.find(part);
        if (found == profileParts.end()) {
            walk.profile.clear();
            break;
        }
        walk.profile += found->second;
    }
    return walk;
}

// A PNG's colour profile (its iCCP chunk, which comes before the picture
// data); "" when it has none.
std::string pngProfile(int fd)
{
    unsigned char head[8];
    for (off_t at = 8;;) {
        if (::pread(fd, head, 8, at) != 8)
            return "";
        const uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        const std::string_view type(reinterpret_cast<const char*>(head) + 4, 4);
        if (type == "IDAT" || type == "IEND" || length > (64u << 20))
            return "";
        if (type == "iCCP") {
            std::string data(length, '\0');
            if (::pread(fd, data.data(), length, at + 8) != ssize_t(length))
                return "";
            const size_t name = data.find('\0');
            if (name == std::string::npos || name + 2 > data.size())
                return "";
            // A zlib stream; Qt's inflater wants a size first, and takes a
            // small one as a hint.
            const QByteArray packed = QByteArray("\0\0\x10\0", 4) +
                                      QByteArray(data.data() + name + 2, qsizetype(data.size() - name - 2));
            const QByteArray profile = qUncompress(packed);
            return std::string(profile.constData(), size_t(profile.size()));
        }
        at += 12 + off_t(length);
    }
}

// The file's bytes, read beside the device's own reading; nothing when the
// read fails or is stopped.
std::optional<std::string> fileBytes(PhotoDevice& device)
{
    std::string bytes;
    char chunk[1 << 16];
    for (off_t at = 0;;) {
        if (device.stopped())
            return std::nullopt;
        const ssize_t n = ::pread(device.handle(), chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(chunk, size_t(n));
        at += n;
    }
}

// The photo in a format a colour conversion takes: 32 bits, or 64 for a
// 16-bit photo, with its alpha when it has one.
QImage convertible(QImage image)
{
    const bool alpha = image.hasAlphaChannel();
    if (image.depth() == 64)
        return image.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    return image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// The photo converted to sRGB by a profile Qt cannot read (one of lookup
// tables rather than a matrix and curves), with lcms2. Unchanged when lcms2
// cannot use it either, or it is not a profile of RGB colours.
QImage convertedByLcms(QImage image, const std::string& profile)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    if (!from)
        return image;
    if (cmsGetColorSpace(from) == cmsSigRgbData) {
        image = convertible(std::move(image));
        const bool deep = image.depth() == 64;
        const cmsUInt32Number layout = deep ? TYPE_RGBA_16
                                            : QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TYPE_BGRA_8 : TYPE_ARGB_8;
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform = cmsCreateTransform(from, layout, srgb, layout, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
        if (transform) {
            for (int y = 0; y < image.height(); ++y) {
                uchar* line = image.scanLine(y);
                cmsDoTransform(transform, line, line, cmsUInt32Number(image.width()));
            }
            cmsDeleteTransform(transform);
            image.setColorSpace(QColorSpace::SRgb);
        }
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(from);
    return image;
}

// The photo in sRGB, converted by its embedded profile when it has one of
// its own (Adobe RGB, ProPhoto...): shown as sRGB it would look dull. Qt
// converts by the profiles it reads (matrix and curves, ICC 2 and 4); those
// it cannot read go to lcms2.
QImage inSrgb(QImage image, const std::string& profile)
{
    const QColorSpace space = image.colorSpace();
    if (!space.isValid())
        return profile.empty() ? image : convertedByLcms(std::move(image), profile);
    if (space == QColorSpace(QColorSpace::SRgb))
        return image;
    image = convertible(std::move(image));
    image.convertToColorSpace(QColorSpace::SRgb);
    return image;
}

int bytesPerPixel(QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return depth > 0 ? (depth + 7) / 8 : 4;
}

} // namespace

std::string photoFaultText(PhotoFault fault)
{
    switch (fault) {
    case PhotoFault::Missing: return "il file non esiste";
    case PhotoFault::Folder: return "è una cartella, non una foto";
    case PhotoFault::Denied: return "permesso negato";
    case PhotoFault::Unreadable: return "il file non si può leggere";
    case PhotoFault::NotAPicture: return "non è una foto";
    case PhotoFault::Unsupported: return "formato non supportato";
    case PhotoFault::Damaged: return "il file è danneggiato";
    case PhotoFault::TooLarge: return "la foto è troppo grande per la memoria di questo computer";
    case PhotoFault::Stopped: return "lettura interrotta";
    }
    return "il file non si può leggere";
}

std::string readableFileName(const fs::path& path)
{
    const std::string bytes = path.filename().string();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString name = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return utf8.hasError() ? fromCp1252(bytes) : name.toStdString();
}

std::optional<PhotoFault> photoFileFault(const fs::path& path)
{
    PhotoDevice device(nullptr);
    if (const auto fault = openPhoto(path, device))
        return fault;
    QImageReader reader(&device);
    if (!reader.canRead())
        return unknownFormat(device);
    return std::nullopt;
}

QImage readPhoto(const fs::path& path, const std::atomic<bool>* stop)
{
    PhotoDevice device(stop);
    if (const auto fault = openPhoto(path, device))
        throw PhotoError(*fault);
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        throw PhotoError(device.stopped() ? PhotoFault::Stopped : unknownFormat(device));
    // What Qt's reader does not tell: a JPEG cut short, and a profile it cannot read.
    std::string profile;
    if (reader.format() == "jpeg") {
        const std::optional<std::string> bytes = fileBytes(device);
        if (!bytes)
            throw PhotoError(device.stopped() ? PhotoFault::Stopped : PhotoFault::Unreadable);
        JpegWalk walk = walkJpeg(*bytes);
        if (!walk.whole)
            throw PhotoError(PhotoFault::Damaged);
        profile = std::move(walk.profile);
    } else if (reader.format() == "png") {
        profile = pngProfile(device.handle());
    }
    // A camera's photo can be far larger than the board: decoded at a reduced
    // size (still well above the board's), which is quicker and takes less
    // memory.
    const QSize stored = reader.size();
    if (stored.isValid() && (stored.width() > kEnough.width() || stored.height() > kEnough.height()))
        reader.setScaledSize(stored.scaled(kEnough, Qt::KeepAspectRatio));
    const int limitMb = allocationLimitMb();
    QImage image = reader.read();
    if (device.stopped())
        throw PhotoError(PhotoFault::Stopped);
    if (image.isNull()) {
        if (reader.error() == QImageReader::DeviceError)
            throw PhotoError(PhotoFault::Unreadable);
        const double wholeMb = double(stored.width()) * stored.height() * bytesPerPixel(reader.imageFormat()) / (1 << 20);
        throw PhotoError(stored.isValid() && wholeMb > limitMb ? PhotoFault::TooLarge : PhotoFault::Damaged);
    }
    return inSrgb(std::move(image), profile);
}
