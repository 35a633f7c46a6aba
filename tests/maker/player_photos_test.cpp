// Photos of every kind a player has, each made in the test itself and given to
// the maker library as puzzle-maker gives it: each ends in a puzzle that
// reassembles exactly with pieces a player can grab, or in a refusal in
// Italian with nothing written.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <lcms2.h>
#include <libheif/heif.h>
#include <zlib.h>

#include "fixtures.h"
#include "made_files.h"
#include "maker_process.h"
#include "common/textfile.h"
#include "maker/maker.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// A red of sRGB, the truth a wide-gamut photo of it must come back to.
const QColor kRed(208, 32, 64);

QImage red(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(kRed);
    img.setColorSpace(QColorSpace::SRgb);
    return img;
}

// Written by the bytes of its name, which need not be UTF-8.
void save(const QImage& img, const fs::path& path, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(img))
        throw std::runtime_error("cannot encode " + path.string());
    writeBytes(path, bytes.toStdString());
}

// A PNG chunk: its length, type, data and check sum.
std::string pngChunk(const char* type, const std::string& data)
{
    std::string out(4, '\0');
    const uint32_t length = uint32_t(data.size());
    for (int k = 0; k < 4; ++k)
        out[size_t(k)] = char(length >> (24 - 8 * k));
    out += std::string(type, 4) + data;
    const uint32_t crc = uint32_t(crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4),
                                        reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    for (int k = 0; k < 4; ++k)
        out += char(crc >> (24 - 8 * k));
    return out;
}

// A PNG written row by row through zlib: a picture far larger than memory
// would hold at once, `rows` of which carry data (the rest is cut off when
// rows < height).
void writeLargePng(const fs::path& path, int width, int height, int depth, int colourType, int rows)
{
    std::string header(13, '\0');
    for (int k = 0; k < 4; ++k) {
        header[size_t(k)] = char(uint32_t(width) >> (24 - 8 * k));
        header[size_t(4 + k)] = char(uint32_t(height) >> (24 - 8 * k));
    }
    header[8] = char(depth);
    header[9] = char(colourType);
    const int channels = colourType == 2 ? 3 : 1;
    std::string row(1 + size_t(width) * channels * depth / 8, '\0');
    for (size_t k = 1; k < row.size(); ++k)
        row[k] = char(k * 7 % 251);

    z_stream z{};
    deflateInit(&z, 1);
    std::string compressed;
    std::vector<unsigned char> out(1 << 16);
    for (int y = 0; y <= rows; ++y) {
        const bool last = y == rows;
        z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    writeBytes(path, "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + pngChunk("IDAT", compressed) + pngChunk("IEND", ""));
}

// An Adobe RGB profile made of lookup tables only, which Qt cannot read:
// Adobe RGB to Lab and back, sampled on a 17-point grid.
std::string lutProfile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE adobe = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    struct Ways {
        cmsHTRANSFORM toLab, fromLab;
    } ways{cmsCreateTransform(adobe, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0),
           cmsCreateTransform(lab, TYPE_Lab_16, adobe, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0)};
    auto table = [](cmsHTRANSFORM way) {
        cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
        cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
        cmsStageSampleCLut16bit(
            grid,
            [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) {
                cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), in, out, 1);
                return 1;
            },
            way, 0);
        cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, grid);
        return pipeline;
    };
    cmsHPROFILE lut = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(lut, 2.1);
    cmsSetDeviceClass(lut, cmsSigDisplayClass);
    cmsSetColorSpace(lut, cmsSigRgbData);
    cmsSetPCS(lut, cmsSigLabData);
    cmsPipeline* toLab = table(ways.toLab);
    cmsPipeline* fromLab = table(ways.fromLab);
    cmsWriteTag(lut, cmsSigAToB0Tag, toLab);
    cmsWriteTag(lut, cmsSigBToA0Tag, fromLab);
    cmsWriteTag(lut, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(lut, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(lut, bytes.data(), &size);
    cmsPipelineFree(toLab);
    cmsPipelineFree(fromLab);
    cmsCloseProfile(lut);
    cmsDeleteTransform(ways.toLab);
    cmsDeleteTransform(ways.fromLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(adobe);
    cmsFreeToneCurve(gamma);
    return bytes;
}

// sRGB red stored as Adobe RGB, the profile of lookup tables embedded by
// hand (Qt would write none for it): in a JPEG's APP2 segment, or a PNG's
// iCCP chunk.
std::function<fs::path(const fs::path&, QImage&)> lutProfiled(const char* format)
{
    return [format](const fs::path& folder, QImage& truth) {
        truth = red({400, 300});
        QImage stored = truth.convertedToColorSpace(QColorSpace::AdobeRgb);
        stored.setColorSpace(QColorSpace());
        const fs::path plain = folder / (std::string("senza profilo.") + format);
        save(stored, plain, format);
        const std::string bytes = readBytes(plain), profile = lutProfile();
        const fs::path path = folder / (std::string("rossa.") + format);
        if (std::string(format) == "jpeg") {
            const size_t length = 2 + 14 + profile.size();
            EXPECT_LT(length, 65536u);
            const std::string segment = std::string("\xff\xe2") + char(length >> 8) + char(length & 0xff) +
                                        std::string("ICC_PROFILE\0\x01\x01", 14) + profile;
            writeBytes(path, bytes.substr(0, 2) + segment + bytes.substr(2));
        } else {
            std::string packed(compressBound(uLong(profile.size())), '\0');
            uLongf packedSize = uLongf(packed.size());
            compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                      reinterpret_cast<const Bytef*>(profile.data()), uLong(profile.size()), 9);
            const std::string chunk = pngChunk("iCCP", std::string("tabelle\0\0", 9) + packed.substr(0, packedSize));
            writeBytes(path, bytes.substr(0, 33) + chunk + bytes.substr(33));   // after the signature and IHDR
        }
        return path;
    };
}

// A photo whose four quarters differ (red, green, blue, yellow, each with a
// soft gradient): turned or mirrored, it is another picture.
QImage quarters(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    const QColor corner[2][2] = {{QColor(200, 40, 40), QColor(40, 170, 60)}, {QColor(40, 60, 200), QColor(230, 210, 40)}};
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QColor c = corner[2 * y / size.height()][2 * x / size.width()];
            const int shade = 30 * x / size.width();
            img.setPixel(x, y, qRgb(std::min(255, c.red() + shade), std::min(255, c.green() + shade), c.blue()));
        }
    return img;
}

