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
#include <zlib.h>

#include "fixtures.h"
#include "made_files.h"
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
        all.push_back({"tiny", style, shaped({6, 4})});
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
    all.push_back({"heic", "classico", [](const fs::path& folder, QImage&) {
                       writeBytes(folder / "telefono.heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24));
                       return folder / "telefono.heic";
                   }, "formato non supportato"});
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
