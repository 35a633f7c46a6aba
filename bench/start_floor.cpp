/*
 * Times the game's start against the floor program's. Both are started by fork and exec with the
 * same environment in the same private X server, taking turns run by run. Race keeps its own
 * connection to that server, and watch polls every 2 ms from the spawn on: the main thread's
 * scheduler time, the server's window list, and for the game a grab of the preview panel. The game
 * run then plays a little before its peak memory is read. Each program is killed and reaped before
 * the next run starts.
 */
#include "start_floor.h"

#include <QElapsedTimer>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "game_session.h"
#include "game/form.h"

// Last: X11's macros (Status, None...) would spoil Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

const std::string kPuzzle = "PICTURE_6.txt";   // the shipped 208-piece puzzle
// How long the main thread must use no processor time to count as idle.
constexpr double kQuietMs = 30;
// The quiet window of kQuietMs spans about fifteen polls, and each time is known only to within
// this step plus the cost of one poll.
constexpr auto kPollEvery = std::chrono::milliseconds(2);

// Processor time of the process's main thread so far, in nanoseconds (the
// scheduler's own count, far finer than the clock ticks of /proc/<pid>/stat).
long long mainThreadCpuNs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    // When the task's file is gone or unreadable, ns stays -1, which watch takes as the program
    // having ended.
    long long ns = -1;
    in >> ns;
    return ns;
}

// VmHWM is the resident high-water mark in kB: 204800 kB gives 200.0 MiB; -1 when the file or the
// key is missing.
double peakResidentMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        // Skips the rest of the line, so only each line's first word is compared as a key.
        in.ignore(1 << 12, '\n');
    }
    return -1;
}