// A tool of a photo library (heif-enc, avifenc, jpgicc) run on files of the
// test; it must succeed.
void runTool(const std::string& tool, const std::vector<std::string>& args)
{
    Running running = startMaker("/usr/bin/" + tool, args);
    const auto [status, output] = finish(running);
    if (status != 0)
        throw std::runtime_error(tool + " failed (" + std::to_string(status) + "): " + output);
}

// An Exif payload (a TIFF header and one directory) that holds only an orientation.
std::string exifOrientation(int orientation)
{
    std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
    tiff += char(orientation);
    tiff += std::string(7, '\0');
    return tiff;
}

// A HEIC made by libheif's own encoder, its picture stored turned a quarter
// to the left and an irot box telling a reader to turn it back (as a phone
// held upright writes it), with the same in its Exif orientation, as phones
// write both: the one turn must be made once.
std::function<fs::path(const fs::path&, QImage&)> heicTurned()
{
    return [](const fs::path& folder, QImage& truth) {
        truth = quarters({400, 300});
        const QImage stored = truth.transformed(QTransform().rotate(-90)).convertToFormat(QImage::Format_RGB888);
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        EXPECT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image* image = nullptr;
        heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, stored.width(), stored.height(), 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < stored.height(); ++y)
            std::copy_n(stored.constScanLine(y), stored.width() * 3, plane + y * stride);
        heif_encoding_options* options = heif_encoding_options_alloc();
        options->image_orientation = heif_orientation_rotate_90_cw;
        heif_image_handle* handle = nullptr;
        EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, &handle).code, heif_error_Ok);
        const std::string exif = exifOrientation(heif_orientation_rotate_90_cw);
        EXPECT_EQ(heif_context_add_exif_metadata(context, handle, exif.data(), int(exif.size())).code, heif_error_Ok);
        const fs::path path = folder / "telefono.heic";
        EXPECT_EQ(heif_context_write_to_file(context, path.c_str()).code, heif_error_Ok);
        heif_image_handle_release(handle);
        heif_encoding_options_free(options);
        heif_image_release(image);
        heif_encoder_release(encoder);
        heif_context_free(context);
        return path;
    };
}

