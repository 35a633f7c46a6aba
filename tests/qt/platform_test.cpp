// The real platform: screen units, random numbers, pictures, the waiting
// program and the sound path.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>
#include <utility>

#include "common/errors.h"
#include "catalogue/gif_reader.h"
#include "maker/gif_writer.h"
#include "qt_helpers.h"
#include "scripted_platform.h"
#include "ui/qt/jpeg_picture.h"
#include "ui/qt/qt_platform.h"

namespace fs = std::filesystem;

namespace {

// A short mono 16-bit PCM WAV file.
void writeWav(const fs::path& path, int milliseconds)
{
    // At 22050 samples a second, 300 ms gives 22050 * 300 / 1000 = 6615 samples, each two bytes of
    // 16-bit mono.
    const int rate = 22050, samples = rate * milliseconds / 1000;
    QByteArray data(samples * 2, 0);
    for (int i = 0; i < samples; ++i) {
        // The sign flips every 25 samples, so one period is 50 samples, about 441 Hz at this rate:
        // a square wave loud enough to tell from silence.
        const qint16 s = (i / 25) % 2 ? 6000 : -6000;
        // Samples are stored little-endian by hand, low byte first, as the WAV format requires.
        data[2 * i] = char(s & 0xff);
        data[2 * i + 1] = char((s >> 8) & 0xff);
    }
    QFile f(QString::fromStdString(path.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QDataStream out(&f);
    // Numbers go through the stream in little-endian order, while the four-letter chunk tags are
    // written as raw bytes straight to the file.
    out.setByteOrder(QDataStream::LittleEndian);
    f.write("RIFF");
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 8 + 16 for the fmt
    // chunk and 8 for the data chunk header, hence 36 plus the samples.
    out << quint32(36 + data.size());
    f.write("WAVEfmt ");
    // The fmt chunk holds: size 16, PCM format 1, one channel, the sample rate, the byte rate
    // (rate * 2 bytes), a block of 2 bytes and 16 bits a sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    f.write("data");
    out << quint32(data.size());
    f.write(data);
}

// Encodes a picture as PNG in memory, so a test can write those bytes under any file name it
// likes.
std::string pngBytes(const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toStdString();
}

class QtPlatformTest : public ::testing::Test {
protected:
    void SetUp() override { testApp(); }
    // Constructed only for the scratch folder it provides; the platform under test is the separate
    // member below.
    ScriptedPlatform scratch;   // only for its temporary folder
    QtPlatform platform;
    fs::path tmp() const { return scratch.data(); }
};

TEST_F(QtPlatformTest, TwipsPerPixelAndScreenSizeFollowTheLogicalDpi)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // A twip is 1/1440 inch, so at 96 logical dpi a pixel is 1440 / 96 = 15 twips.
    EXPECT_DOUBLE_EQ(platform.twipsPerPixelX(), 1440 / screen->logicalDotsPerInchX());
    EXPECT_DOUBLE_EQ(platform.twipsPerPixelY(), 1440 / screen->logicalDotsPerInchY());
    // Screen size in twips is the pixel geometry times the twips per pixel, each axis on its own.
    EXPECT_DOUBLE_EQ(platform.screenWidthTwips(), screen->geometry().width() * platform.twipsPerPixelX());
    EXPECT_DOUBLE_EQ(platform.screenHeightTwips(), screen->geometry().height() * platform.twipsPerPixelY());
    // Printed only so the log shows the dpi the offscreen screen reported; nothing is checked
    // here.
    std::printf("offscreen screen: %.1f dpi, %.3f twips per pixel\n", screen->logicalDotsPerInchX(),
                platform.twipsPerPixelX());
}

TEST_F(QtPlatformTest, ProgramFolderIsTheExecutablesFolderWithASlash)
{
    const std::string folder = platform.programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // The test binary is named test_qt, so it has to be found in the folder the platform reports.
    EXPECT_TRUE(fs::exists(fs::path(folder) / "test_qt"));
}

TEST_F(QtPlatformTest, ClockIsTheTimeOfDay)
{
    const double s = platform.secondsSinceMidnight();
    EXPECT_GE(s, 0);
    // 86400 is the number of seconds in a day, so the value must fall in [0, 86400).
    EXPECT_LT(s, 86400);
}

TEST_F(QtPlatformTest, RandomNumbersAreReproduciblePerSeedAndStayInsideZeroToOne)
{
    // Seeds the generator, then takes 2000 draws, so equal seeds can be compared draw for draw.
    auto draw = [&](double seed) {
        platform.randomize(seed);
        std::vector<double> v;
        for (int i = 0; i < 2000; ++i)
            v.push_back(platform.rnd());
        return v;
    };
    // a and b use the same seed and must match exactly; c differs by a quarter and must give
    // another sequence.
    const auto a = draw(43200.25), b = draw(43200.25), c = draw(43200.5);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    double sum = 0;
    for (double u : a) {
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
    }
    // A uniform draw on [0, 1) averages 0.5; with 2000 draws a gap of 0.05 leaves plenty of slack.
    EXPECT_NEAR(sum / a.size(), 0.5, 0.05);
    // At most 9 repeats among 2000 draws, so the values are not coarse or stuck.
    EXPECT_GT(std::set<double>(a.begin(), a.end()).size(), 1990u);
}

TEST_F(QtPlatformTest, PicturesAreDecodedByTheirContentWithTransparency)
{
    // A PNG under a .gif name: the content decides.
    QImage piece(40, 30, QImage::Format_ARGB32);
    piece.fill(QColor(0, 0, 0, 0));
    piece.setPixelColor(5, 5, Qt::red);
    const fs::path path = tmp() / "pezzo.gif";
    // Saved as PNG despite the .gif name, so a decoder that trusted the extension would fail here.
    ASSERT_TRUE(piece.save(QString::fromStdString(path.string()), "PNG"));

    const QImage decoded = platform.decodePicture(path.string());
    EXPECT_EQ(decoded.size(), QSize(40, 30));
    // The corner was filled with alpha 0 and must stay fully transparent after decoding.
    EXPECT_EQ(qAlpha(decoded.pixel(0, 0)), 0);
    EXPECT_EQ(decoded.pixelColor(5, 5), QColor(Qt::red));
}

// The game's GIF pictures (pieces, previews, outlines) are kept with their
// own palette, a byte a pixel, every pixel as decoded; a photo of more colours
// stays as it is.
TEST_F(QtPlatformTest, PicturesOfFewColoursKeepTheirPaletteAndEveryPixel)
{
    QImage piece(70, 50, QImage::Format_ARGB32);
    piece.fill(Qt::transparent);
    // Each row starts at a different offset (5 + y % 7), so the edge is ragged and every kept
    // pixel matters.
    for (int y = 5; y < 45; ++y)
        for (int x = 5 + y % 7; x < 65; ++x)
            piece.setPixel(x, y, qRgb((x * 37) % 256, (y * 11) % 256, 200));
    QImage photo(40, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            photo.setPixel(x, y, qRgb(x * 6, y * 6, (x + y) * 3));   // 1600 colours
    const struct {
        const char* name;
        std::string bytes;
        bool palette;
    } cases[] = {
        {"pezzo.gif", encodeGif(piece), true},
        {"contorno.gif", encodeGif(piece.convertToFormat(QImage::Format_RGB32)), true},
        {"foto.png", pngBytes(photo), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tmp() / c.name;
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before decoding.
        std::ofstream(path, std::ios::binary) << c.bytes;
        const QImage decoded = platform.decodePicture(path.string());
        // Qt's own reader gives the reference picture that the platform's decoding is compared
        // against.
        const QImage plain(QString::fromStdString(path.string()));
        ASSERT_EQ(decoded.size(), plain.size());
        EXPECT_EQ(decoded.format() == QImage::Format_Indexed8, c.palette);
        EXPECT_EQ(decoded.hasAlphaChannel(), plain.hasAlphaChannel());
        int differ = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const QRgb a = decoded.pixel(x, y), b = plain.pixel(x, y);
                // Where the reference is fully transparent only the decoded alpha must be zero,
                // since hidden colour is not compared; elsewhere the whole ARGB value must match.
                differ += qAlpha(b) == 0 ? qAlpha(a) != 0 : a != b;
            }
        EXPECT_EQ(differ, 0);
    }
}

// giflib reads what it covers exactly as Qt does, and leaves the rest to Qt.
TEST_F(QtPlatformTest, GifReadingCoversWholeGifsOnly)
{
    QImage piece(30, 20, QImage::Format_ARGB32);
    piece.fill(Qt::transparent);
    for (int x = 3; x < 27; ++x)
        piece.setPixel(x, 10, qRgb(10 * x, 0, 90));
    // The piece is a single coloured line on a transparent ground, so a GIF needs both a palette
    // and a transparent index.
    const std::string gif = encodeGif(piece);
    // The same GIF claiming another screen size (bytes 6 to 9, little-endian).
    auto onScreen = [&](int width, int height) {
        std::string bytes = gif;
        // The logical screen size is rewritten while the image data stays the same.
        bytes[6] = char(width & 0xff), bytes[7] = char(width >> 8);
        bytes[8] = char(height & 0xff), bytes[9] = char(height >> 8);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        bool read;
    } cases[] = {
        {"intero.gif", gif, true},
        {"tagliato.gif", gif.substr(0, gif.size() / 2), false},
        {"solo-testata.gif", gif.substr(0, 13), false},
        {"vuoto.gif", "", false},
        {"schermo-enorme.gif", onScreen(60000, 60000), false},
        {"schermo-piccolo.gif", onScreen(10, 10), false},
        {"png.gif", pngBytes(QImage(4, 4, QImage::Format_RGB32)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tmp() / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        const QImage read = readGifPicture(path.string());
        // A null image stands for "not read"; any other result must be a picture the case expects.
        ASSERT_EQ(!read.isNull(), c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(read.format(), QImage::Format_Indexed8);
        // After conversion to ARGB32, what readGifPicture returns must equal what decodePicture
        // returns for the same file.
        EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32),
                  platform.decodePicture(path.string()).convertToFormat(QImage::Format_ARGB32));
        const QImage plain(QString::fromStdString(path.string()));
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                ASSERT_EQ(qAlpha(plain.pixel(x, y)) == 0 ? 0u : plain.pixel(x, y), read.pixel(x, y)) << x << "," << y;
    }
    // A missing file gives a null image too, not an exception.
    EXPECT_TRUE(readGifPicture((tmp() / "manca.gif").string()).isNull());
}

TEST_F(QtPlatformTest, UnreadablePictureFailsNamingTheFile)
{
    const fs::path garbage = tmp() / "rotto.gif";
    std::ofstream(garbage) << "not a picture";
    const std::pair<fs::path, std::string> cases[] = {
        {garbage, "l'immagine non si può leggere."},
        {tmp() / "manca.jpg", "il file non esiste."},
        {tmp(), "il file non esiste."},   // a folder is no picture either
    };
    for (const auto& [path, problem] : cases) {
        try {
            platform.decodePicture(path.string());
            ADD_FAILURE() << "no failure for " << path;
        } catch (const GameError& e) {
            // Every failure must carry the path exactly as passed in, so the message can name the
            // file.
            EXPECT_EQ(e.file(), path.string());
            EXPECT_EQ(e.problem(), problem);
        }
    }
}

TEST_F(QtPlatformTest, WindowPicturesHaveTheirSizes)
{
    // Exact sizes are checked for three window pictures; the banner need only decode to something.
    EXPECT_EQ(platform.windowPicture(WindowPicture::Outline).size(), QSize(672, 506));
    EXPECT_EQ(platform.windowPicture(WindowPicture::Sample).size(), QSize(250, 183));
    EXPECT_EQ(platform.windowPicture(WindowPicture::Instructions).size(), QSize(568, 450));
    EXPECT_FALSE(platform.windowPicture(WindowPicture::Banner).isNull());
}

// The window's own pictures are decoded without Qt's reader: the same
// pixels, the reduced size asked for, and nothing at all from bytes that are
// not a whole JPEG header.
TEST(JpegPicture, DecodesAsQtDoesAtTheSizeAskedFor)
{
    QImage source(400, 120, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, x < 200 ? qRgb(200, 30, 60) : qRgb(20, 90, 220));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Quality 95 keeps the round trip close enough for the small per-channel tolerance used below.
    ASSERT_TRUE(source.save(&buffer, "JPEG", 95));

    const QImage whole = decodeJpeg(jpeg);
    ASSERT_EQ(whole.size(), source.size());
    EXPECT_EQ(whole.format(), QImage::Format_RGB32);
    const QImage byQt = QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32);
    for (const QPoint p : {QPoint(50, 60), QPoint(350, 60), QPoint(0, 0)}) {
        const QColor a = whole.pixelColor(p), b = byQt.pixelColor(p);
        // The sum of the channel differences may be at most 6, since two JPEG decoders can round
        // slightly differently.
        EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 6)
            << p.x() << "," << p.y();
        // Decoded JPEGs are opaque: alpha is 255 at every checked point.
        EXPECT_EQ(qAlpha(whole.pixel(p)), 255);
    }

    struct Case {
        QSize atLeast;
        QSize decoded;
    };
    // The cases fit the smallest of whole, half, quarter or eighth size that is at least the asked
    // size in both directions: 101 wide is too much for a quarter (100), so half gives 200 x 60;
    // 40 x 10 fits an eighth, 50 x 15; anything larger than whole stays 400 x 120.
    for (const Case& c : {Case{{100, 30}, {100, 30}}, Case{{101, 30}, {200, 60}}, Case{{40, 10}, {50, 15}},
                          Case{{400, 120}, {400, 120}}, Case{{800, 10}, {400, 120}}})
        EXPECT_EQ(decodeJpeg(jpeg, c.atLeast).size(), c.decoded) << c.atLeast.width() << "x" << c.atLeast.height();

    // An empty buffer, plain text, and the first 40 bytes of a real JPEG (a header cut short) must
    // all give a null image.
    for (const QByteArray& broken : {QByteArray(), QByteArray("not a picture"), jpeg.left(40)})
        EXPECT_TRUE(decodeJpeg(broken).isNull()) << broken.size() << " bytes";
}

// Children of this process that have ended and were never waited for.
static int zombieChildren()
{
    int count = 0;
    const std::string self = std::to_string(::getpid());
    // Every process has a folder under /proc; entries whose stat cannot be read, such as
    // non-process files, are skipped.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (name) state ppid ...: the name may hold blanks, so read after ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the last ')' come the state letter and then the parent pid, read as two words.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        // State Z marks a process that has ended but was never waited for by its parent.
        if (ppid == self && state == "Z")
            ++count;
    }
    return count;
}

TEST_F(QtPlatformTest, WaitingProgramStartsDetachedOrFailsNamingIt)
{
    const fs::path marker = tmp() / "started";
    const fs::path program = tmp() / "attesa";
    // The script only creates the marker file, so the marker appearing proves the program really
    // ran.
    std::ofstream(program) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    // Owner read, write and execute make the script runnable.
    fs::permissions(program, fs::perms::owner_all);
    platform.startWaitingProgram(program.string());
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(marker); }));

    // The program ends at once; the game must not keep it as a zombie.
    EXPECT_TRUE(pumpUntil([] { return zombieChildren() == 0; }));

    const fs::path notExecutable = tmp() / "attesa2";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path notAProgram = tmp() / "attesa3";   // executable, but no program inside
    std::ofstream(notAProgram) << "non è un programma\n";
    fs::permissions(notAProgram, fs::perms::owner_all);
    // Four kinds of failure: a missing path, a file without execute permission, an executable file
    // holding no program, and a folder.
    for (const fs::path& bad : {tmp() / "manca", notExecutable, notAProgram, tmp()}) {
        try {
            platform.startWaitingProgram(bad.string());
            ADD_FAILURE() << "no failure for " << bad;
        } catch (const GameError& e) {
            // Only the file name is checked here, not the problem text.
            EXPECT_EQ(e.file(), bad.string());
        }
    }
}

