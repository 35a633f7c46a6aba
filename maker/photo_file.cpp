#include "maker/photo_file.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSysInfo>
#include <QStringDecoder>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>

#include "common/puzzle_format.h"
#include "common/textfile.h"
#include "maker/photo_types.h"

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
    int components = 0;   // of its frame: 4 for CMYK (or YCCK)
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
        // A frame header (SOF0 to SOF15 but for DHT, JPG and DAC): its
        // count of components follows precision, height and width.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && segment.size() > 5)
            walk.components = uint8_t(segment[5]);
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

// Whether a picture of this many pixels, of this many bytes each, stays
// within the memory a photo may take.
bool fitsMemory(double width, double height, int bytes)
{
    return width * height * bytes / (1 << 20) <= allocationLimitMb();
}

// The photo no larger than the maker ever needs.
QImage reduced(QImage image)
{
    if (image.width() > kEnough.width() || image.height() > kEnough.height())
        return image.scaled(kEnough, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The first bytes of the file, for a look at what it is.
std::string headOf(PhotoDevice& device, size_t length)
{
    std::string head(length, '\0');
    const ssize_t n = ::pread(device.handle(), head.data(), length, 0);
    head.resize(n > 0 ? size_t(n) : 0);
    return head;
}

// --- HEIF and AVIF: the photos of phones, through libheif ---

// libheif loads its decoders once for the whole program, and is never let go.
void heifReady()
{
    static const bool ready = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)ready;
}

// Whether the file is a HEIF (HEIC, AVIF...) by its first bytes.
bool isHeif(const std::string& head)
{
    heifReady();
    return head.size() >= 12 &&
           heif_check_filetype(reinterpret_cast<const uint8_t*>(head.data()), int(head.size())) != heif_filetype_no;
}

PhotoFault faultOfHeif(const heif_error& error)
{
    switch (error.code) {
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
    case heif_error_Plugin_loading_error: return PhotoFault::Unsupported;
    case heif_error_Memory_allocation_error: return PhotoFault::TooLarge;
    default: return PhotoFault::Damaged;
    }
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextFree>;
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleFree>;

// The photo's image in the file: its primary one.
HeifHandle primaryImage(heif_context* context)
{
    heif_image_handle* handle = nullptr;
    if (const heif_error e = heif_context_get_primary_image_handle(context, &handle); e.code != heif_error_Ok)
        throw PhotoError(faultOfHeif(e));
    return HeifHandle(handle);
}

// The fault of a HEIF file found by reading its boxes (not its pictures),
// or nothing when it can be decoded here.
std::optional<PhotoFault> heifFault(const fs::path& path, const std::string& head)
{
    const char* mime = heif_get_file_mime_type(reinterpret_cast<const uint8_t*>(head.data()), int(head.size()));
    const heif_compression_format compression =
        std::string_view(mime ? mime : "") == "image/avif" ? heif_compression_AV1 : heif_compression_HEVC;
    if (!heif_have_decoder_for_format(compression))
        return PhotoFault::Unsupported;
    HeifContext context(heif_context_alloc());
    if (const heif_error e = heif_context_read_from_file(context.get(), path.c_str(), nullptr); e.code != heif_error_Ok)
        return faultOfHeif(e);
    try {
        primaryImage(context.get());
    } catch (const PhotoError& e) {
        return e.fault();
    }
    return std::nullopt;
}

// The colour space an nclx box describes (the code points of ITU-T H.273);
// an invalid one for sRGB, which needs no conversion.
QColorSpace nclxSpace(const heif_color_profile_nclx& nclx)
{
    const int primaries = nclx.color_primaries, transfer = nclx.transfer_characteristics;
    // BT.709 and sRGB share their primaries; 2 is "unspecified".
    const bool srgbPrimaries = primaries == 1 || primaries == 2;
    // sRGB's curve, and the video curves a display shows as it (BT.709, BT.601, BT.2020).
    const bool srgbCurve = transfer == 1 || transfer == 2 || transfer == 6 || transfer == 13 || transfer == 14 ||
                           transfer == 15;
    if (srgbPrimaries && srgbCurve)
        return {};
    QColorSpace::TransferFunction curve = QColorSpace::TransferFunction::SRgb;
    float gamma = 0;
    if (transfer == 8) {
        curve = QColorSpace::TransferFunction::Linear;
    } else if (transfer == 4 || transfer == 5) {
        curve = QColorSpace::TransferFunction::Gamma;
        gamma = transfer == 4 ? 2.2f : 2.8f;
    }
    if (srgbPrimaries)
        return QColorSpace(QColorSpace::Primaries::SRgb, curve, gamma);
    return QColorSpace(QPointF(nclx.color_primary_white_x, nclx.color_primary_white_y),
                       QPointF(nclx.color_primary_red_x, nclx.color_primary_red_y),
                       QPointF(nclx.color_primary_green_x, nclx.color_primary_green_y),
                       QPointF(nclx.color_primary_blue_x, nclx.color_primary_blue_y), curve, gamma);
}

// A HEIF or AVIF photo decoded by libheif: turned and mirrored as its irot
// and imir boxes say (libheif does it; an Exif orientation in the file
// repeats them and is not applied again), in 8 bits a channel, with the
// colour space of its ICC profile or nclx box. Returns the profile's bytes
// in `profile` for a conversion Qt cannot do.
QImage readHeif(PhotoDevice& device, std::string& profile)
{
    heifReady();
    const std::optional<std::string> bytes = fileBytes(device);
    if (!bytes)
        throw PhotoError(device.stopped() ? PhotoFault::Stopped : PhotoFault::Unreadable);
    HeifContext context(heif_context_alloc());
    if (const heif_error e = heif_context_read_from_memory_without_copy(context.get(), bytes->data(), bytes->size(), nullptr);
        e.code != heif_error_Ok)
        throw PhotoError(faultOfHeif(e));
    const HeifHandle handle = primaryImage(context.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    if (!fitsMemory(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()), 4))
        throw PhotoError(PhotoFault::TooLarge);

    const std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(heif_decoding_options_alloc(),
                                                                                           heif_decoding_options_free);
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error e = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                           alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, HeifImageFree> image(decoded);
    if (device.stopped())
        throw PhotoError(PhotoFault::Stopped);
    if (e.code != heif_error_Ok)
        throw PhotoError(faultOfHeif(e));
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width < 1 || height < 1)
        throw PhotoError(PhotoFault::Damaged);
    const QImage::Format format = !alpha ? QImage::Format_RGB888
                                  : heif_image_handle_is_premultiplied_alpha(handle.get()) ? QImage::Format_RGBA8888_Premultiplied
                                                                                          : QImage::Format_RGBA8888;
    QImage photo(width, height, format);
    if (photo.isNull())
        throw PhotoError(PhotoFault::TooLarge);
    const size_t row = size_t(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::copy_n(plane + size_t(y) * size_t(stride), row, photo.scanLine(y));

    switch (heif_image_handle_get_color_profile_type(handle.get())) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        profile.resize(heif_image_handle_get_raw_color_profile_size(handle.get()));
        if (heif_image_handle_get_raw_color_profile(handle.get(), profile.data()).code != heif_error_Ok)
            profile.clear();
        photo.setColorSpace(QColorSpace::fromIccProfile(QByteArray::fromRawData(profile.data(), qsizetype(profile.size()))));
        break;
    }
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code == heif_error_Ok && nclx) {
            photo.setColorSpace(nclxSpace(*nclx));
            heif_nclx_color_profile_free(nclx);
        }
        break;
    }
    default: break;
    }
    return reduced(std::move(photo));
}