// A photo made by heif-enc or avifenc from a PNG of the test, with the tool's
// options.
std::function<fs::path(const fs::path&, QImage&)> phonePhoto(const char* tool, const char* name,
                                                              std::vector<std::string> options, QImage stored = {},
                                                              QImage shown = {})
{
    return [=](const fs::path& folder, QImage& truth) {
        truth = shown.isNull() ? quarters({400, 300}) : shown;
        const fs::path png = folder / "sorgente.png", path = folder / name;
        save(stored.isNull() ? truth : stored, png, "PNG");
        std::vector<std::string> args = options;
        for (std::string& a : args)
            if (a.rfind("@", 0) == 0)
                a = (folder / a.substr(1)).string();   // a file of the test's folder
        args.push_back(png.string());
        if (std::string(tool) == "heif-enc")
            args.push_back("-o");
        args.push_back(path.string());
        runTool(tool, args);
        return path;
    };
}

// An AVIF whose picture is stored turned a quarter to the right, with irot
// (and the same in its Exif orientation) telling to turn it back.
std::function<fs::path(const fs::path&, QImage&)> avifTurned()
{
    const QImage upright = quarters({400, 300});
    return [upright](const fs::path& folder, QImage& truth) {
        writeBytes(folder / "exif.bin", exifOrientation(8));   // turn 90 degrees to the left to show
        return phonePhoto("avifenc", "telefono.avif", {"-s", "8", "--min", "0", "--max", "10", "--irot", "1", "--exif", "@exif.bin"},
                          upright.transformed(QTransform().rotate(90)), upright)(folder, truth);
    };
}

// sRGB red stored in Display P3, as phones store it: said by an nclx box
// (avifenc), or by the ICC profile the PNG carries, which heif-enc embeds
// (its nclx options write no box in this version).
std::function<fs::path(const fs::path&, QImage&)> displayP3(const char* tool, const char* name)
{
    QImage shown = red({400, 300});
    QImage stored = shown.convertedToColorSpace(QColorSpace::DisplayP3);
    const bool heifEnc = std::string(tool) == "heif-enc";
    if (!heifEnc)
        stored.setColorSpace(QColorSpace());
    std::vector<std::string> options = heifEnc ? std::vector<std::string>{"-q", "95"}
                                               : std::vector<std::string>{"-s", "8", "--min", "0", "--max", "10",
                                                                          "--cicp", "12/13/6"};
    return phonePhoto(tool, name, options, stored, shown);
}

// A CMYK JPEG as printing writes it: an sRGB photo separated into inks by
// jpgicc (Little CMS's own tool) with a CMYK profile, which it embeds. The
// truth is the inks brought back to sRGB by jpgicc from that profile, the
// conversion a colour-managed viewer makes.
std::function<fs::path(const fs::path&, QImage&)> cmykJpeg()
{
    return [](const fs::path& folder, QImage& truth) {
        QImage colours(480, 320, QImage::Format_RGB32);
        QPainter painter(&colours);
        // The red a player saw come out as (132, 22, 9), a skin tone, a sky, a leaf, greys.
        const QColor patches[] = {QColor(216, 80, 38), QColor(230, 190, 160), QColor(90, 150, 220),
                                  QColor(60, 140, 50), QColor(240, 240, 240), QColor(70, 70, 70)};
        for (int k = 0; k < 6; ++k)
            painter.fillRect(k % 3 * 160, k / 3 * 160, 160, 160, patches[k]);
        painter.end();
        save(colours, folder / "rgb.jpg", "JPEG");
        const std::string profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
        runTool("jpgicc", {"-o" + profile, "-e", "-q95", (folder / "rgb.jpg").string(), (folder / "stampa.jpg").string()});
        runTool("jpgicc", {"-q100", (folder / "stampa.jpg").string(), (folder / "ritorno.jpg").string()});
        truth = QImage(QString::fromStdString((folder / "ritorno.jpg").string())).convertToFormat(QImage::Format_RGB32);
        EXPECT_FALSE(truth.isNull());
        return folder / "stampa.jpg";
    };
}

