// puzzle-bench: the game's performance figures in one table.
//
// In this process, with the real Qt platform on the offscreen plugin: the load
// of the 208-piece puzzle beside its floor (decoding the same 209
// sub-pictures from memory), and the paint of one full frame of the canvas.
// In a private X server, with the real program: the time from process start
// to the first painted frame of that puzzle, and the peak resident memory
// while playing it. The puzzle maker's time for 208 pieces, with the companions
// for drawing at up to 3x; and what reading those companions and drawing every
// piece from them at 2x and 3x costs the game on its first use of a scale.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/datafolder.h"
#include "common/puzzle_format.h"
#include "game/game.h"
#include "game/progress.h"
#include "catalogue/sharp_scale.h"
#include "maker/sharp.h"
#include "handlers.h"
#include "platform/data_place.h"
#include "platform/progress_store.h"
#include "game/form.h"
#include "ui/qt/companion_pictures.h"
#include "ui/qt/main_window.h"
#include "ui/qt/photo_maker.h"
#include "ui/qt/qt_platform.h"

#include "game_session.h"
#include "start_floor.h"
#include "table.h"

namespace {

const std::string kPuzzle = "PICTURE_6.txt";   // the shipped 208-piece puzzle

// The 208-piece puzzle named in the saved layout, dealt over the design places.
void writeLayoutFor208(const fs::path& data)
{
    SavedLayout s{kPuzzle, "NO", {}};
    for (int i = 0; i < 208; ++i)
        s.pos.emplace_back(kSlotDesignPositions[size_t(i)][0], kSlotDesignPositions[size_t(i)][1]);
    writeFile(data / "num_schema.txt", s.text());
}

// The real platform, with its program folder moved to a scratch copy so the
// build's own data folder stays as it is.
class ScratchPlatform : public QtPlatform {
public:
    explicit ScratchPlatform(fs::path folder, bool startsWaiting = true)
        : folder_(std::move(folder)), startsWaiting_(startsWaiting)
    {
    }
    std::string programFolder() override { return folder_.string() + "/"; }
    std::string windowStateFile() override { return {}; }   // always the design size
    void startWaitingProgram(const std::string& path) override
    {
        if (startsWaiting_)
            QtPlatform::startWaitingProgram(path);
    }

private:
    fs::path folder_;
    bool startsWaiting_;
};

struct Scratch {
    fs::path root;
    Scratch()
    {
        char folder[] = "/tmp/puzzle-bench-XXXXXX";
        root = mkdtemp(folder);
        fs::copy(buildFolder() / "picture", root / "picture", fs::copy_options::recursive);
        writeLayoutFor208(root / "picture");
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void measureLoadAndPaint(std::vector<Row>& rows, int loads, int frames, const std::string& shotFolder)
{
    Scratch scratch;
    ScratchPlatform platform(scratch.root);
    Game game(platform);
    loadPuzzle(game);   // the first load also scales the window; not counted

    Row load{"Load of the 208-piece puzzle (loadPuzzle, real Qt platform, offscreen)", {}, "ms", "<= 1.5 x floor"};
    for (int k = 0; k < loads; ++k) {
        QElapsedTimer t;
        t.start();
        loadPuzzle(game);
        load.values.push_back(t.nsecsElapsed() / 1e6);
    }

    // The floor: the same 209 sub-pictures decoded from memory, by content.
    Row floor{"Floor: decoding its 209 sub-pictures from memory", {}, "ms", ""};
    const fs::path data = scratch.root / "picture";
    const std::string bundle = readFile(data / "PICTURE_6.gif");
    std::vector<size_t> lengths;
    {
        std::istringstream desc(readFile(data / kPuzzle));
        std::string line;
        for (int n = 0; std::getline(desc, line); ++n)
            if (n >= 2 && n < 2 + 209)
                lengths.push_back(size_t(std::stoul(line)));
    }
    for (int k = 0; k < loads; ++k) {
        QElapsedTimer t;
        t.start();
        size_t offset = 0;
        for (size_t len : lengths) {
            const QImage picture = QImage::fromData(
                QByteArray::fromRawData(bundle.data() + offset, qsizetype(len)));
            if (picture.isNull())
                throw std::runtime_error("a sub-picture does not decode");
            offset += len;
        }
        floor.values.push_back(t.nsecsElapsed() / 1e6);
    }
    // Where the load's time goes beyond the floor: the same sub-pictures
    // through the temporary file and the platform's decoder, and the start
    // of the waiting program.
    Row viaFile{"  the 209 sub-pictures written to a file and decoded from it (decodePicture)", {}, "ms", ""};
    const fs::path temp = scratch.root / "bench-temp.gif";
    for (int k = 0; k < loads; ++k) {
        QElapsedTimer t;
        t.start();
        size_t offset = 0;
        for (size_t len : lengths) {
            // Like the load: rewritten from its start, never emptied.
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0 || ::pwrite(fd, bundle.data() + offset, len, 0) != ssize_t(len) || ::close(fd) != 0)
                throw std::runtime_error("cannot write " + temp.string());
            if (platform.decodePicture(temp.string()).isNull())
                throw std::runtime_error("a sub-picture does not decode");
            offset += len;
        }
        viaFile.values.push_back(t.nsecsElapsed() / 1e6);
    }
    Row silent{"  the same load without starting the waiting program", {}, "ms", ""};
    {
        ScratchPlatform quiet(scratch.root, false);
        Game other(quiet);
        loadPuzzle(other);
        for (int k = 0; k < loads; ++k) {
            QElapsedTimer t;
            t.start();
            loadPuzzle(other);
            silent.values.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    Row waiting{"  starting the waiting program alone (startWaitingProgram)", {}, "ms", ""};
    for (int k = 0; k < loads; ++k) {
        QElapsedTimer t;
        t.start();
        platform.startWaitingProgram((data / "attesa").string());
        waiting.values.push_back(t.nsecsElapsed() / 1e6);
    }
    pause(2500ms);   // the waiting programs just started close before the paint is timed
    const double ratio = median(load.values) / median(floor.values);
    load.goal += " (now " + number(ratio) + " x)";
    rows.push_back(load);
    rows.push_back(floor);
    rows.push_back(viaFile);
    rows.push_back(silent);
    rows.push_back(waiting);

    // One full frame of the canvas with every piece shown, as the window
    // paints it after a handler: the scattered start and the solved board,
    // in the design size and in a window twice and three times as large.
    GameHandlers handlers = GameHandlers::real();
    handlers.formActivate = [](Game&) {};   // loaded above already
    MainWindow window(game, handlers, [](int) {});
    window.show();
    window.sync();
    QApplication::processEvents();
    int visible = 0, pictures = game.form.backgroundPicture.isNull() ? 0 : 1;
    for (const ImageControl& c : game.form.Image1)
        visible += c.visible;
    for (const ImageControl& c : game.form.Image2)
        pictures += c.visible && !c.picture.isNull();
    pictures += visible;
    const std::vector<QPoint> dealt = [&] {
        std::vector<QPoint> at;
        for (const ImageControl& c : game.form.Image1)
            at.emplace_back(int(c.left), int(c.top));
        return at;
    }();
    double oneX[2] = {0, 0};   // the 1x medians: scattered, solved
    for (const int scale : {1, 2, 3}) {
        const QSize client(kClientWidth * scale, kClientHeight * scale);
        window.resize(client.width(), client.height() + window.height() - window.canvas()->height());
        QElapsedTimer settle;
        settle.start();
        while ((window.canvas()->size() != client || window.canvas()->resizing()) && settle.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window.canvas()->size() != client)
            throw std::runtime_error("the window never took the size " + std::to_string(scale) + "x");
        QImage target(client, QImage::Format_RGB32);
        const std::string size = std::to_string(client.width()) + " x " + std::to_string(client.height());
        // Above 1x the puzzle is drawn from its companions, whose pictures
        // are made off the event loop after the first frame asks for them.
        const PictureStore& store = window.canvas()->pictures();
        auto sharpReady = [&] {
            if (scale == 1)
                return;
            window.canvas()->render(&target);
            QElapsedTimer wait;
            wait.start();
            while (store.sharpScale() != scale && wait.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (store.sharpScale() != scale)
                throw std::runtime_error("no sharp pictures at " + std::to_string(scale) + "x");
        };
        auto paint = [&](const std::string& what) {
            Row row{"Paint one full frame, " + std::to_string(visible) + " pieces shown, " + what + ", " +
                        std::to_string(scale) + "x (offscreen raster, " + size + ")",
                    {}, "ms", ""};
            sharpReady();
            // On the solved board one piece is taken off its place and
            // dragged to and fro: the others stay on theirs, drawn plain.
            const bool solved = what == "solved";
            if (solved)
                game.form.Image1[0].move(game.form.Image1[0].left + 10, game.form.Image1[0].top);
            window.canvas()->render(&target);   // pictures made once, as after a load or a resize
            for (int f = 0; f < frames; ++f) {
                ImageControl& dragged = game.form.Image1[size_t(solved ? 0 : f % 208)];
                dragged.move(dragged.left + (f % 2 ? -1 : 1), dragged.top);   // a drag step
                QElapsedTimer t;
                t.start();
                window.canvas()->render(&target);
                row.values.push_back(t.nsecsElapsed() / 1e6);
            }
            // A drag step as the window draws it: only the surroundings of
            // the piece moved, its place before and after.
            Row step{"  a drag step: the moved piece's surroundings redrawn (" + what + ")", {}, "ms", ""};
            for (int f = 0; f < frames; ++f) {
                ImageControl& dragged = game.form.Image1[size_t(solved ? 0 : f % 208)];
                const QRectF before(dragged.left, dragged.top, dragged.width, dragged.height);
                dragged.move(dragged.left + (f % 2 ? -1 : 1), dragged.top);
                const QRectF around = before.united(QRectF(dragged.left, dragged.top, dragged.width, dragged.height))
                                          .adjusted(-5, -5, 5, 5);
                const QRegion region(QRectF(around.topLeft() * scale, around.size() * scale).toAlignedRect());
                QElapsedTimer t;
                t.start();
                window.canvas()->render(&target, region.boundingRect().topLeft(), region);
                step.values.push_back(t.nsecsElapsed() / 1e6);
            }
            double& atOneX = oneX[what == "solved" ? 1 : 0];
            if (scale == 1) {
                atOneX = median(row.values);
                row.goal = "< 2 ms median";
            } else {
                const double ratio = median(row.values) / atOneX;
                row.goal = "<= " + std::to_string(scale == 2 ? 5 : 10) + " x 1x (now " + number(ratio) + " x)";
                if (scale == 3)
                    row.goal += ", < 8 ms";
            }
            rows.push_back(row);
            rows.push_back(step);
            if (!shotFolder.empty())
                target.save(QString::fromStdString(
                    (fs::path(shotFolder) / ("frame-" + what + "-" + std::to_string(scale) + "x.png")).string()));
        };
        for (size_t i = 0; i < dealt.size(); ++i)
            game.form.Image1[i].move(float(dealt[i].x()), float(dealt[i].y()));
        // The first frame at a scale: at 1x it makes every picture for it;
        // above, it draws the 1x pictures stretched while the sharp ones are
        // made off the event loop, which the second row times from the start
        // of that frame.
        Row first{"  the first frame at " + std::to_string(scale) + "x, " +
                      (scale == 1 ? "making its " + std::to_string(pictures) + " pictures"
                                  : std::string("its pictures stretched")) +
                      " (scattered)",
                  {}, "ms", ""};
        Row made{"  the sharp pictures there, from the first frame on (companion read, drawn)", {}, "ms", ""};
        for (int r = 0; r < std::max(3, frames / 50); ++r) {
            // Every picture made is forgotten.
            window.canvas()->setSharpPictures(std::make_shared<CompanionPictures>(data, kPuzzle));
            const int sets = store.sharpSetsMade();
            QElapsedTimer t;
            t.start();
            window.canvas()->render(&target);
            first.values.push_back(t.nsecsElapsed() / 1e6);
            if (scale == 1)
                continue;
            while (store.sharpSetsMade() == sets && t.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 1);
            made.values.push_back(t.nsecsElapsed() / 1e6);
        }
        paint("scattered");
        rows.push_back(first);
        if (scale != 1)
            rows.push_back(made);
        for (int i = 0; i < 208; ++i)
            game.form.Image1[size_t(i)].move(game.state.solutionLeft[size_t(i)], game.state.solutionTop[size_t(i)]);
        paint("solved");
    }
}

long residentPeakKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (in >> key) {
        if (key == "VmHWM:") {
            in >> value;
            break;
        }
        in.ignore(1 << 12, '\n');
    }
    return value;
}

// The real program on a screen of scale `scale` (QT_SCALE_FACTOR), from its
// start to the first frame that shows the 208-piece puzzle, then its peak
// memory after a little play.
void measureRealProgram(XServer& x, int scale, int runs, Row& start, Row& memory)
{
    const PuzzleFiles d = PuzzleFiles::read(buildFolder() / "picture", kPuzzle);
    // The preview as the first frames draw it: the 1x picture enlarged, and
    // once the sharp pictures are made, from the companion's photo.
    const QSize shownSize = d.preview.size() * scale;
    const QImage previews[2] = {
        d.preview.scaled(shownSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32),
        QImage(QString::fromStdString((buildFolder() / "picture" / sharpPictureFileName(kPuzzle)).string()))
            .scaled(shownSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32)};
    // A small square in the middle of the preview panel, the same 60 x 60
    // device pixels at every scale: grabbing costs the X server, and so the
    // game's cores, alike at every scale.
    const QRect watched(QPoint(125, 90) * scale - QPoint(30, 30), QSize(60, 60));   // inside the preview
    const QRect panel = watched.translated(kPreviewRect.topLeft() * scale);
    auto shows = [&](const QImage& shot) {
        int equal[2] = {0, 0}, compared = 0;
        for (int y = 0; y < watched.height(); y += 2)
            for (int x = 0; x < watched.width(); x += 2) {
                const QRgb a = shot.pixel(x, y);
                ++compared;
                for (int k = 0; k < 2; ++k) {
                    const QRgb b = previews[k].pixel(watched.topLeft() + QPoint(x, y));
                    equal[k] += std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6
                             && std::abs(qBlue(a) - qBlue(b)) <= 6;
                }
            }
        return std::max(equal[0], equal[1]) > compared * 95 / 100;
    };
    auto on = [scale](QPoint design) { return design * scale; };
    for (int k = 0; k < runs; ++k) {
        GameSession game(x, "bench-" + std::to_string(scale) + "x-" + std::to_string(k));
        writeLayoutFor208(game.dataFolder());
        if (scale != 1)
            game.setEnvironment("QT_SCALE_FACTOR", std::to_string(scale));
        game.expectClientSize(QSize(kCanvasWidth, kCanvasHeight) * scale);
        QElapsedTimer t;
        t.start();
        game.start();
        // The first frame that shows the puzzle: its preview in the panel,
        // which the start-up load fills and the window then paints.
        bool painted = false;
        while (!painted && t.elapsed() < 30000 && game.running()) {
            const XServer::TopWindow w = game.mainWindow();
            if (!w.id) {
                pause(1ms);
                continue;
            }
            const QPoint canvas(w.rect.x(), w.rect.bottom() + 1 - game.clientSize().height());
            painted = shows(x.grab(panel.translated(canvas)));
            if (!painted)
                pause(1ms);
        }
        if (!painted)
            throw std::runtime_error("the game never showed the 208-piece puzzle at scale " + std::to_string(scale));
        start.values.push_back(t.nsecsElapsed() / 1e6);

        // A little play: drags over the board, a frame, the list open and shut.
        std::string why;
        if (!game.waitReady(why))
            throw std::runtime_error(why);
        for (int i = 0; i < 6; ++i) {
            const QPoint from(kSlotDesignPositions[size_t(4 + i)][0] + 15, kSlotDesignPositions[size_t(4 + i)][1] + 15);
            game.drag(on(from), on({400 + 60 * i, 200 + 20 * i}));
        }
        game.drag(on({330, 300}), on({600, 480}));
        game.click(on({700, 400}));
        game.clickMenu(1);
        pause(300ms);
        game.clickMenu(1);
        pause(300ms);
        memory.values.push_back(residentPeakKb(game.pid()) / 1024.0);
    }
}

void measureRealProgram(std::vector<Row>& rows, int runs)
{
    // A screen large enough for the window on a screen of scale 3, with room
    // for a window manager's frame (else the window opens smaller).
    XServer x(QSize(3700, 2250));
    Row start1{"Process start to first painted frame, 208 pieces (Xvfb), scale 1", {}, "ms", ""};
    Row start2{"Process start to first painted frame, 208 pieces (Xvfb), QT_SCALE_FACTOR=2", {}, "ms", ""};
    Row start3{"", {}, "ms", ""};
    Row memory1{"Peak resident memory in play, 208 pieces (VmHWM), scale 1", {}, "MiB", "< 80 MiB"};
    Row memory2{"", {}, "MiB", ""};
    Row memory3{"Peak resident memory in play, 208 pieces (VmHWM), QT_SCALE_FACTOR=3", {}, "MiB", "<= 100 MiB"};
    // Taken in turns, so a change in the machine's load falls on all three alike.
    for (int k = 0; k < runs; ++k) {
        measureRealProgram(x, 1, 1, start1, memory1);
        measureRealProgram(x, 2, 1, start2, memory2);
        measureRealProgram(x, 3, 1, start3, memory3);
    }
    start2.goal = "<= 1.3 x scale 1 (now " + number(median(start2.values) / median(start1.values)) + " x)";
    rows.push_back(start1);
    rows.push_back(start2);
    rows.push_back(memory1);
    rows.push_back(memory3);
}

// Processes that keep a core busy each, as other programs of the player
// would, for as long as the value lives.
class BusyProcesses {
public:
    explicit BusyProcesses(int count)
    {
        for (int k = 0; k < count; ++k) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid < 0)
                throw std::runtime_error("fork failed");
            pids_.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (const pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

// A drag started as soon as the game shows the 208-piece puzzle on a screen
// of scale 3, while the sharp pictures of that scale are still being made:
// the pointer moves a piece across the board in steps of 10 ms for 2.5 s,
// and a thin strip of the screen along its way is watched. The row is the
// longest time the strip went without a new frame while the pointer moved.
void measureEarlyDrag(XServer& x, int runs, int busy, Row& row)
{
    constexpr int scale = 3;
    const PuzzleFiles d = PuzzleFiles::read(buildFolder() / "picture", kPuzzle);
    const QImage preview = d.preview.scaled(d.preview.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
    const QImage sharpPreview =
        QImage(QString::fromStdString((buildFolder() / "picture" / sharpPictureFileName(kPuzzle)).string()))
            .scaled(d.preview.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    const QRect watched(QPoint(125, 90) * scale - QPoint(30, 30), QSize(60, 60));   // inside the preview
    auto showsPuzzle = [&](const QImage& shot) {
        int equal = 0, compared = 0;
        for (int y = 0; y < watched.height(); y += 2)
            for (int x = 0; x < watched.width(); x += 2) {
                const QRgb a = shot.pixel(x, y);
                ++compared;
                for (const QImage* p : {&preview, &sharpPreview}) {
                    const QRgb b = p->pixel(watched.topLeft() + QPoint(x, y));
                    if (std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
                        std::abs(qBlue(a) - qBlue(b)) <= 6) {
                        ++equal;
                        break;
                    }
                }
            }
        return equal > compared * 95 / 100;
    };
    // Piece 4 lies alone right of the board, at (1020, 20); it is carried
    // left over the board's top row of pieces' places.
    const QPoint from(1035, 35), to(400, 35);
    const QRect strip(QPoint(390, 35) * scale, QSize((1100 - 390) * scale, 4));
    for (int k = 0; k < runs; ++k) {
        const BusyProcesses others(busy);
        GameSession game(x, "bench-drag-" + std::to_string(busy) + "-" + std::to_string(k));
        SavedLayout layout{kPuzzle, "SI", {}};
        for (int i = 0; i < 208; ++i)
            layout.pos.emplace_back(kSlotDesignPositions[size_t(i)][0], kSlotDesignPositions[size_t(i)][1]);
        writeFile(game.layoutFile(), layout.text());
        game.setEnvironment("QT_SCALE_FACTOR", std::to_string(scale));
        game.expectClientSize(QSize(kCanvasWidth, kCanvasHeight) * scale);
        game.start();
        QPoint canvas;
        QElapsedTimer t;
        t.start();
        bool shown = false;
        while (!shown && t.elapsed() < 30000 && game.running()) {
            const XServer::TopWindow w = game.mainWindow();
            if (w.id) {
                canvas = QPoint(w.rect.x(), w.rect.bottom() + 1 - game.clientSize().height());
                shown = showsPuzzle(x.grab(watched.translated(kPreviewRect.topLeft() * scale + canvas)));
            }
            if (!shown)
                pause(1ms);
        }
        if (!shown)
            throw std::runtime_error("the game never showed the 208-piece puzzle at scale 3");
        const QPoint a = canvas + from * scale, b = canvas + to * scale;
        x.moveTo(a.x(), a.y());
        x.button(1, true);
        constexpr int kSteps = 250;
        const auto start = Clock::now();
        QImage last = x.grab(strip.translated(canvas));
        auto lastChange = Clock::now();
        double longest = 0;
        int changes = 0;
        for (int step = 1; step <= kSteps;) {
            const auto now = Clock::now();
            if (now >= start + step * 10ms) {
                const QPoint p = a + (b - a) * step / kSteps;
                x.moveTo(p.x(), p.y());
                ++step;
            }
            const QImage shot = x.grab(strip.translated(canvas));
            if (shot != last) {
                const auto seen = Clock::now();
                longest = std::max(longest, std::chrono::duration<double, std::milli>(seen - lastChange).count());
                lastChange = seen;
                last = shot;
                ++changes;
            }
        }
        // The last frames, until the screen holds still.
        while (Clock::now() < lastChange + 300ms) {
            const QImage shot = x.grab(strip.translated(canvas));
            if (shot != last) {
                const auto seen = Clock::now();
                longest = std::max(longest, std::chrono::duration<double, std::milli>(seen - lastChange).count());
                lastChange = seen;
                last = shot;
                ++changes;
            }
        }
        x.button(1, false);
        if (changes < kSteps / 10)
            throw std::runtime_error("the dragged piece was hardly drawn (" + std::to_string(changes) + " frames)");
        row.values.push_back(longest);
        game.kill();
        pause(600ms);   // the waiting program of the load is gone before the next run
    }
}

void measureEarlyDrag(std::vector<Row>& rows, int runs)
{
    XServer x(QSize(3700, 2100));
    Row quiet{"Longest frame of a drag from the first frame on, 208 pieces (Xvfb), QT_SCALE_FACTOR=3", {}, "ms", ""};
    Row busy{"  the same beside two busy processes", {}, "ms", ""};
    // In turns, so a change in the machine's load falls on both alike.
    for (int k = 0; k < runs; ++k) {
        measureEarlyDrag(x, 1, 0, quiet);
        measureEarlyDrag(x, 1, 2, busy);
    }
    rows.push_back(quiet);
    rows.push_back(busy);
}

int runMaker(const fs::path& photo, const fs::path& out)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        const std::string maker = (buildFolder() / "puzzle-maker").string();
        execl(maker.c_str(), maker.c_str(), "make", photo.c_str(), "--title", "Prova", "--pieces", "208",
              "--seed", "6208", "--data", out.c_str(), "--number", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The whole command, with the companions, from a shipped photo and from a
// camera's (`camera`, made by PlayerPhotos below).
void measureMaker(std::vector<Row>& rows, int runs, const fs::path& camera)
{
    const fs::path shipped = fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/evening-glow.jpg";
    for (const fs::path& photo : {shipped, camera}) {
        const QSize size = QImageReader(QString::fromStdString(photo.string())).size();
        Row row{"Puzzle maker, 208 pieces with companions from a " + std::to_string(size.width()) + " x " +
                    std::to_string(size.height()) + " photo",
                {}, "s", "< 1 s"};
        for (int k = 0; k < runs; ++k) {
            char folder[] = "/tmp/puzzle-bench-maker-XXXXXX";
            const fs::path out = mkdtemp(folder);
            QElapsedTimer t;
            t.start();
            if (runMaker(photo, out) != 0)
                throw std::runtime_error("puzzle-maker failed");
            row.values.push_back(t.nsecsElapsed() / 1e9);
            fs::remove_all(out);
        }
        rows.push_back(row);
    }
}

// What the canvas pays on its first use of a scale above 1: reading the
// 208-piece puzzle's companion (both files, every check, the picture
// decoded), then drawing every piece, and the board outline, at 2x and 3x.
void measureSharp(std::vector<Row>& rows, int runs)
{
    const fs::path data = buildFolder() / "picture";
    Row read{"Reading the 208-piece puzzle's companion (readSharpPuzzle)", {}, "ms", ""};
    std::shared_ptr<const SharpPuzzle> puzzle;
    for (int k = 0; k < runs; ++k) {
        QElapsedTimer t;
        t.start();
        puzzle = readSharpPuzzle(data, kPuzzle).puzzle;
        read.values.push_back(t.nsecsElapsed() / 1e6);
        if (!puzzle)
            throw std::runtime_error("the shipped 208-piece puzzle has no sound companion");
    }
    rows.push_back(read);
    for (const int scale : {2, 3}) {
        Row pieces{"  its 208 pieces drawn at " + std::to_string(scale) + "x (SharpScale::piece)", {}, "ms", ""};
        Row outline{"  its outline drawn at " + std::to_string(scale) + "x (SharpScale::outline)", {}, "ms", ""};
        for (int k = 0; k < runs; ++k) {
            QElapsedTimer t;
            t.start();
            const SharpScale pictures(puzzle, scale);
            for (int i = 0; i < puzzle->count(); ++i)
                pictures.piece(i);
            pieces.values.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            pictures.outline();
            outline.values.push_back(t.nsecsElapsed() / 1e6);
        }
        rows.push_back(pieces);
        rows.push_back(outline);
    }
}

// The installed game's work on its data folder at start, catalogue
// included: the layers set up, the catalogue listed, the saved layout read
// and every file of the puzzle it names looked up, as the first load does.
// At the first start the player's folder does not exist; at an ordinary one
// it holds a saved layout and a puzzle of the player's. Nothing is copied
// either way.
void measurePlayerFolder(std::vector<Row>& rows, int runs)
{
    Row first{"Data folder at the first start (catalogue and lookups)", {}, "ms", ""};
    Row ordinary{"Data folder at an ordinary start (catalogue and lookups)", {}, "ms", "< 10 ms"};
    const fs::path shipped = buildFolder() / "picture";
    ScratchPlatform platform(buildFolder(), false);
    Game g(platform);
    for (int k = 0; k < runs; ++k) {
        char folder[] = "/tmp/puzzle-bench-folder-XXXXXX";
        const fs::path home = mkdtemp(folder);
        DataPlace place;
        place.installed = true;
        place.appDir = home.string() + "/";
        place.shipped = shipped;
        place.waitingProgram = shipped / "attesa";
        auto timed = [&](Row& row) {
            QElapsedTimer t;
            t.start();
            useDataPlace(place);
            g.state.appDir = place.appDir;
            const fs::path data = dataFolder(g.state);
            buildCatalogue(g);
            readSavedLayout(g);
            for (const std::string& name : {g.state.currentPuzzle, bundleFileName(g.state.currentPuzzle),
                                            solutionFileName(g.state.currentPuzzle), std::string("aggiusta.wav"),
                                            std::string("applausi.wav"), std::string("attesa")})
                if (!fs::exists(findInFolder(data, name)))
                    std::abort();
            if (!fs::exists(findInFolder(findInFolder(data, "maschere"), "maschera_1.gif")))
                std::abort();
            row.values.push_back(t.nsecsElapsed() / 1e6);
        };
        timed(first);
        if (fs::exists(home / "picture"))
            std::abort();   // a start that wrote into the player's folder
        fs::create_directories(home / "picture");
        fs::copy_file(shipped / "num_schema.txt", home / "picture" / "num_schema.txt");
        for (const char* own : {"PICTURE_1000.txt", "PICTURE_1000.gif", "soluzione_1000.txt"})
            writeFile(home / "picture" / own, "x");
        timed(ordinary);
        fs::remove_all(home);
    }
    useDataLayers({});
    rows.push_back(first);
    rows.push_back(ordinary);
}

// The player's progress on the 208-piece puzzle: what recording it costs the
// game's own thread (deciding it is due, composing the record, handing it to
// the writer), what the writer's thread spends putting it on disk whole, and
// the content hash every load computes. A frame of a drag lasts some 16 ms:
// the game's thread must spend a small share of it, the disk none.
void measureProgress(std::vector<Row>& rows, int runs)
{
    Scratch scratch;
    class Recording : public ScratchPlatform {
    public:
        using ScratchPlatform::ScratchPlatform;
        std::string progressFolder() override { return progress; }
        std::string progress;
    } platform(scratch.root, false);
    platform.progress = (scratch.root / "progressi").string();
    Game game(platform);
    loadPuzzle(game);
    const fs::path data = scratch.root / "picture";

    Row due{"Progress, 208 pieces: a record made and handed to the writer (the game's thread)", {}, "ms",
            "< 1.6 ms (a tenth of a frame)"};
    Row check{"  deciding whether a record is due, nothing moved (after every event)", {}, "ms", ""};
    Row disk{"  writing it whole on the writer's thread (temporary file, sync, rename, sync of the folder)", {},
             "ms", ""};
    Row content{"  the puzzle's content hash at a load (puzzleContent)", {}, "ms", ""};
    for (int k = 0; k < runs; ++k) {
        // A piece moved: a record is due.
        game.form.Image1[k % 208].left += 1;
        QElapsedTimer t;
        t.start();
        recordProgress(game, true);
        due.values.push_back(t.nsecsElapsed() / 1e6);
        platform.settleProgress();

        t.restart();
        for (int i = 0; i < 100; ++i)
            if (progressDue(game))
                throw std::runtime_error("a record is due with nothing moved");
        check.values.push_back(t.nsecsElapsed() / 1e6 / 100);

        const std::string bytes = readFile(progressFile(platform.progress, kPuzzle));
        t.restart();
        storeProgressNow(scratch.root / "progressi" / "misura.txt", bytes);
        disk.values.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        if (puzzleContent(data, kPuzzle).empty())
            throw std::runtime_error("the puzzle's files cannot be read");
        content.values.push_back(t.nsecsElapsed() / 1e6);
    }
    rows.push_back(due);
    rows.push_back(check);
    rows.push_back(disk);
    rows.push_back(content);
}

// A player's photos: one of 1280 pixels from the project's assets, and a
// camera's 6000 x 4000 one (the same scene enlarged, with a little grain so
// the JPEG carries a camera's amount of detail).
struct PlayerPhotos {
    fs::path root, small, camera;
    PlayerPhotos()
    {
        char folder[] = "/tmp/puzzle-bench-photos-XXXXXX";
        root = mkdtemp(folder);
        small = root / "giardino-1280.jpg";
        fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/garden.jpg", small);
        QImage big = QImage(QString::fromStdString(small.string()))
                         .scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
        uint32_t grain = 12345;
        for (int y = 0; y < big.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
            for (int x = 0; x < big.width(); ++x) {
                grain = grain * 1664525u + 1013904223u;
                const int d = int(grain >> 28) - 8;
                const QRgb c = line[x];
                line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                               std::clamp(qBlue(c) + d, 0, 255));
            }
        }
        camera = root / "fotocamera-6000.jpg";
        if (!big.save(QString::fromStdString(camera.string()), "JPEG", 92))
            throw std::runtime_error("cannot write the 6000 x 4000 photo");
    }
    ~PlayerPhotos()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The photo dialog's two steps in this process: reading the photo, and making
// 208 pieces from it into a data folder (what runs off the event loop).
void measurePhotoMaking(std::vector<Row>& rows, const PlayerPhotos& photos, int runs)
{
    for (const auto& [photo, what] : {std::pair{photos.small, "1280 x 800"}, {photos.camera, "6000 x 4000"}}) {
        Row read{std::string("Photo dialog: reading a ") + what + " JPEG (photomaker::readPhoto)", {}, "ms", ""};
        Row make{std::string("  making 208 pieces from it into the data folder (photomaker::make)"), {}, "ms",
                 "< 1 s, working shown > 250 ms"};
        for (int k = 0; k < runs; ++k) {
            Scratch scratch;
            QElapsedTimer t;
            t.start();
            photomaker::Request request;
            request.photo = photomaker::readPhoto(photo);
            read.values.push_back(t.nsecsElapsed() / 1e6);
            request.style = photomaker::styles().front().key;
            request.pieces = 208;
            request.seed = 208;
            request.title = "Prova";
            t.restart();
            photomaker::make(scratch.root / "picture", request);
            make.values.push_back(t.nsecsElapsed() / 1e6);
        }
        rows.push_back(read);
        rows.push_back(make);
    }
}

// The real program started with a photo as its argument: the time from the
// Return that accepts the dialog to the first frame that shows the new
// puzzle (its preview in the panel, painted with its dealt pieces).
void measurePhotoToPieces(std::vector<Row>& rows, const PlayerPhotos& photos, int runs)
{
    XServer x;
    int session = 0;
    for (const auto& [photo, what] : {std::pair{photos.small, "1280 x 800"}, {photos.camera, "6000 x 4000"}})
        for (const bool most : {false, true}) {
            Row row{std::string("Return in the photo dialog to the pieces on screen, ") + what + ", " +
                        (most ? "208 pieces" : "the dialog's count") + " (Xvfb)",
                    {}, "ms", "< 1 s"};
            for (int k = 0; k < runs; ++k) {
                GameSession game(x, "bench-photo-" + std::to_string(session++));
                writeLayoutFor208(game.dataFolder());
                game.start({photo.string()});
                std::string why;
                if (!game.waitReady(why))
                    throw std::runtime_error(why);
                XServer::TopWindow dialog;
                waitFor(
                    [&] {
                        for (const auto& w : game.windowsOfGame())
                            if (w.name == "Gioca con la tua foto")
                                dialog = w;
                        return dialog.id != 0;
                    },
                    20s);
                if (!dialog.id || !waitForPictureShown(x, dialog.rect))
                    throw std::runtime_error("the photo dialog never showed the photo");
                pause(100ms);
                x.focus(dialog.id);
                if (most) {   // the largest count the photo allows: the last entry of "Pezzi", after "Taglio"
                    x.key("Tab");
                    x.key("Tab");
                    x.key("End");
                    pause(300ms);
                }
                // The panel changes in the frame that shows the new puzzle.
                // Watched where the dialog leaves it uncovered, with a plain
                // comparison, so each look is quick.
                const QRect panel = kPreviewRect.translated(game.canvasRect().topLeft());
                QRect watched = panel;
                if (dialog.rect.intersects(panel))
                    watched.setRight(std::min(panel.right(), dialog.rect.left() - 1));
                if (watched.width() < 20)
                    throw std::runtime_error("the photo dialog covers the preview panel");
                const QImage old = x.grab(watched);
                QElapsedTimer t;
                t.start();
                x.key("Return");
                QImage shown = old;
                while (shown == old && t.elapsed() < 20000)
                    shown = x.grab(watched);
                row.values.push_back(t.nsecsElapsed() / 1e6);
                // Checked afterwards, so the reading does not count: the frame
                // timed is the new puzzle's, with the count asked for.
                const SavedLayout saved = SavedLayout::parse(readFile(game.layoutFile()));
                const PuzzleFiles made = PuzzleFiles::read(game.dataFolder(), saved.puzzle);
                if (saved.puzzle == kPuzzle ||
                    matchPicture(shown, made.preview.copy(QRect(QPoint(0, 0), watched.size())), {0, 0}).share() < 0.95)
                    throw std::runtime_error("the timed frame is not the new puzzle's");
                if (most != (made.pieces.size() > 150))
                    throw std::runtime_error("the new puzzle has " + std::to_string(made.pieces.size()) + " pieces");
                game.waitForWaitingProgram();
            }
            rows.push_back(row);
        }
}

// The value below which a share q of the runs lies (nearest rank).
double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(q * double(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

void printTable(const std::vector<Row>& rows)
{
    size_t width = 7;
    for (const Row& r : rows)
        width = std::max(width, r.measure.size());
    std::printf("\n| %-*s | %4s | %9s | %19s | %19s | %-27s |\n", int(width), "Measure", "Runs", "Median",
                "Spread (p10 - p90)", "Min - max", "Goal");
    std::printf("|%s|------|-----------|---------------------|---------------------|-----------------------------|\n",
                std::string(width + 2, '-').c_str());
    for (const Row& r : rows) {
        const auto [lo, hi] = std::minmax_element(r.values.begin(), r.values.end());
        const std::string med = number(median(r.values), r.unit) + " " + r.unit;
        const std::string spread =
            number(quantile(r.values, 0.1), r.unit) + " - " + number(quantile(r.values, 0.9), r.unit) + " " + r.unit;
        const std::string range = number(*lo, r.unit) + " - " + number(*hi, r.unit) + " " + r.unit;
        std::printf("| %-*s | %4zu | %9s | %19s | %19s | %-27s |\n", int(width), r.measure.c_str(), r.values.size(),
                    med.c_str(), spread.c_str(), range.c_str(), r.goal.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The in-process measures use the offscreen platform; the real program
    // gets its own X server.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool quick = false, loadsOnly = false, photoOnly = false, makerOnly = false, folderOnly = false, startOnly = false,
         realOnly = false, paintOnly = false, dragOnly = false, progressOnly = false;
    std::string shots;   // where to keep the painted frames, to look at them
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick")
            quick = true;
        else if (arg == "--loads-only")   // for a profiler: nothing but loads
            loadsOnly = true;
        else if (arg == "--photo-only")   // the player's photo alone
            photoOnly = true;
        else if (arg == "--maker-only")   // the puzzle maker and the companions alone
            makerOnly = true;
        else if (arg == "--folder-only")   // the player's folder alone
            folderOnly = true;
        else if (arg == "--start-only")   // the start against the floor program alone
            startOnly = true;
        else if (arg == "--real-only")   // the real program's start at two scales and memory alone
            realOnly = true;
        else if (arg == "--paint-only")   // the load and the paint alone
            paintOnly = true;
        else if (arg == "--progress-only")   // recording the player's progress alone
            progressOnly = true;
        else if (arg == "--drag-only")   // the drag at the first frame at scale 3 alone
            dragOnly = true;
        else if (arg == "--frames" && i + 1 < argc)
            shots = argv[++i];
        else {
            std::fprintf(stderr, "usage: puzzle-bench [--quick] [--photo-only | --maker-only | --folder-only | --start-only | "
                                 "--real-only | --paint-only | --drag-only | --progress-only] "
                                 "[--frames FOLDER]\n");
            return 2;
        }
    }
    std::vector<Row> rows;
    if (loadsOnly) {
        Scratch scratch;
        ScratchPlatform platform(scratch.root);
        Game game(platform);
        for (int k = 0; k < 40; ++k)
            loadPuzzle(game);
        return 0;
    }
    try {
        if (startOnly) {
            measureStartAgainstFloor(rows, quick ? 3 : 11);
            printTable(rows);
            return 0;
        }
        if (folderOnly) {
            measurePlayerFolder(rows, quick ? 5 : 20);
            printTable(rows);
            return 0;
        }
        if (progressOnly) {
            measureProgress(rows, quick ? 20 : 200);
            printTable(rows);
            return 0;
        }
        if (dragOnly) {
            measureEarlyDrag(rows, quick ? 3 : 7);
            printTable(rows);
            return 0;
        }
        if (realOnly || paintOnly) {
            if (paintOnly)
                measureLoadAndPaint(rows, quick ? 3 : 15, quick ? 50 : 500, shots);
            else
                measureRealProgram(rows, quick ? 2 : 5);
            printTable(rows);
            return 0;
        }
        const PlayerPhotos photos;
        if (!photoOnly && !makerOnly) {
            std::fprintf(stderr, "load and paint...\n");
            measureLoadAndPaint(rows, quick ? 3 : 15, quick ? 50 : 500, shots);
            std::fprintf(stderr, "the real program in Xvfb...\n");
            measureRealProgram(rows, quick ? 2 : 5);
            std::fprintf(stderr, "a drag from the first frame on at scale 3...\n");
            measureEarlyDrag(rows, quick ? 3 : 7);
            std::fprintf(stderr, "the start against the floor program...\n");
            measureStartAgainstFloor(rows, quick ? 3 : 11);
            std::fprintf(stderr, "the player's folder...\n");
            measurePlayerFolder(rows, quick ? 5 : 20);
            std::fprintf(stderr, "the player's progress...\n");
            measureProgress(rows, quick ? 20 : 200);
        }
        if (!photoOnly) {
            std::fprintf(stderr, "the puzzle maker...\n");
            measureMaker(rows, quick ? 2 : 5, photos.camera);
            std::fprintf(stderr, "the companions at 2x and 3x...\n");
            measureSharp(rows, quick ? 3 : 15);
        }
        if (!makerOnly) {
            std::fprintf(stderr, "a player's photo...\n");
            measurePhotoMaking(rows, photos, quick ? 3 : 10);
            measurePhotoToPieces(rows, photos, quick ? 2 : 5);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "puzzle-bench: %s\n", e.what());
        return 1;
    }
    printTable(rows);
    return 0;
}