// --- TGA: a format without a signature ---

// A TGA's header (18 bytes, little-endian), and whether it is one of the
// true-colour pictures Qt's reader decodes (16, 24 or 32 bits a pixel,
// without a colour map), stored plain or run-length encoded.
struct TgaHeader {
    int idLength = 0, mapType = 0, type = 0, mapLength = 0, mapDepth = 0, width = 0, height = 0, depth = 0, descriptor = 0;

    bool trueColour() const
    {
        return mapType == 0 && (type == 2 || type == 10) && (depth == 16 || depth == 24 || depth == 32) && width > 0 &&
               height > 0 && (descriptor & 0xC0) == 0;
    }
    // A TGA of a kind Qt's reader does not decode: grey, or with a colour map.
    bool otherKind() const
    {
        return (mapType == 0 || mapType == 1) && (type == 1 || type == 3 || type == 9 || type == 11) && width > 0 &&
               height > 0 && (depth == 8 || depth == 16) && (descriptor & 0xC0) == 0;
    }
    size_t pixelBytes() const { return size_t(depth + 7) / 8; }
    size_t dataStart() const { return 18 + size_t(idLength) + size_t(mapLength) * size_t((mapDepth + 7) / 8); }
};

TgaHeader tgaHeader(std::string_view b)
{
    TgaHeader h;
    if (b.size() < 18)
        return h;
    auto u8 = [&](size_t at) { return int(uint8_t(b[at])); };
    auto u16 = [&](size_t at) { return u8(at) | u8(at + 1) << 8; };
    h.idLength = u8(0);
    h.mapType = u8(1);
    h.type = u8(2);
    h.mapLength = u16(5);
    h.mapDepth = u8(7);
    h.width = u16(12);
    h.height = u16(14);
    h.depth = u8(16);
    h.descriptor = u8(17);
    return h;
}