// A TGA written by hand (Qt writes none): 24-bit, its rows from the bottom
// up as most writers store them, run-length encoded or plain, with the
// footer of TGA 2.0 or without it (TGA 1.0).
std::string tgaBytes(const QImage& photo, bool runLength, bool footer, int type = 0)
{
    const int w = photo.width(), h = photo.height();
    const int imageType = type ? type : runLength ? 10 : 2;
    std::string out = std::string("\0\0", 2) + char(imageType) + std::string(9, '\0');
    out += char(w & 0xff);
    out += char(w >> 8);
    out += char(h & 0xff);
    out += char(h >> 8);
    out += char(imageType == 3 || imageType == 11 ? 8 : 24);
    out += '\0';
    for (int y = h - 1; y >= 0; --y) {
        std::vector<std::string> pixels;
        for (int x = 0; x < w; ++x) {
            const QRgb c = photo.pixel(x, y);
            pixels.push_back(imageType == 3 ? std::string(1, char(qGray(c)))
                                            : std::string{char(qBlue(c)), char(qGreen(c)), char(qRed(c))});
        }
        for (int x = 0; x < w;) {
            if (!runLength) {
                out += pixels[size_t(x++)];
                continue;
            }
            // A run of equal pixels, else a packet of plain ones: both kinds appear.
            int run = 1;
            while (x + run < w && run < 128 && pixels[size_t(x + run)] == pixels[size_t(x)])
                ++run;
            if (run > 1) {
                out += char(0x80 | (run - 1));
                out += pixels[size_t(x)];
                x += run;
                continue;
            }
            int plain = 1;
            while (x + plain < w && plain < 128 && pixels[size_t(x + plain)] != pixels[size_t(x + plain - 1)])
                ++plain;
            out += char(plain - 1);
            for (int k = 0; k < plain; ++k)
                out += pixels[size_t(x + k)];
            x += plain;
        }
    }
    if (footer)
        out += std::string(8, '\0') + "TRUEVISION-XFILE." + '\0';
    return out;
}

std::function<fs::path(const fs::path&, QImage&)> tga(bool runLength, bool footer, int type = 0)
{
    return [=](const fs::path& folder, QImage& truth) {
        // Flat areas for runs, a gradient for plain packets.
        truth = quarters({320, 240});
        writeBytes(folder / "disegno.tga", tgaBytes(truth, runLength, footer, type));
        return folder / "disegno.tga";
    };
}

std::vector<std::string> filesUnder(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory())
            files.push_back(fs::relative(e.path(), folder).string());
    return files;
}

struct PhotoCase {
    const char* name;
    const char* style;
    // Writes the photo into the folder and returns its path; `truth` gets
    // what the puzzle must show (empty for a refusal).
    std::function<fs::path(const fs::path& folder, QImage& truth)> photo;
    const char* refusal = nullptr;   // a part of the refusal; nullptr: made
    const char* title = "La mia foto";
    double colourError = 30;         // the largest mean error over three channels
};

std::string caseName(const ::testing::TestParamInfo<PhotoCase>& info)
{
    return std::string(info.param.name) + "_" + info.param.style;
}

// A photo of this size with detail everywhere, as PNG.
std::function<fs::path(const fs::path&, QImage&)> shaped(QSize size)
{
    return [size](const fs::path& folder, QImage& truth) {
        truth = detailedPhoto(size);
        save(truth, folder / "foto.png", "PNG");
        return folder / "foto.png";
    };
}

// A JPEG whose second half is missing.
std::function<fs::path(const fs::path&, QImage&)> cutShort(bool progressive)
{
    return [progressive](const fs::path& folder, QImage&) {
        save(detailedPhoto({640, 480}), folder / "intera.jpg", "JPEG", progressive);
        const std::string whole = readBytes(folder / "intera.jpg");
        writeBytes(folder / "tagliata.jpg", whole.substr(0, whole.size() / 2));
        return folder / "tagliata.jpg";
    };
}