// The top-level window of `pid` once the server shows it (0 while none).
Window mappedWindowOf(Display* d, pid_t pid, QRect& rect)
{
    // Interned on the first call only.
    static const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // Only the root's direct children are searched, so the pid property must sit on a top-level
    // window.
    if (!XQueryTree(d, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned int k = 0; k < count && !found; ++k) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        // One 32-bit CARDINAL item; Xlib returns format-32 data as an array of long, hence the
        // unsigned long read.
        const bool ours = XGetWindowProperty(d, children[k], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                                             &after, &data) == Success
                          && data && n == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data)
            XFree(data);
        XWindowAttributes a;
        // A window counts only once viewable, so a created but unmapped window leaves 0 and the
        // next poll tries again.
        if (ours && XGetWindowAttributes(d, children[k], &a) && a.map_state == IsViewable) {
            found = children[k];
            rect = QRect(a.x, a.y, a.width, a.height);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// The child never returns: it exits 126 when the folder cannot be entered and 127 when exec fails.
pid_t spawn(const std::string& exe, const fs::path& folder, const std::string& display, const std::string& log)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // stdout and stderr share the one log; without it, output goes where the parent's goes.
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        // No sound server and no session bus, alike for both programs.
        setenv("PULSE_SERVER", ("unix:" + (folder / "run" / "no-sound-server").string()).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    // waitpid reaps the child, so its /proc entries disappear; peak memory must be read before
    // this call.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Milliseconds since the spawn, -1 until reached.
struct Timeline {
    double mapped = -1, playable = -1, idle = -1;
    double peakMiB = -1;
};

class Race {
public:
    // The preview is converted to ARGB32 once, so its pixels compare directly with every grab;
    // throws when the server cannot be reached.
    explicit Race(XServer& x) : x_(x), d_(XOpenDisplay(x.displayName().c_str()))
    {
        if (!d_)
            throw std::runtime_error("cannot connect to " + x.displayName());
        const PuzzleFiles p = PuzzleFiles::read(buildFolder() / "picture", kPuzzle);
        preview_ = p.preview.convertToFormat(QImage::Format_ARGB32);
    }
    ~Race() { XCloseDisplay(d_); }

    Timeline floor(int run)
    {
        // Each floor run gets a fresh scratch folder, removed after the kill.
        const fs::path folder = scratch();
        const pid_t pid = spawn((buildFolder() / "bench" / "puzzle-floor").string(), folder, x_.displayName(),
                                (artifactFolder() / ("bench-floor-" + std::to_string(run) + ".log")).string());
        Timeline t = watch(pid, false);
        t.peakMiB = peakResidentMiB(pid);
        stop(pid);
        fs::remove_all(folder);
        return t;
    }

    Timeline game(int run)
    {
        GameSession copy(x_, "bench-start-" + std::to_string(run));   // the program and its data, copied
        // Every game run starts kPuzzle from the same saved layout, with each of the 208 pieces at
        // its design slot position.
        SavedLayout s{kPuzzle, "NO", {}};
        for (int i = 0; i < 208; ++i)
            s.pos.emplace_back(kSlotDesignPositions[size_t(i)][0], kSlotDesignPositions[size_t(i)][1]);
        writeFile(copy.layoutFile(), s.text());
        const pid_t pid = spawn((copy.root() / "puzzle").string(), copy.root(), x_.displayName(),
                                (artifactFolder() / ("bench-start-" + std::to_string(run) + ".log")).string());
        Timeline t = watch(pid, true);
        // Playing first makes the peak cover the game in use, not just its start.
        play();
        t.peakMiB = peakResidentMiB(pid);
        stop(pid);
        // The waiting program of the load is gone well before the next run.
        pause(600ms);
        return t;
    }

private:
    static fs::path scratch()
    {
        char folder[] = "/tmp/puzzle-bench-floor-XXXXXX";
        // mkdtemp replaces the six X's in place and creates the folder.
        const fs::path root = mkdtemp(folder);
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        return root;
    }

    // Polls the server and the process from the spawn on: when the window
    // is mapped, when it shows the puzzle (the game) and when the main
    // thread has then been quiet for kQuietMs.
    Timeline watch(pid_t pid, bool isGame)
    {
        Timeline t;
        QElapsedTimer clock;
        clock.start();
        long long lastCpu = -1;
        double quietSince = 0;
        while (clock.elapsed() < 30000) {
            const double now = clock.nsecsElapsed() / 1e6;
            const long long cpu = mainThreadCpuNs(pid);
            if (cpu < 0)
                throw std::runtime_error(isGame ? "the game ended" : "the floor program ended");
            // Any change in the thread's processor time restarts the quiet window.
            if (cpu != lastCpu) {
                lastCpu = cpu;
                quietSince = now;
            }
            // Once a window is found, the search stops; window_ and rect_ keep that window.
            if (t.mapped < 0 && (window_ = mappedWindowOf(d_, pid, rect_)))
                t.mapped = now;
            // The floor counts as playable as soon as it is mapped; the game only once the grab
            // matches the preview.
            if (t.mapped >= 0 && t.playable < 0 && (!isGame || showsPuzzle()))
                t.playable = now;
            // Example: playable at 400 ms with the last processor-time change at 520 ms; the first
            // poll at 550 ms or later returns idle = 520.
            if (t.playable >= 0 && now - std::max(quietSince, t.playable) >= kQuietMs) {
                t.idle = std::max(quietSince, t.playable);
                return t;
            }
            std::this_thread::sleep_for(kPollEvery);
        }
        throw std::runtime_error(isGame ? "the game never showed the 208-piece puzzle, idle"
                                        : "the floor program never came up, idle");
    }

    // The canvas shares the window's left and bottom edges: a window at y 40 with height 700 gives
    // bottom() + 1 = 740, and the canvas starts kCanvasHeight above that.
    QPoint canvas() const { return {rect_.x(), rect_.bottom() + 1 - kCanvasHeight}; }

    // The middle of the preview panel shows the puzzle's preview: a small
    // square of it, so that looking costs the X server little while the
    // game draws.
    bool showsPuzzle()
    {
        const QRect watched(QPoint(95, 60), QSize(60, 60));
        const QImage shot = x_.grab(watched.translated(kPreviewRect.topLeft() + canvas()));
        int equal = 0, compared = 0;
        // Every second pixel both ways: 30 × 30 = 900 samples.
        for (int y = 0; y < watched.height(); y += 2)
            for (int x = 0; x < watched.width(); x += 2) {
                const QRgb a = shot.pixel(x, y), b = preview_.pixel(watched.topLeft() + QPoint(x, y));
                ++compared;
                equal += std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6
                         && std::abs(qBlue(a) - qBlue(b)) <= 6;
            }
        // Each channel must be within 6. Of 900 samples, more than 855 must match.
        return equal > compared * 95 / 100;
    }

    // A little play, as in the game's memory row: drags over the board, a
    // frame drawn on the background, the list opened and shut.
    void play()
    {
        // Holds button 1 and moves in 12 steps of 8 ms, then pauses 40 ms after the release.
        auto drag = [&](QPoint from, QPoint to) {
            const QPoint a = canvas() + from, b = canvas() + to;
            x_.moveTo(a.x(), a.y());
            x_.button(1, true);
            for (int k = 1; k <= 12; ++k) {
                // Integer steps k/12 of the way; k = 12 lands exactly on the target.
                const QPoint p = a + (b - a) * k / 12;
                x_.moveTo(p.x(), p.y());
                pause(8ms);
            }
            x_.button(1, false);
            pause(40ms);
        };
        // Drags pieces 4 to 9, grabbed 15 pixels inside their slot positions, to points spaced
        // along a diagonal.
        for (int i = 0; i < 6; ++i)
            drag({kSlotDesignPositions[size_t(4 + i)][0] + 15, kSlotDesignPositions[size_t(4 + i)][1] + 15},
                 {400 + 60 * i, 200 + 20 * i});
        drag({330, 300}, {600, 480});
        // "Nuovo schema" is the menu's second item: Alt+N opens the list.
        for (int k = 0; k < 2; ++k) {
            alt(true);
            x_.key("n");
            alt(false);
            pause(300ms);
        }
    }

    void alt(bool down)
    {
        Display* d = x_.dpy();
        // Alt_L is pressed through x_'s own display and synced, so the server has it before the
        // key.
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym("Alt_L")), down ? True : False, CurrentTime);
        XSync(d, False);
    }

    XServer& x_;
    Display* d_;
    QImage preview_;
    Window window_ = 0;
    QRect rect_;
};

// For example, 132 over 60 gives "2.20 x", through number's two-decimal case.
std::string ratio(double a, double b) { return number(a / b) + " x"; }

} // namespace