// A true-colour TGA as Qt's reader takes it: its pixels stored plain, and the
// footer of a TGA 2.0 file, without which Qt refuses the picture. Nothing
// when the data is cut short.
std::optional<std::string> plainTga(std::string_view file, const TgaHeader& h)
{
    const size_t pixel = h.pixelBytes(), size = size_t(h.width) * size_t(h.height) * pixel;
    size_t at = h.dataStart();
    if (at > file.size())
        return std::nullopt;
    std::string out(file.substr(0, 18));
    out[0] = 0;   // no image identifier
    out[2] = 2;   // stored plain
    if (h.type == 2) {
        if (file.size() - at < size)
            return std::nullopt;
        out += file.substr(at, size);
    } else {
        out.reserve(18 + size + 26);
        while (out.size() - 18 < size) {
            if (at >= file.size())
                return std::nullopt;
            const int packet = uint8_t(file[at++]);
            const size_t count = size_t(packet & 0x7F) + 1;
            const size_t bytes = packet & 0x80 ? pixel : count * pixel;
            if (file.size() - at < bytes)
                return std::nullopt;
            if (packet & 0x80)
                for (size_t k = 0; k < count; ++k)
                    out += file.substr(at, pixel);
            else
                out += file.substr(at, bytes);
            at += bytes;
        }
        out.resize(18 + size);   // a run may not cross a line, but some writers let it cross the last
    }
    return out + std::string(8, '\0') + "TRUEVISION-XFILE." + '\0';
}

QImage readTga(PhotoDevice& device, const TgaHeader& header)
{
    if (!fitsMemory(header.width, header.height, 4))
        throw PhotoError(PhotoFault::TooLarge);
    const std::optional<std::string> bytes = fileBytes(device);
    if (!bytes)
        throw PhotoError(device.stopped() ? PhotoFault::Stopped : PhotoFault::Unreadable);
    const std::optional<std::string> plain = plainTga(*bytes, header);
    if (!plain)
        throw PhotoError(PhotoFault::Damaged);
    QByteArray data = QByteArray::fromRawData(plain->data(), qsizetype(plain->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "tga");
    QImage image = reader.read();
    if (image.isNull())
        throw PhotoError(PhotoFault::Damaged);
    return reduced(std::move(image));
}

// --- CMYK JPEGs: printing's photos ---

// libjpeg's way out of a failed decode.
struct JpegFailure {
    jpeg_error_mgr manager;   // first: libjpeg hands back a pointer to it
    std::jmp_buf back;
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->back, 1);
}

// A CMYK JPEG's inks, decoded by libjpeg (Qt's reader would turn them into
// RGB by a plain formula), at a reduced size when it is far larger than the
// maker needs, and converted to sRGB by its CMYK profile with lcms2. Nothing
// when libjpeg or lcms2 cannot do it.
std::optional<QImage> cmykJpeg(const std::string& bytes, const std::string& profile)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    if (!from)
        return std::nullopt;
    if (cmsGetColorSpace(from) != cmsSigCmykData) {
        cmsCloseProfile(from);
        return std::nullopt;
    }
    // All that lives across the jump back from a failure is made before it.
    std::optional<QImage> result;
    QImage image;
    std::vector<JSAMPLE> line;
    cmsHTRANSFORM volatile transform = nullptr;
    volatile bool tooLarge = false;
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    if (setjmp(failure.back) == 0) {
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_CMYK;
        // Decoded at 1/2, 1/4 or 1/8 while that still leaves the size the maker needs.
        info.scale_num = 1;
        info.scale_denom = 1;
        while (info.scale_denom < 8 && info.image_width / (info.scale_denom * 2) >= unsigned(kEnough.width()) &&
               info.image_height / (info.scale_denom * 2) >= unsigned(kEnough.height()))
            info.scale_denom *= 2;
        jpeg_calc_output_dimensions(&info);
        tooLarge = !fitsMemory(info.output_width, info.output_height, 4);
    }
    if (!tooLarge && setjmp(failure.back) == 0) {
        // Photoshop, which writes most CMYK JPEGs, stores the inks inverted
        // and says so in its Adobe segment.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        transform = cmsCreateTransform(from, info.saw_Adobe_marker ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb,
                                       QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TYPE_BGRA_8 : TYPE_ARGB_8,
                                       INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(srgb);
        image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
        if (transform && !image.isNull()) {
            image.fill(0xFF000000u);   // the transform leaves the fourth byte as it is
            jpeg_start_decompress(&info);
            line.resize(size_t(info.output_width) * 4);
            JSAMPROW row = line.data();
            while (info.output_scanline < info.output_height) {
                const int y = int(info.output_scanline);
                jpeg_read_scanlines(&info, &row, 1);
                cmsDoTransform(transform, line.data(), image.scanLine(y), info.output_width);
            }
            jpeg_finish_decompress(&info);
            image.setColorSpace(QColorSpace::SRgb);
            result = image;
        }
    }
    if (transform)
        cmsDeleteTransform(transform);
    jpeg_destroy_decompress(&info);
    cmsCloseProfile(from);
    if (tooLarge)
        throw PhotoError(PhotoFault::TooLarge);
    return result;
}

