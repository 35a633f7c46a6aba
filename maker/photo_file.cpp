#include "maker/photo_file.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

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
// memory the game needs. 8-bit photos are decoded at the reduced size
// directly and never come near it.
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

// --- A JPEG cut short ---
//
// Qt's reader fills what is missing of a JPEG cut short with grey and reports
// success. libjpeg itself tells: it warns that the file ended early. The file
// is decoded once more for that alone, at an eighth of its size, which reads
// every coefficient and so costs little more than reading the file.

struct JpegCheck {
    jpeg_error_mgr manager;   // first: libjpeg hands back a pointer to it
    std::jmp_buf failed;
    bool endedEarly = false;
};

void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegCheck*>(info->err)->failed, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegCheck*>(info->err)->endedEarly = true;
}

// Whether a JPEG's data is whole: false when it ends early or cannot be decoded.
bool jpegWhole(const std::string& bytes)
{
    JpegCheck check;
    jpeg_decompress_struct info {};
    info.err = jpeg_std_error(&check.manager);
    check.manager.error_exit = jpegFailed;
    check.manager.emit_message = jpegMessage;
    jpeg_create_decompress(&info);
    // Nothing below owns memory of its own: libjpeg's pools go with the
    // decompressor, so the jump back loses nothing.
    if (setjmp(check.failed)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return !check.endedEarly;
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

// The photo in sRGB, converted by its colour space when it has one of its
// own (an Adobe RGB or ProPhoto profile): shown as sRGB it would look dull.
QImage inSrgb(QImage image)
{
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return image;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        break;
    default:   // indexed, grey, packed: converted in a format the conversion takes
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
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
    if (reader.format() == "jpeg") {
        const std::optional<std::string> bytes = fileBytes(device);
        if (!bytes)
            throw PhotoError(device.stopped() ? PhotoFault::Stopped : PhotoFault::Unreadable);
        if (!jpegWhole(*bytes))
            throw PhotoError(PhotoFault::Damaged);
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
    return inSrgb(std::move(image));
}