// A photo of sRGB red stored in a wide-gamut colour space, its profile embedded.
std::function<fs::path(const fs::path&, QImage&)> wideGamut(QColorSpace::NamedColorSpace space, const char* format)
{
    return [space, format](const fs::path& folder, QImage& truth) {
        truth = red({400, 300});
        const fs::path path = folder / (std::string("rossa.") + format);
        save(truth.convertedToColorSpace(space), path, format);
        return path;
    };
}

std::vector<PhotoCase> cases()
{
    std::vector<PhotoCase> all;
    // Strips both ways in every style: 16 and 12 times longer than wide make
    // puzzles where the style's pieces fit them; 27 and 100 times make none.
    for (const char* style : {"classico", "irregolare", "esagoni", "dritto"}) {
        all.push_back({"wideStrip", style, shaped({1600, 100})});
        const bool honeycomb = std::string(style) == "esagoni";
        all.push_back({"tallStrip", style, shaped({100, 1200}), honeycomb ? "troppo stretta per il taglio Esagoni" : nullptr});
        all.push_back({"tooWide", style, shaped({4000, 150}), "troppo stretta per farne un puzzle"});
        all.push_back({"tooTall", style, shaped({40, 4000}), "troppo stretta per farne un puzzle"});
        // Too few pixels for any piece, and few for many: a photo is never enlarged.
        all.push_back({"tiny", style, shaped({6, 4}), "è troppo piccola per farne un puzzle"});
        all.push_back({"small", style, shaped({60, 40})});
    }
    all.push_back({"cutShortJpeg", "classico", cutShort(false), "il file è danneggiato"});
    all.push_back({"cutShortProgressiveJpeg", "classico", cutShort(true), "il file è danneggiato"});
    all.push_back({"nameNotUtf8", "classico", [](const fs::path& folder, QImage& truth) {
                       truth = detailedPhoto({300, 200});
                       save(truth, folder / "citt\xe0.png", "PNG");
                       return folder / "citt\xe0.png";
                   }, nullptr, "Citt\xc3\xa0"});
    all.push_back({"folder", "classico", [](const fs::path& folder, QImage&) {
                       fs::create_directories(folder / "vacanze.jpg");
                       return folder / "vacanze.jpg";
                   }, "è una cartella"});
    all.push_back({"missing", "classico", [](const fs::path& folder, QImage&) { return folder / "sparita.jpg"; },
                   "non esiste"});
    all.push_back({"text", "classico", [](const fs::path& folder, QImage&) {
                       writeBytes(folder / "lista.jpg", "pane, latte, uova\r\n");
                       return folder / "lista.jpg";
                   }, "non è una foto"});
    all.push_back({"heicHeaderOnly", "classico", [](const fs::path& folder, QImage&) {
                       writeBytes(folder / "telefono.heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24));
                       return folder / "telefono.heic";
                   }, "il file è danneggiato"});
    // A picture, but of no type the game opens.
    all.push_back({"icon", "classico", [](const fs::path& folder, QImage&) {
                       save(detailedPhoto({64, 64}), folder / "icona.ico", "ICO");
                       return folder / "icona.ico";
                   }, "formato non supportato"});
    // Phones' photos, made by their libraries' own tools: turned as their
    // irot box says, once, and in the colours their nclx box or profile says.
    all.push_back({"heic", "classico", phonePhoto("heif-enc", "telefono.heic", {"-q", "90"}), nullptr, "Telefono", 12});
    all.push_back({"heicTurned", "classico", heicTurned(), nullptr, "Telefono", 12});
    all.push_back({"heicDisplayP3", "classico", displayP3("heif-enc", "rossa.heic"), nullptr, "Rossa", 8});
    all.push_back({"avif", "classico", phonePhoto("avifenc", "telefono.avif", {"-s", "8", "--min", "0", "--max", "10"}),
                   nullptr, "Telefono", 12});
    all.push_back({"avifTenBits", "esagoni", phonePhoto("avifenc", "telefono.avif", {"-s", "8", "-d", "10", "--min", "0", "--max", "10"}),
                   nullptr, "Telefono", 12});
    all.push_back({"avifTurned", "classico", avifTurned(), nullptr, "Telefono", 12});
    all.push_back({"avifDisplayP3", "classico", displayP3("avifenc", "rossa.avif"), nullptr, "Rossa", 8});
    // Printing's CMYK, its embedded profile followed.
    all.push_back({"cmykJpeg", "classico", cmykJpeg(), nullptr, "Stampa", 6});
    // TGA, as drawing programs write it.
    all.push_back({"tgaRunLength", "classico", tga(true, true), nullptr, "Disegno", 3});
    all.push_back({"tgaRunLengthWithoutFooter", "classico", tga(true, false), nullptr, "Disegno", 3});
    all.push_back({"tgaPlainWithoutFooter", "dritto", tga(false, false), nullptr, "Disegno", 3});
    all.push_back({"tgaGrey", "classico", tga(false, true, 3), "formato non supportato"});
    // "Citta" and a combining grave accent, as other systems write it.
    all.push_back({"decomposedTitle", "classico", shaped({300, 200}), nullptr, "Citta\xcc\x80 vecchia"});
    all.push_back({"sixteenBitCamera", "classico", [](const fs::path& folder, QImage& truth) {
                       QImage deep(6000, 4000, QImage::Format_RGBX64);
                       deep.fill(QColor(40, 110, 180));
                       QPainter painter(&deep);
                       painter.fillRect(0, 0, 3000, 2000, QColor(230, 200, 40));
                       painter.fillRect(3000, 2000, 3000, 2000, QColor(150, 30, 90));
                       painter.end();
                       save(deep, folder / "fotocamera.png", "PNG");
                       truth = deep.convertToFormat(QImage::Format_RGB32);
                       return folder / "fotocamera.png";
                   }});
    all.push_back({"tooLargeForMemory", "classico", [](const fs::path& folder, QImage&) {
                       writeLargePng(folder / "enorme.png", 60000, 60000, 16, 2, 4);
                       return folder / "enorme.png";
                   }, "troppo grande"});
    all.push_back({"adobeRgbJpeg", "classico", wideGamut(QColorSpace::AdobeRgb, "jpeg"), nullptr, "Rossa", 6});
    all.push_back({"proPhotoPng", "classico", wideGamut(QColorSpace::ProPhotoRgb, "png"), nullptr, "Rossa", 6});
    // Profiles of lookup tables, which Qt cannot read: lcms2 converts by them.
    all.push_back({"lookupTableProfileJpeg", "classico", lutProfiled("jpeg"), nullptr, "Rossa", 6});
    all.push_back({"lookupTableProfilePng", "classico", lutProfiled("png"), nullptr, "Rossa", 6});
    return all;
}

class PlayerPhotos : public ::testing::TestWithParam<PhotoCase> {
protected:
    ScriptedPlatform platform;
};

TEST_P(PlayerPhotos, MakeAPuzzleThatReassemblesOrAreRefusedInItalian)
{
    const PhotoCase& c = GetParam();
    const fs::path photos = platform.folder() / "foto";
    fs::create_directories(photos);
    QImage truth;
    const fs::path photo = c.photo(photos, truth);
    const MakeOptions options{photo, c.title, 48, 5, platform.data(), "", 0, c.style};
    if (c.refusal) {
        try {
            makePuzzle(options);
            ADD_FAILURE() << "made";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        EXPECT_EQ(filesUnder(platform.data()), std::vector<std::string>{});
        return;
    }
    const MadePuzzle made = makePuzzle(options);
    EXPECT_GT(made.layout.count, 0);
    EXPECT_GE(std::min(made.layout.picture.width(), made.layout.picture.height()), kMinPictureSide);
    // Never enlarged: each board pixel shows a pixel of the photo or more.
    EXPECT_LE(made.layout.picture.width(), truth.width());
    EXPECT_LE(made.layout.picture.height(), truth.height());
    const double error = reassemblyError(platform.data(), made, truth, kMinPieceSide);
    EXPECT_GE(error, 0);
    EXPECT_LT(error, c.colourError) << "mean colour error over three channels";
    // The title as the game's files hold it: composed, in Windows-1252.
    const std::string line = crlfLines(readBytes(platform.data() / made.description)).at(0);
    EXPECT_EQ(line.substr(4), toCp1252(normalTitle(c.title)));
    EXPECT_EQ(fromCp1252(line.substr(4)).find('?'), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Photos, PlayerPhotos, ::testing::ValuesIn(cases()), caseName);

// Whatever fails, the player reads Italian: the maker's own words, or plain
// ones in place of a library's English.
TEST(PlayerPhotoWords, NoEnglishTextReachesThePlayer)
{
    EXPECT_EQ(messageOf(std::runtime_error("il disco è pieno")), "il disco è pieno");
    EXPECT_EQ(messageOf(PhotoError(PhotoFault::Denied)), "permesso negato");
    EXPECT_EQ(messageOf(std::bad_alloc()), "memoria esaurita");
    EXPECT_EQ(messageOf(std::logic_error("the cut does not cover the picture exactly once")),
              "un errore interno del programma");
}

TEST(PlayerPhotoTitle, ADecomposedTitleIsTheComposedOne)
{
    EXPECT_EQ(normalTitle("  Citta\xcc\x80 "), "Citt\xc3\xa0");
    const QImage photo = detailedPhoto({300, 200});
    EXPECT_EQ(problemWith({photo, nullptr, 12, 1, "Citta\xcc\x80"}), "");
    EXPECT_EQ(buildPuzzle({photo, nullptr, 12, 1, "Citta\xcc\x80"}).title, "Citt\xc3\xa0");
}

// A photo the player may not read: an ordinary user is refused in those
// words, and nothing is written.
TEST(PlayerPhotoAccess, APhotoThePlayerMayNotReadIsRefusedSaying)
{
    ScriptedPlatform platform;
    const fs::path photo = platform.folder() / "privata.jpg";
    save(detailedPhoto({300, 200}), photo, "JPEG");
    const std::optional<bool> held = asOrdinaryUser(platform.folder(), [&] {
        fs::permissions(photo, fs::perms::none);
        try {
            makePuzzle({photo, "Privata", 12, 1, platform.data(), "", 0});
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) == "non riesco a leggere la foto " + photo.string() + ": permesso negato" &&
                   filesUnder(platform.data()).empty();
        }
        return false;
    });
    ASSERT_TRUE(held.has_value()) << "could not become an ordinary user";
    EXPECT_TRUE(*held) << "an unreadable photo was not refused with \"permesso negato\"";
}

// How far this process has read into a file it has open: the offset of its
// descriptor, as the system shows it; -1 while the file is not open.
long long readOffset(const fs::path& file)
{
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        if (fs::read_symlink(fd.path(), ec) != file)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        std::string key;
        long long pos = -1;
        if (info >> key >> pos && key == "pos:")
            return pos;
    }
    return -1;
}

// A slow read (a very large PNG, decoded row by row at a reduced size) ends
// when it is told to stop, halfway through the file, instead of running to
// its end.
TEST(PlayerPhotoRead, AReadToldToStopEndsEarly)
{
    ScriptedPlatform platform;
    const fs::path photo = platform.folder() / "panorama.png";
    writeLargePng(photo, 20000, 20000, 8, 0, 20000);
    const long long size = (long long)fs::file_size(photo);
    std::atomic<bool> stop = false;
    auto read = std::async(std::launch::async, [&] { return readPhoto(photo, &stop); });
    // The decoder takes the file in as it decodes: a third of it read is a
    // third of the work done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (readOffset(photo) < size / 3 && read.wait_for(std::chrono::milliseconds(2)) == std::future_status::timeout &&
           std::chrono::steady_clock::now() < deadline) {
    }
    stop = true;
    try {
        read.get();
        ADD_FAILURE() << "the read ran to its end";
    } catch (const PhotoError& e) {
        EXPECT_EQ(e.fault(), PhotoFault::Stopped) << e.what();
    }
}

} // namespace