// The photo turned and mirrored as its orientation tag says, as Qt's reader
// does it.
QImage oriented(QImage image, QImageIOHandler::Transformations how)
{
    if (how & (QImageIOHandler::TransformationMirror | QImageIOHandler::TransformationFlip))
        image = image.mirrored(how & QImageIOHandler::TransformationMirror, how & QImageIOHandler::TransformationFlip);
    if (how & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// --- Which reader a file goes to ---

// How a photo file is read.
struct Recognised {
    enum Route { Qt, Tga, Heif } route = Qt;
    TgaHeader tga;
};

// What the file is, by its content: a HEIF (libheif), a type of the list that
// Qt's readers know by its signature, or a TGA, which has none. `reader` is
// set on the device for the Qt route. Throws PhotoError when the file is
// none of the photo types, or a kind of them not decoded here.
Recognised recognise(PhotoDevice& device, QImageReader& reader)
{
    const std::string head = headOf(device, 64);
    if (isHeif(head))
        return {Recognised::Heif, {}};
    // Qt's readers first: a TGA's header can look like the start of a Windows
    // cursor, and Qt then takes it for one, but no photo type of the list
    // looks like a TGA.
    if (reader.canRead()) {
        const PhotoType* type = photoTypeOfQtFormat(reader.format().toStdString());
        if (type && std::string_view(type->qtFormat) != "tga")
            return {Recognised::Qt, {}};
    }
    if (device.stopped())
        throw PhotoError(PhotoFault::Stopped);
    const TgaHeader tga = tgaHeader(head);
    if (tga.trueColour())
        return {Recognised::Tga, tga};
    if (tga.otherKind())
        throw PhotoError(PhotoFault::Unsupported);
    throw PhotoError(unknownFormat(device));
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
    try {
        if (recognise(device, reader).route == Recognised::Heif)
            return heifFault(path, headOf(device, 64));
    } catch (const PhotoError& e) {
        return e.fault();
    }
    return std::nullopt;
}

QImage readPhoto(const fs::path& path, const std::atomic<bool>* stop)
{
    PhotoDevice device(stop);
    if (const auto fault = openPhoto(path, device))
        throw PhotoError(*fault);
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const Recognised what = recognise(device, reader);
    std::string profile;
    if (what.route == Recognised::Heif) {
        QImage photo = readHeif(device, profile);
        return inSrgb(std::move(photo), profile);
    }
    if (what.route == Recognised::Tga)
        return readTga(device, what.tga);
    // What Qt's reader does not tell: a JPEG cut short, and a profile it
    // cannot read; nor can it follow a CMYK JPEG's profile.
    if (reader.format() == "jpeg") {
        const std::optional<std::string> bytes = fileBytes(device);
        if (!bytes)
            throw PhotoError(device.stopped() ? PhotoFault::Stopped : PhotoFault::Unreadable);
        JpegWalk walk = walkJpeg(*bytes);
        if (!walk.whole)
            throw PhotoError(PhotoFault::Damaged);
        if (walk.components == 4 && !walk.profile.empty())
            if (std::optional<QImage> inks = cmykJpeg(*bytes, walk.profile))
                return reduced(oriented(std::move(*inks), reader.transformation()));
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
