#include "ui/qt/qt_platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QResource>
#include <QScreen>
#include <QTime>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/datafolder.h"
#include "common/errors.h"
#include "catalogue/gif_reader.h"
#include "platform/data_place.h"
#include "platform/window_place.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/jpeg_picture.h"
#include "ui/qt/qt_text.h"

namespace {

constexpr double kTwipsPerInch = 1440;
constexpr double kFallbackDpi = 96;

double logicalDpi(bool horizontal)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kFallbackDpi;
    const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return dpi > 0 ? dpi : kFallbackDpi;
}

// One of the pictures the window carries, decoded from the JPEG bytes of
// the program's resources.
QImage decodeWindowPicture(WindowPicture which, const QByteArray& jpeg)
{
    // The banner is drawn stretched into 260 x 60 design pixels, and its
    // source has the pixels for some seven times that; three times is what
    // any picture of the game is drawn from, and a fifth of the memory.
    QImage picture = decodeJpeg(jpeg, which == WindowPicture::Banner ? QSize(260, 60) * 3 : QSize());
    if (picture.isNull()) {
        // A build without the pictures still shows a usable window.
        picture = QImage(windowPictureSize(which), QImage::Format_RGB32);
        picture.fill(Qt::white);
    }
    return picture;
}

QByteArray windowPictureBytes(WindowPicture which)
{
    const char* name = "";
    switch (which) {
    case WindowPicture::Outline: name = ":/pictures/outline.jpg"; break;
    case WindowPicture::Sample: name = ":/pictures/sample.jpg"; break;
    case WindowPicture::Instructions: name = ":/pictures/instructions.jpg"; break;
    case WindowPicture::Banner: name = ":/pictures/banner.jpg"; break;
    }
    const QResource resource(QString::fromLatin1(name));
    return resource.isValid() ? resource.uncompressedData() : QByteArray();
}

} // namespace

extern char** environ;

QtPlatform::QtPlatform()
{
    for (const WindowPicture which :
         {WindowPicture::Outline, WindowPicture::Sample, WindowPicture::Instructions, WindowPicture::Banner})
        windowPictures_[size_t(which)] =
            std::async(std::launch::async, decodeWindowPicture, which, windowPictureBytes(which));
}

std::string QtPlatform::programFolder()
{
    if (!folder_.empty())
        return folder_;
    const DataPlace place = dataPlace();
    if (!place.problem.empty())
        fail("", place.problem);
    // Installed, the player's folder over the installed one; nothing is
    // written until the game has something of the player's to keep.
    useDataPlace(place);
    installed_ = place.installed;
    folder_ = place.appDir;
    return folder_;
}

DataPlace QtPlatform::dataPlace() const
{
    return dataPlaceFor((QCoreApplication::applicationDirPath() + "/").toStdString());
}

double QtPlatform::twipsPerPixelX() { return kTwipsPerInch / logicalDpi(true); }
double QtPlatform::twipsPerPixelY() { return kTwipsPerInch / logicalDpi(false); }

double QtPlatform::screenWidthTwips()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() * twipsPerPixelX() : 0;
}

double QtPlatform::screenHeightTwips()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() * twipsPerPixelY() : 0;
}

double QtPlatform::secondsSinceMidnight()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

void QtPlatform::randomize(double seed)
{
    // Every bit of the seed counts, fractions of a second included.
    const auto bits = std::bit_cast<std::uint64_t>(seed);
    std::seed_seq seq{std::uint32_t(bits), std::uint32_t(bits >> 32)};
    random_.seed(seq);
}

double QtPlatform::rnd()
{
    // 53 random bits scaled into [0, 1): 1 itself can never come out.
    return double(random_() >> 11) * 0x1.0p-53;
}

void QtPlatform::startWaitingProgram(const std::string& path)
{
    if (!QFileInfo(qt(path)).isFile())
        fail(path, "il programma di attesa non esiste.");

    // posix_spawn rather than a fork: the game's memory is not copied, so a
    // load does not wait tens of milliseconds for the child, and a failed
    // exec still comes back here. The child gets a session of its own, a
    // clear signal mask and default signal actions, as a detached start does.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (error != 0)
        fail(path, "il programma di attesa non si può avviare.");

    // Reaped in the background, so a finished waiting program leaves no
    // zombie behind while the game runs on.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void QtPlatform::loadSound(const std::string& path) { sounds_.load(path); }

void QtPlatform::playSound(const std::string& path) { sounds_.play(path); }

namespace {

// A picture of at most 256 colours (every GIF: the pieces, the previews, the
// outlines) with its own palette, a byte a pixel: a quarter of the memory
// for the same pixels. Others come back as they are. Fully see-through
// pixels are one colour, whatever they held.
QImage withPalette(const QImage& picture)
{
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        return picture;
    const bool alpha = picture.format() == QImage::Format_ARGB32;
    QImage out(picture.size(), QImage::Format_Indexed8);
    QList<QRgb> colours;
    // Colour -> index, open addressing; runs of one colour skip it.
    constexpr int kSlots = 1024;
    std::array<QRgb, kSlots> keys{};
    std::array<int, kSlots> index;
    index.fill(-1);
    QRgb last = 0;
    int lastIndex = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uchar* to = out.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            QRgb c = from[x];
            c = !alpha ? c | 0xff000000u : qAlpha(c) == 0 ? 0u : c;
            if (c != last || lastIndex < 0) {
                int slot = int((c * 2654435761u) >> 22) & (kSlots - 1);
                while (index[size_t(slot)] >= 0 && keys[size_t(slot)] != c)
                    slot = (slot + 1) & (kSlots - 1);
                if (index[size_t(slot)] < 0) {
                    if (colours.size() == 256)
                        return picture;
                    keys[size_t(slot)] = c;
                    index[size_t(slot)] = int(colours.size());
                    colours.push_back(c);
                }
                last = c;
                lastIndex = index[size_t(slot)];
            }
            to[x] = uchar(lastIndex);
        }
    }
    out.setColorTable(colours);
    return out;
}

} // namespace