// The sound player on SDL's "dummy" audio driver: a device that takes the
// samples at the real pace and plays them nowhere, so what plays when can be
// watched without a sound card. (The real server: tests/audio.)
class QtSoundTest : public QtPlatformTest {
protected:
    void SetUp() override
    {
        QtPlatformTest::SetUp();
        // Set after the base SetUp and so after the platform already exists; the variable still
        // takes effect because the device is only opened later, on the sound thread.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
    std::string playing() { return platform.sounds().playing(); }
    // The device is opened and the files decoded on the sound thread.
    bool settled() { return pumpUntil([&] { return platform.sounds().idle(); }, 5000); }
};

TEST_F(QtSoundTest, SoundsAreDecodedWhenLoadedAndPlayFromMemory)
{
    const fs::path wav = tmp() / "aggiusta.wav";
    writeWav(wav, 300);
    platform.loadSound(wav.string());
    ASSERT_TRUE(settled());
    ASSERT_TRUE(platform.sounds().deviceOpen());
    EXPECT_TRUE(platform.sounds().isLoaded(wav.string()));

    // Playing reads nothing: the file may be gone by then.
    fs::remove(wav);
    platform.playSound(wav.string());
    EXPECT_EQ(playing(), wav.string());
    // It plays to its end, then the channel is free.
    EXPECT_TRUE(pumpUntil([&] { return playing().empty(); }, 3000));
    platform.playSound(wav.string());
    EXPECT_EQ(playing(), wav.string()) << "a sound plays again each time it is asked for";
}

TEST_F(QtSoundTest, NewSoundCutsOffTheOneStillPlaying)
{
    const fs::path a = tmp() / "lungo.wav", b = tmp() / "breve.wav";
    writeWav(a, 3000);
    writeWav(b, 200);
    platform.loadSound(a.string());
    platform.loadSound(b.string());
    ASSERT_TRUE(settled());
    platform.playSound(a.string());
    // Lets the long sound actually start before the short one is asked for.
    pumpFor(50);
    ASSERT_EQ(playing(), a.string());
    platform.playSound(b.string());
    EXPECT_EQ(playing(), b.string());
    // The long one does not come back after the short one.
    EXPECT_TRUE(pumpUntil([&] { return playing().empty(); }, 2000));
    // A further 100 ms after the short one ends shows the 3000 ms sound has not resumed.
    pumpFor(100);
    EXPECT_EQ(playing(), "");

    // A sound that cannot play still cuts off the one playing.
    platform.playSound(a.string());
    // A missing file plays nothing, yet playing() turns empty, so the long sound was stopped.
    platform.playSound((tmp() / "manca.wav").string());
    EXPECT_EQ(playing(), "");
}

TEST_F(QtSoundTest, MissingBrokenOrUnloadedFilesStaySilent)
{
    const fs::path missing = tmp() / "applausi.wav", broken = tmp() / "rotto.wav", late = tmp() / "dopo.wav";
    // A RIFF tag followed by junk is not a decodable WAV.
    std::ofstream(broken) << "RIFF nonsense";
    writeWav(late, 100);
    for (const fs::path& bad : {missing, broken})
        EXPECT_NO_THROW(platform.loadSound(bad.string()));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(platform.sounds().deviceOpen());
    for (const fs::path& bad : {missing, broken})
        EXPECT_FALSE(platform.sounds().isLoaded(bad.string())) << bad;
    // Never loaded: playing does not load it on the way to the sound.
    for (const fs::path& silent : {missing, broken, late}) {
        EXPECT_NO_THROW(platform.playSound(silent.string()));
        ASSERT_TRUE(settled());
        EXPECT_EQ(playing(), "") << silent;
        EXPECT_FALSE(platform.sounds().isLoaded(silent.string())) << silent;
    }
}

TEST_F(QtSoundTest, NoAudioDeviceLeavesTheGameSilent)
{
    // An unknown driver name means SDL cannot open any audio device.
    setenv("SDL_AUDIODRIVER", "nessuno", 1);   // no such driver: no device at all
    const fs::path wav = tmp() / "aggiusta.wav";
    writeWav(wav, 2000);
    EXPECT_NO_THROW(platform.loadSound(wav.string()));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(platform.sounds().deviceOpen());
    // Without a device the sound is not decoded, even though the file is a valid WAV.
    EXPECT_FALSE(platform.sounds().isLoaded(wav.string()));
    EXPECT_NO_THROW(platform.playSound(wav.string()));
    ASSERT_TRUE(settled());
    EXPECT_EQ(playing(), "");

    // A device that comes later is opened by the next sound, which plays.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // This play attempts the device again; afterwards the file counts as loaded, though playing
    // alone does not load sounds, so the earlier load request was kept while there was no device.
    platform.playSound(wav.string());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(platform.sounds().deviceOpen());
    EXPECT_TRUE(platform.sounds().isLoaded(wav.string()));
    EXPECT_EQ(playing(), wav.string());
}

TEST_F(QtSoundTest, ShippedSoundsLoad)
{
    // The build assembles the data folder beside the program.
    const fs::path data = buildFolder() / "picture";
    for (const char* name : {"aggiusta.wav", "applausi.wav"}) {
        const fs::path wav = data / name;
        ASSERT_TRUE(fs::exists(wav)) << wav << " is missing: build the target picture_data";
        platform.loadSound(wav.string());
        ASSERT_TRUE(settled());
        EXPECT_TRUE(platform.sounds().isLoaded(wav.string())) << wav;
        platform.playSound(wav.string());
        // Each shipped sound must both decode and start playing at once.
        EXPECT_EQ(playing(), wav.string());
    }
}

} // namespace
