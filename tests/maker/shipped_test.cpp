/*
 * Checks the files shipped with the game against the expected layout: the puzzle descriptions,
 * which must use CR LF line endings, the saved layout, two WAV sounds, the separate waiting
 * program, and the pictures built into the Qt resources. Two helpers read whole files as bytes.
 * crlfLines splits text on CR LF. readWav walks the RIFF chunks into a Wav. The tests that read
 * files from the shipped folder call REQUIRE_SHIPPED_DATA() before they touch shipped(). The
 * resource tests load images by their ":/" paths.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <set>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/form.h"
#include "scripted_platform.h"
#include "shipped_data.h"

namespace fs = std::filesystem;

namespace {

fs::path shipped()
{
    return shippedData();
}

// Reads the file as raw bytes, so each CR stays as read, and cuts it at each CR LF pair, dropping
// the pair. For example "a\r\nb\r\n" gives {"a", "b"}. Bytes after the last CR LF fail the test
// and are discarded, so a valid file ends with CR LF. An empty file gives an empty vector.
std::vector<std::string> crlfLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << path << ": a line without CR LF";
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        // Skips both bytes of the CR LF pair.
        start = end + 2;
    }
    return lines;
}

// Holds the fmt chunk's values and the data chunk as 16-bit samples. seconds() divides sample
// frames by the rate: 44100 mono samples at 22050 Hz give 2.0. A zero rate gives 0 instead of a
// division.
struct Wav {
    int channels = 0, rate = 0, bits = 0, format = 0;
    std::vector<int16_t> samples;
    double seconds() const { return rate ? double(samples.size()) / channels / rate : 0; }
};

// Gives a Wav with zero fields and no samples when the file is shorter than a 44-byte header or
// lacks the RIFF and WAVE tags. Otherwise it reads chunks from offset 12. Each chunk has an 8-byte
// header: a 4-character id, then a little-endian 32-bit size.
Wav readWav(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string b = s.str();
    // Little-endian: bytes 0x34 0x12 give 0x1234. The cast through uint8_t keeps a high byte from
    // being sign-extended as a char.
    auto u16 = [&](size_t at) { return int(uint8_t(b[at])) | int(uint8_t(b[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    Wav w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return w;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = u32(at + 4);
        // Standard WAVE fmt offsets after the 8-byte header: format tag, channel count, sample
        // rate, then bits per sample at +22.
        if (id == "fmt ") {
            w.format = u16(at + 8);
            w.channels = u16(at + 10);
            w.rate = int(u32(at + 12));
            w.bits = u16(at + 22);
        } else if (id == "data") {
            // Takes byte pairs until the chunk or the file ends, so a truncated data chunk yields
            // fewer samples. The bits field does not change how samples are read.
            for (size_t k = at + 8; k + 1 < at + 8 + size && k + 1 < b.size(); k += 2)
                w.samples.push_back(int16_t(u16(k)));
        }
        // RIFF pads odd-sized chunks with one byte: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return w;
}

}   // namespace

// Six classic puzzles from the smallest to the largest, then one in each
// other cut (assets/CMakeLists.txt).
TEST(ShippedData, NinePuzzlesSpanTheGameAndEveryCut)
{
    REQUIRE_SHIPPED_DATA();
    // Title and approximate piece count for PICTURE_1 to PICTURE_9, in file order.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Coccinella", 24}, {"Giardino", 48}, {"Foglia caduta", 70},
        {"Atterraggio sicuro", 96}, {"Bicchieri colorati", 150}, {"Bagliore della sera", 208},
        {"Bicchieri a pezzi irregolari", 96}, {"Giardino a nido d'ape", 70}, {"Coccinella per i bambini", 24}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const fs::path description = shipped() / ("PICTURE_" + std::to_string(i + 1) + ".txt");
        const auto lines = crlfLines(description);
        ASSERT_GE(lines.size(), 3u) << description;
        // The first three characters hold the count and the title starts at character 4. For
        // example "024 Coccinella" gives 24 and "Coccinella".
        const int count = std::stoi(lines[0].substr(0, 3));
        EXPECT_EQ(lines[0].substr(4), expected[i].first);
        // Within a tenth, by integer division: 208 allows 188 to 228.
        EXPECT_NEAR(count, expected[i].second, expected[i].second / 10) << description;
        // Three fixed lines plus one line per piece.
        EXPECT_EQ(lines.size(), size_t(3 + count));
        EXPECT_TRUE(fs::exists(shipped() / "maschere" / lines[1])) << lines[1];
    }
}

TEST(ShippedData, FirstSavedLayoutNamesTheSmallestPuzzleAtTheDesignSlots)
{
    REQUIRE_SHIPPED_DATA();
    const auto layout = crlfLines(shipped() / "num_schema.txt");
    ASSERT_GE(layout.size(), 2u);
    EXPECT_EQ(layout[0], "PICTURE_1.txt");
    const auto description = crlfLines(shipped() / "PICTURE_1.txt");
    ASSERT_FALSE(description.empty());
    const int count = std::stoi(description[0].substr(0, 3));
    // The layout's second line repeats the description's three-digit count, followed by " NO".
    EXPECT_EQ(layout[1], description[0].substr(0, 3) + " NO");
    ASSERT_EQ(layout.size(), size_t(2 + count));
    for (int i = 0; i < count; ++i) {
        char want[16];
        // Columns are written in swapped order, [1] before [0], each zero-padded to four digits: a
        // row {120, 35} must read "0035 0120".
        std::snprintf(want, sizeof want, "%04d %04d", kSlotDesignPositions[i][1], kSlotDesignPositions[i][0]);
        EXPECT_EQ(layout[2 + i], want) << "piece " << i;
    }
}

TEST(ShippedData, SoundsAreShortPcmWaves)
{
    REQUIRE_SHIPPED_DATA();
    const Wav snap = readWav(shipped() / "aggiusta.wav");
    const Wav applause = readWav(shipped() / "applausi.wav");
    for (const Wav* w : {&snap, &applause}) {
        // Format tag 1 is uncompressed PCM in the WAVE header.
        EXPECT_EQ(w->format, 1);   // PCM, which every player plays
        EXPECT_EQ(w->bits, 16);
        EXPECT_GT(w->rate, 8000);
        int peak = 0;
        for (int16_t v : w->samples)
            peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 8000) << "audible";
        // A peak at full scale, 32767 or beyond, is taken as clipping.
        EXPECT_LT(peak, 32767) << "not clipped";
    }
    EXPECT_GT(snap.seconds(), 0.03);
    EXPECT_LT(snap.seconds(), 0.3);
    EXPECT_GE(applause.seconds(), 2.0);
    EXPECT_LE(applause.seconds(), 3.0);
}

TEST(ShippedData, WaitingProgramClosesByItself)
{
    REQUIRE_SHIPPED_DATA();
    QProcess attesa;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Offscreen keeps the program from needing a display.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");   // Qt's leaks at exit are not ours to judge here
    attesa.setProcessEnvironment(env);
    QElapsedTimer clock;
    // Started before launch, so the elapsed time includes the process start-up.
    clock.start();
    attesa.start(QString::fromStdString((shipped() / "attesa").string()), {});
    ASSERT_TRUE(attesa.waitForStarted(5000));
    // The program gets no input, so only its own timeout can end it within the 15 s.
    ASSERT_TRUE(attesa.waitForFinished(15000)) << "attesa did not close by itself";
    EXPECT_EQ(attesa.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(attesa.exitCode(), 0);
    // Shown for a short moment, long enough to be seen, gone before the
    // player would wait for it.
    EXPECT_GE(clock.elapsed(), 450) << "shown long enough to be seen";
}

struct WindowPictureCase {
    const char* resource;
    QSize size;
};

class BuiltInPictures : public ::testing::TestWithParam<WindowPictureCase> {};

TEST_P(BuiltInPictures, BuiltInAtTheirSize)
{
    // Each case gives a resource path and its expected pixel size.
    const QImage img(GetParam().resource);
    ASSERT_FALSE(img.isNull()) << GetParam().resource;
    EXPECT_EQ(img.size(), GetParam().size);
    // A real picture, not a blank: many different colours.
    std::set<QRgb> colours;
    // Every third pixel on each axis is enough to tell a picture from a flat fill.
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Resources, BuiltInPictures,
    ::testing::Values(WindowPictureCase{":/pictures/outline.jpg", {672, 506}},
                      WindowPictureCase{":/pictures/sample.jpg", {250, 183}},
                      WindowPictureCase{":/pictures/instructions.jpg", {568, 450}},
                      WindowPictureCase{":/pictures/banner.jpg", {1791, 369}}));

TEST(BuiltInIcon, Is32By32InAtMost16Colours)
{
    const QImage img(":/pictures/icon.png");
    ASSERT_EQ(img.size(), QSize(32, 32));
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            colours.insert(img.pixel(x, y));
    // pixel() includes alpha, so two pixels that differ only in transparency count as two colours.
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GE(colours.size(), 4u) << "the four pieces of the logo";
}

TEST(BuiltInOutline, IsAWhiteBoardWithABlueGridOf14By11)
{
    const QImage img(":/pictures/outline.jpg");
    ASSERT_EQ(img.size(), QSize(672, 506));
    // Margins tolerate JPEG noise. A pixel counts as blue only when its blue clearly exceeds both
    // red and green.
    auto blue = [](QRgb p) { return qBlue(p) > qRed(p) + 60 && qBlue(p) > qGreen(p) + 40; };
    int white = 0, blueCount = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            white += qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
            blueCount += blue(p);
        }
    EXPECT_GT(white, img.width() * img.height() * 3 / 4);
    EXPECT_GT(blueCount, 5000);
    // The 13 inner column lines meet the 10 inner row lines at the grid's corners.
    for (int c = 1; c < 14; ++c)
        for (int r = 1; r < 11; ++r) {
            // Integer division places inner line c, r; c = 1 and r = 1 give (48, 46). The 3 x 3
            // check below absorbs rounding and JPEG blur, and stays inside the image: at most
            // (625, 461).
            const int x = c * 672 / 14, y = r * 506 / 11;
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    near = near || blue(img.pixel(x + dx, y + dy));
            EXPECT_TRUE(near) << "corner " << c << "," << r;
        }
}