QImage QtPlatform::decodePicture(const std::string& path)
{
    const QString file = qt(path);
    if (!QFileInfo(file).isFile())
        fail(path, "il file non esiste.");
    // The pieces and outlines of a load: giflib, without Qt's search for
    // the format among its plugins.
    if (QImage gif = readGifPicture(path); !gif.isNull())
        return gif;
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    QImage picture = reader.read();
    // Qt's own reason is in English: the player gets the Italian one.
    if (picture.isNull())
        fail(path, "l'immagine non si può leggere.");
    return withPalette(picture);
}

QImage QtPlatform::windowPicture(WindowPicture which)
{
    std::future<QImage>& decoding = windowPictures_[size_t(which)];
    return decoding.valid() ? decoding.get() : decodeWindowPicture(which, windowPictureBytes(which));
}

std::string QtPlatform::windowStateFile()
{
    // Asked before the first load: the place is told without filling it.
    const char* state = std::getenv("XDG_STATE_HOME");
    return ::windowStateFile(dataPlace(), state ? state : "", homeFolder()).string();
}

std::string QtPlatform::stateFolder() const
{
    const char* state = std::getenv("XDG_STATE_HOME");
    return ::stateFolder(dataPlace(), state ? state : "", homeFolder()).string();
}

std::string QtPlatform::progressFolder()
{
    // Asked at every load and every record: told once.
    if (progressFolder_.empty()) {
        const std::string state = stateFolder();
        progressFolder_ = state.empty() ? "-" : (std::filesystem::path(state) / "progressi").string();
    }
    return progressFolder_ == "-" ? std::string() : progressFolder_;
}

void QtPlatform::storeProgress(const std::filesystem::path& file, std::optional<std::string> bytes, bool soon)
{
    progress_.store(file, std::move(bytes), soon);
}

void QtPlatform::settleProgress() { progress_.flush(); }

QtPlatform::~QtPlatform()
{
    if (ownScratch_)
        ::unlink(scratch_.c_str());
}

namespace {

const char* const kScratchPrefix = "puzzle-gioco-";

// Scratch pictures of games that have ended, however they ended, in the
// player's own runtime folder: named after their process.
void sweepScratchPictures(const std::filesystem::path& runtime)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(runtime, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kScratchPrefix, 0) != 0 || name.size() < 5 || name.compare(name.size() - 4, 4, ".gif") != 0)
            continue;
        const std::string pid = name.substr(std::strlen(kScratchPrefix), name.size() - 4 - std::strlen(kScratchPrefix));
        if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (::kill(pid_t(std::stol(pid)), 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}

} // namespace

std::string QtPlatform::scratchPictureFile()
{
    if (!installed_ || !scratch_.empty())
        return scratch_;
    if (const std::string runtime = runtimeFolder(); !runtime.empty()) {
        // The runtime folder is the player's alone: a name of this process's own.
        sweepScratchPictures(runtime);
        scratch_ = (std::filesystem::path(runtime) / (kScratchPrefix + std::to_string(::getpid()) + ".gif")).string();
        ownScratch_ = true;
        return scratch_;
    }
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    std::string name = ((ec ? std::filesystem::path("/tmp") : temp) / "puzzle-gioco-XXXXXX.gif").string();
    const int fd = ::mkstemps(name.data(), 4);
    if (fd >= 0) {
        ::close(fd);
        scratch_ = name;
        ownScratch_ = true;
    } else {
        // No temporary folder either: the data folder's own, as beside the program.
        scratch_ = placeInFolder(std::filesystem::path(folder_) / "picture", "FileTemp.gif").string();
    }
    return scratch_;
}

std::string QtPlatform::runtimeFolder() const
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return ::runtimeFolder(runtime ? runtime : "").string();
}

void QtPlatform::endProgram() { appexit::request(0); }

void QtPlatform::reportFatalError(const std::string& message)
{
    if (displayGone_) {
        std::fprintf(stderr, "puzzle: %s\n", message.c_str());
        appexit::request(1);
        return;
    }
    QMessageBox::critical(nullptr, QStringLiteral("puzzle - errore"), qt(message));
    appexit::request(1);
}