void measureStartAgainstFloor(std::vector<Row>& rows, int runs)
{
    XServer x;
    Race race(x);
    Row floorMap{"Floor program: main window mapped (Xvfb)", {}, "ms", ""};
    Row floorIdle{"Floor program: idle after its first frame", {}, "ms", ""};
    Row floorMemory{"Floor program: peak resident memory (VmHWM)", {}, "MiB", ""};
    Row gameMap{"Game, 208 pieces: main window mapped (Xvfb)", {}, "ms", ""};
    Row gameIdle{"Game, 208 pieces: playable and idle", {}, "ms", ""};
    Row gameMemory{"Game, 208 pieces: peak resident memory in play (VmHWM)", {}, "MiB", ""};
    constexpr int kWarmUps = 2;
    // Each round runs the floor, then the game. The first kWarmUps rounds run in full but are not
    // recorded.
    for (int k = 0; k < kWarmUps + runs; ++k) {
        const Timeline f = race.floor(k), g = race.game(k);
        if (k < kWarmUps)
            continue;
        floorMap.values.push_back(f.mapped);
        floorIdle.values.push_back(f.idle);
        floorMemory.values.push_back(f.peakMiB);
        gameMap.values.push_back(g.mapped);
        gameIdle.values.push_back(g.idle);
        gameMemory.values.push_back(g.peakMiB);
    }
    const double fm = median(floorMap.values);
    const double slowest = *std::max_element(gameIdle.values.begin(), gameIdle.values.end());
    gameMap.goal = "<= 1.2 x floor (now " + ratio(median(gameMap.values), fm) + ")";
    // The idle goal compares the game's idle median with the floor's mapped median, and the
    // slowest idle run with its own median.
    gameIdle.goal = "<= 2 x floor's map (now " + ratio(median(gameIdle.values), fm) + "), slowest <= 1.3 x median (now "
                    + ratio(slowest, median(gameIdle.values)) + ")";
    gameMemory.goal = "<= 1.3 x floor (now " + ratio(median(gameMemory.values), median(floorMemory.values)) + ")";
    for (const Row& r : {floorMap, floorIdle, floorMemory, gameMap, gameIdle, gameMemory})
        rows.push_back(r);
}
