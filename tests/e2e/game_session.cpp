/*
 * Supports end-to-end tests that run a puzzle game under a test X server, drive it with pointer
 * and key events, and check its screen against the game's own picture data. PuzzleFiles::read cuts
 * the preview and piece images out of a GIF bundle and reads the solved positions; SavedLayout
 * writes and parses a saved arrangement in fixed columns. topmostPieces works out which piece
 * should be visible at each canvas pixel from a stacking order, and checkPiecesShown compares a
 * screenshot against that. GameSession owns one game process, from start through window lookup,
 * input and exit: running() is where the child is normally reaped and its exit status cached, and
 * canvas and menu geometry are derived from the main window and client_ size on every call.
 */
#include "game_session.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <grp.h>
#include <thread>
#include <unistd.h>

// The folder comes from the PUZZLE_BUILD_DIR macro, fixed at compile time.
fs::path buildFolder() { return PUZZLE_BUILD_DIR; }

// Returns the pids whose /proc/<pid>/exe link equals program exactly, so program must be a
// resolved path, as the kernel reports resolved paths.
std::vector<pid_t> processesOf(const fs::path& program)
{
    std::vector<pid_t> out;
    std::error_code ec;
    // With the error_code overload, an unreadable /proc ends the loop at once and the result is
    // empty instead of throwing.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Only all-digit entries are processes; names such as "self" or "net" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code e;
        // Links that cannot be read, such as another user's processes or one that exited during
        // the scan, set e and are skipped.
        if (fs::read_symlink(entry.path() / "exe", e) == program && !e)
            out.push_back(pid_t(std::stoi(name)));
    }
    return out;
}

// Called before every artifact write; create_directories does nothing when the folder already
// exists.
fs::path artifactFolder()
{
    const fs::path p = buildFolder() / "e2e-artifacts";
    fs::create_directories(p);
    return p;
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file that cannot be opened leaves the stream failed too, so both open and write failures
// throw.
void writeFile(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

namespace {

// Splits on '\n' and drops a trailing '\r', so CRLF and LF files give the same lines; a last line
// without a newline is kept, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Only spaces and tabs are stripped; an all-blank string gives "".
std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Returns buf so the result can be appended straight to a std::string; one-argument formats ignore
// b, and output longer than size is cut short.
char* format(char* buf, size_t size, const char* fmt, int a, int b = 0)
{
    std::snprintf(buf, size, fmt, a, b);
    return buf;
}

// Each of red, green and blue may differ by up to 6; alpha is not compared.
bool sameColour(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6
        && std::abs(qBlue(a) - qBlue(b)) <= 6;
}

} // namespace

// Writes the puzzle key, then the piece count as three digits, a space and the flag, then each
// position as top and left in four digits, all ending in CRLF. Pieces at (7,3) and (10,250) with
// flag "NO" give "002 NO", "0003 0007", "0250 0010".
std::string SavedLayout::text() const
{
    char buf[32];
    std::string s = puzzle + "\r\n";
    s += format(buf, sizeof buf, "%03d ", int(pos.size())) + flag + "\r\n";
    for (const QPoint& p : pos)
        s += format(buf, sizeof buf, "%04d %04d\r\n", p.y(), p.x());
    return s;
}

// Reads the fixed columns that text() writes: count in columns 0-2, flag in columns 4-5, and on
// each position line top in columns 0-3 and left in 5-8.
SavedLayout SavedLayout::parse(const std::string& text)
{
    const auto l = lines(text);
    if (l.size() < 2)
        throw std::runtime_error("saved layout shorter than two lines");
    SavedLayout s;
    s.puzzle = trim(l[0]);
    // atoi stops at the first non-digit, so a missing or malformed count reads as 0 and no
    // positions are read.
    const int count = std::atoi(l[1].substr(0, 3).c_str());
    s.flag = l[1].size() > 4 ? l[1].substr(4, 2) : "";
    if (int(l.size()) < 2 + count)
        throw std::runtime_error("saved layout with fewer lines than pieces");
    for (int i = 0; i < count; ++i) {
        const std::string& p = l[2 + i];
        // The file holds top before left, so the two fields swap here into QPoint(left, top); a
        // position line shorter than five characters makes substr throw std::out_of_range.
        s.pos.emplace_back(std::atoi(p.substr(5, 4).c_str()), std::atoi(p.substr(0, 4).c_str()));
    }
    return s;
}

// Loaded on first use and then shared; if loading throws, the static stays uninitialised and the
// next call tries again.
const PuzzleFiles& smallest()
{
    static const PuzzleFiles d = PuzzleFiles::read(buildFolder() / "picture", "PICTURE_1.txt");
    return d;
}

QRect pieceRect(const PuzzleFiles& d, int i, QPoint at) { return QRect(at, d.pieces[size_t(i)].size()); }

// Cells are squares 12 pixels larger than the biggest piece side, laid out row by row from `from`
// while a whole cell stays below `limit`. Cells touching the solved board, grown by 12 on each
// side, are left out. With a largest side of 80 (cell 92), from.x 300 and limit.x 1000, lefts run
// 300, 392 … 852, seven columns.
std::vector<QPoint> cellsClearOfBoard(const PuzzleFiles& d, QPoint from, QPoint limit)
{
    int cell = 0;
    for (const QImage& p : d.pieces)
        cell = std::max({cell, p.width(), p.height()});
    cell += 12;
    QRect solved;
    for (size_t i = 0; i < d.pieces.size(); ++i)
        solved = solved.united(pieceRect(d, int(i), d.solution[i]));
    solved.adjust(-12, -12, 12, 12);
    std::vector<QPoint> cells;
    for (int top = from.y(); top + cell < limit.y(); top += cell)
        for (int left = from.x(); left + cell < limit.x(); left += cell)
            if (!QRect(left, top, cell, cell).intersects(solved))
                cells.emplace_back(left, top);
    return cells;
}

std::vector<QPoint> gridLayout(const PuzzleFiles& d)
{
    // The result can hold fewer points than there are pieces when the area runs out; it is not
    // padded.
    std::vector<QPoint> out = cellsClearOfBoard(d, {300, 12}, {kCanvasWidth - 10, kCanvasHeight - 70});
    if (out.size() > d.pieces.size())
        out.resize(d.pieces.size());
    return out;
}

// Gives 0..n-1, the stacking order in which later indices lie on top in topmostPieces.
std::vector<int> indexOrder(size_t n)
{
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = int(i);
    return order;
}

// Finds the pixel nearest the piece centre, by x plus y distance, whose whole 7x7 neighbourhood is
// opaque, keeping 4 pixels from the edges so the neighbourhood stays inside the image. Ties keep
// the first pixel in row-major order; a piece with no such pixel gives (-1,-1).
QPoint grabPoint(const QImage& piece)
{
    QPoint best(-1, -1);
    int bestDistance = 1 << 30;
    for (int y = 4; y < piece.height() - 4; ++y)
        for (int x = 4; x < piece.width() - 4; ++x) {
            bool solid = true;
            for (int dy = -3; dy <= 3 && solid; ++dy)
                for (int dx = -3; dx <= 3 && solid; ++dx)
                    solid = qAlpha(piece.pixel(x + dx, y + dy)) == 255;
            const int dist = std::abs(x - piece.width() / 2) + std::abs(y - piece.height() / 2);
            if (solid && dist < bestDistance) {
                bestDistance = dist;
                best = QPoint(x, y);
            }
        }
    return best;
}

PuzzleFiles PuzzleFiles::read(const fs::path& data, const std::string& key)
{
    PuzzleFiles d;
    const auto desc = lines(readFile(data / key));
    if (desc.size() < 3)
        throw std::runtime_error(key + ": description too short");
    const int count = std::atoi(desc[0].substr(0, 3).c_str());
    // A trimmed first line shorter than four characters makes substr throw std::out_of_range.
    d.title = trim(desc[0]).substr(4);
    d.mask = trim(desc[1]);
    // The last three characters of key are replaced, so "PICTURE_1.txt" reads "PICTURE_1.gif".
    const std::string bundle = readFile(data / (key.substr(0, key.size() - 3) + "gif"));
    size_t offset = 0;
    // offset is shared by every call, so the pictures must be cut in the order their lengths are
    // listed: preview first, then pieces.
    auto cut = [&](const std::string& lengthLine) {
        const size_t length = size_t(std::atol(trim(lengthLine).c_str()));
        QImage picture = QImage::fromData(QByteArray(bundle.data() + offset, qsizetype(length)), "GIF");
        offset += length;
        if (picture.isNull())
            throw std::runtime_error(key + ": sub-picture at byte " + std::to_string(offset) + " does not decode");
        // Converted so that pixel() carries the alpha used by matchPicture, grabPoint and
        // topmostPieces.
        return picture.convertToFormat(QImage::Format_ARGB32);
    };
    d.preview = cut(desc[2]);
    for (int i = 0; i < count; ++i)
        d.pieces.push_back(cut(desc.at(3 + size_t(i))));

    // Characters from index 8 onward are read as the number: "PICTURE_1.txt" gives atoi("1.txt") =
    // 1 and the file "soluzione_001.txt".
    const int number = std::atoi(key.substr(8).c_str());
    char name[64];
    std::snprintf(name, sizeof name, "soluzione_%03d.txt", number);
    // Solution lines are read until the first blank line; each holds two numbers separated by ';',
    // in file order matching the pieces.
    for (const std::string& line : lines(readFile(data / name))) {
        if (trim(line).empty())
            break;
        std::string a, b;
        bool second = false;
        // Spaces are dropped and commas become decimal points, so "12,6 ; 40" gives a "12.6" and b
        // "40", placed at kBoardOrigin plus (13, 40).
        for (char c : line) {
            if (c == ';')
                second = true;
            else if (c != ' ')
                (second ? b : a) += c == ',' ? '.' : c;
        }
        d.solution.emplace_back(kBoardOrigin.x() + int(std::nearbyint(std::strtod(a.c_str(), nullptr))),
                                kBoardOrigin.y() + int(std::nearbyint(std::strtod(b.c_str(), nullptr))));
    }
    return d;
}

// Counts only opaque picture pixels that land inside the shot and, when a mask is given, on a mask
// pixel with index non-zero; mask is indexed in shot coordinates, so it must have the shot's size.
Match matchPicture(const QImage& shot, const QImage& picture, QPoint at, const QImage* mask)
{
    Match m;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qAlpha(p) != 255)
                continue;
            const QPoint s = at + QPoint(x, y);
            if (!shot.rect().contains(s))
                continue;
            if (mask && mask->pixelIndex(s) == 0)
                continue;
            ++m.compared;
            if (sameColour(p, shot.pixel(s)))
                ++m.equal;
        }
    }
    return m;
}

// Builds a per-pixel map of the canvas holding -1 for nothing, kShadowed, or the index of the
// piece on top. Pieces are painted in order, so later ones cover earlier ones. A loose piece first
// marks every pixel within kShadowReach of its opaque pixels as shadowed, which removes from
// comparison whatever an earlier piece showed there; a piece at its home casts no shadow.
std::vector<int> topmostPieces(const std::vector<QImage>& pieces, const std::vector<QPoint>& pos,
                               const std::vector<int>& order, const std::vector<QPoint>& homes)
{
    std::vector<int> owner(size_t(kCanvasWidth) * kCanvasHeight, -1);
    // Points off the canvas give nullptr, so parts of pieces outside it are simply dropped.
    auto at = [&](QPoint s) -> int* {
        return s.x() >= 0 && s.y() >= 0 && s.x() < kCanvasWidth && s.y() < kCanvasHeight
                   ? &owner[size_t(s.y()) * kCanvasWidth + size_t(s.x())]
                   : nullptr;
    };
    for (int i : order) {
        const QImage& pic = pieces[size_t(i)];
        const bool loose = homes.empty() || pos[size_t(i)] != homes[size_t(i)];
        // A loose piece's edge and shadow, beneath it, over what lies there.
        if (loose)
            for (int y = 0; y < pic.height(); ++y)
                for (int x = 0; x < pic.width(); ++x)
                    if (qAlpha(pic.pixel(x, y)) == 255)
                        for (int dy = -kShadowReach.top(); dy <= kShadowReach.bottom(); ++dy)
                            for (int dx = -kShadowReach.left(); dx <= kShadowReach.right(); ++dx)
                                if (int* o = at(pos[size_t(i)] + QPoint(x + dx, y + dy)))
                                    *o = kShadowed;
        // Runs after the shadow pass, so a piece's own opaque pixels are not left marked as its
        // shadow.
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x)
                if (int* o = at(pos[size_t(i)] + QPoint(x, y)); o && qAlpha(pic.pixel(x, y)) == 255)
                    *o = i;
    }
    return owner;
}

// Returns "" when every piece with at least 20 visible pixels matches at least minShare of them,
// otherwise a message about the first failing piece in stacking order. The owner map uses
// kCanvasWidth and kCanvasHeight, so canvas must have that size.
std::string checkPiecesShown(const QImage& canvas, const std::vector<QImage>& pieces,
                             const std::vector<QPoint>& pos, const std::vector<int>& order, double minShare,
                             const std::vector<QPoint>& homes)
{
    const std::vector<int> owner = topmostPieces(pieces, pos, order, homes);
    for (int i : order) {
        // Rebuilt for each piece: only pixels this piece owns in the map have index 1, so pixels
        // covered or shadowed by others are not compared.
        QImage mask(canvas.size(), QImage::Format_Indexed8);
        mask.setColorCount(2);
        mask.fill(0);
        int visible = 0;
        for (int y = 0; y < kCanvasHeight; ++y)
            for (int x = 0; x < kCanvasWidth; ++x)
                if (owner[size_t(y) * kCanvasWidth + size_t(x)] == i) {
                    mask.setPixel(x, y, 1);
                    ++visible;
                }
        if (visible < 20)
            continue;   // all but hidden: nothing to see
        const Match m = matchPicture(canvas, pieces[size_t(i)], pos[size_t(i)], &mask);
        if (m.share() < minShare)
            return "piece " + std::to_string(i) + " at Left " + std::to_string(pos[size_t(i)].x()) + ", Top "
                 + std::to_string(pos[size_t(i)].y()) + ": " + std::to_string(m.equal) + " of "
                 + std::to_string(m.compared) + " visible pixels shown";
    }
    return "";
}

// Groups true entries into inclusive [first, last] runs, joining a run to the previous one when
// fewer than minGap false entries separate them. With profile T F T F F T and minGap 2: (0,0),
// then gap 1 joins it into (0,2), then gap 2 starts (5,5).
std::vector<std::pair<int, int>> clusters(const std::vector<bool>& profile, int minGap)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < int(profile.size()); ++i) {
        if (!profile[size_t(i)])
            continue;
        if (!out.empty() && i - out.back().second - 1 < minGap)
            out.back().second = i;
        else
            out.emplace_back(i, i);
    }
    return out;
}

// --- GameSession ---

GameSession::GameSession(XServer& x, const std::string& name) : x_(x), name_(name)
{
    // mkdtemp replaces the XXXXXX in place, so each session gets its own folder.
    char folder[] = "/tmp/puzzle-e2e-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("mkdtemp failed");
    root_ = folder;
    data_ = root_ / "picture";
    // A copy, not a link: the game finds its data folder beside its own
    // executable, after links are resolved.
    fs::copy_file(buildFolder() / "puzzle", root_ / "puzzle");
    fs::copy(buildFolder() / "picture", root_ / "picture", fs::copy_options::recursive);
    // fs::remove returns false without throwing when the file is absent.
    fs::remove(root_ / "picture" / "FileTemp.gif");
    fs::remove(root_ / "picture" / "finestra.ini");   // a window sized by hand in the build folder
    fs::create_directories(root_ / "run");
    // XDG_RUNTIME_DIR is expected to be accessible only by its owner.
    fs::permissions(root_ / "run", fs::perms::owner_all);
}

GameSession::GameSession(XServer& x, const std::string& name, const InstalledRun& run)
    : x_(x), name_(name), installed_(run)
{
    char folder[] = "/tmp/puzzle-e2e-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("mkdtemp failed");
    root_ = folder;
    data_ = run.dataFolder;
    // The runtime folder belongs to the user who runs the game.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                               | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    // uid 0 means the game runs as the current user, so no ownership change is made.
    if (run.uid != 0 && ::chown((root_ / "run").c_str(), run.uid, run.gid) != 0)
        throw std::runtime_error("chown of the runtime folder failed");
}

// kill() reaps the child before the folder goes; removal errors are ignored so the destructor
// cannot throw.
GameSession::~GameSession()
{
    kill();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// The parent returns right after fork; the child sets its folder, log, environment and user, then
// replaces itself with the game. Exit statuses 126 (chdir), 125 (user change) and 127 (exec) tell
// a failed step apart through running() and waitExit.
void GameSession::start(const std::vector<std::string>& args)
{
    const std::string log = (artifactFolder() / (name_ + ".log")).string();
    status_.reset();   // a game started again in the same session
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (chdir(root_.c_str()) != 0)
            _exit(126);
        // The log is truncated at each start, so a restart in the same session overwrites the
        // previous run's output.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        setenv("DISPLAY", x_.displayName().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        // Silent unless a test gives it its own sound server: no sound on the
        // developer's speakers, no sound server started for the game.
        if (!getenv("PULSE_SERVER"))
            setenv("PULSE_SERVER", ("unix:" + (root_ / "run" / "no-sound-server").string()).c_str(), 1);
        // Test-set variables come after the defaults and so override them; the installed-run
        // settings below override both.
        for (const auto& [name, value] : environment_)
            setenv(name.c_str(), value.c_str(), 1);
        std::string exe = (root_ / "puzzle").string();
        if (installed_) {
            exe = installed_->program.string();
            setenv("HOME", installed_->home.c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            // Only this install's data below the player's folder, whatever
            // else the machine has installed.
            setenv("XDG_DATA_DIRS", (installed_->program.parent_path().parent_path() / "share").c_str(), 1);
            if (!installed_->runtime.empty())
                setenv("XDG_RUNTIME_DIR", installed_->runtime.c_str(), 1);
            for (const auto& [name, value] : installed_->env) {
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
            // Groups and gid are changed first, while still privileged; after setuid they could no
            // longer be changed.
            if (installed_->uid != 0
                && (setgroups(0, nullptr) != 0 || setgid(installed_->gid) != 0 || setuid(installed_->uid) != 0))
                _exit(125);
        }
        // argv[0] is the executable's path, followed by the test's arguments and the terminating
        // null that execv requires.
        std::vector<char*> argv{exe.data()};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
}

// Polls the game's windows for the titled box; the last matching window wins, and a default box
// with id 0 comes back when none appears within 20 s or the game ends.
XServer::TopWindow GameSession::waitForMessageBox()
{
    XServer::TopWindow box;
    waitFor(
        [&] {
            for (const auto& w : windowsOfGame())
                if (w.name == "puzzle - errore")
                    box = w;
            return box.id != 0 || !running();
        },
        20s);
    return box;
}

XServer::TopWindow GameSession::waitForDialog(const std::string& title, std::chrono::milliseconds timeout)
{
    XServer::TopWindow dialog;
    waitFor(
        [&] {
            for (const auto& w : windowsOfGame())
                if (w.name == title)
                    dialog = w;
            return dialog.id != 0 || !running();
        },
        timeout);
    return dialog;
}

// Returns whether the dialog's window is gone within 5 s after the key; the pause gives the focus
// time to arrive before the key is sent.
bool GameSession::answer(const XServer::TopWindow& dialog, const char* key)
{
    auto gone = [&] {
        for (const auto& w : windowsOfGame())
            if (w.id == dialog.id)
                return false;
        return true;
    };
    x_.focus(dialog.id);
    pause(100ms);
    x_.key(key);
    return waitFor(gone, 5s);
}

// Expects the game to end once the box is closed; returns its exit status, or no value if it is
// still running after both tries.
std::optional<int> GameSession::acknowledge(const XServer::TopWindow& box)
{
    x_.focus(box.id);
    x_.key("Return");
    auto status = waitExit(5s);
    if (!status) {
        // Without a window manager the focus may not have reached the box:
        // click its only button, at its lower right.
        x_.moveTo(box.rect.right() - 50, box.rect.bottom() - 22);
        x_.button(1, true);
        x_.button(1, false);
        status = waitExit(5s);
    }
    return status;
}

// Reaps the child without blocking and caches the status the shell way: an exit code, or 128 plus
// the signal, so SIGKILL gives 137. Once cached, later calls return false without waiting again.
bool GameSession::running()
{
    if (pid_ <= 0 || status_)
        return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

// Polls every 20 ms; the result is empty when the game is still running at the timeout.
std::optional<int> GameSession::waitExit(std::chrono::milliseconds timeout)
{
    waitFor([&] { return !running(); }, timeout, 20ms);
    return status_;
}

// The blocking waitpid reaps the child, so no zombie is left and later running() calls see the
// cached 137.
void GameSession::kill()
{
    if (running()) {
        ::kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
        status_ = 128 + SIGKILL;
    }
}

// Only viewable windows owned by the game's pid and wider than 8 pixels count.
std::vector<XServer::TopWindow> GameSession::windowsOfGame()
{
    std::vector<XServer::TopWindow> out;
    for (const auto& w : x_.topWindows())
        if (w.viewable && w.pid == pid_ && w.rect.width() > 8)
            out.push_back(w);
    return out;
}

// The main window is as wide as the client area and taller than it by the menu bar; an empty
// TopWindow comes back when none matches.
XServer::TopWindow GameSession::mainWindow()
{
    for (const auto& w : windowsOfGame())
        if (w.rect.width() == client_.width() && w.rect.height() > client_.height())
            return w;
    return {};
}

// The canvas is bottom-aligned in the window: a window at y 100 with height 530 and a 480-high
// client area has bottom 629, so the canvas starts at 630 - 480 = 150.
QRect GameSession::canvasRect()
{
    const QRect w = mainWindow().rect;
    if (w.isEmpty())
        throw std::runtime_error("the game has no window");
    // The canvas is the window's client area below the menu bar.
    return QRect(w.x(), w.bottom() + 1 - client_.height(), client_.width(), client_.height());
}

// The strip above the canvas: the window's height minus the client height.
QRect GameSession::menuBarRect()
{
    const QRect w = mainWindow().rect;
    return QRect(w.x(), w.y(), w.width(), w.height() - client_.height());
}

namespace {

// The waiting program's processes that run from this session's data folder.
int waitingPrograms(const fs::path& exe) { return int(processesOf(exe).size()); }

} // namespace

// Returns the first viewable window, owned by another known pid, that overlaps the game window.
std::optional<XServer::TopWindow> GameSession::waitingWindow()
{
    const QRect game = mainWindow().rect;
    for (const auto& w : x_.topWindows())
        if (w.viewable && w.pid != pid_ && w.pid != 0 && w.rect.width() > 8 && w.rect.intersects(game))
            return w;
    return std::nullopt;
}

// The waiting program the game starts: beside its data, or, installed, the
// installed one (the player's folder holds no link to it).
fs::path GameSession::waitingProgram() const
{
    // Resolved with canonical so it compares equal to /proc exe links; canonical throws when the
    // file does not exist.
    if (installed_)
        return fs::canonical(installed_->program.parent_path() / "../libexec/puzzle-gioco/attesa");
    return fs::canonical(dataFolder() / "attesa");
}

int GameSession::waitingProgramsRunning() { return waitingPrograms(waitingProgram()); }

// Waits in three phases: up to 2 s for the program to appear, without failing if it was missed; up
// to 10 s for every copy to exit; then up to 5 s for other processes' windows to leave the game
// window. Unlike waitingWindow, the last phase also counts windows with pid 0.
void GameSession::waitForWaitingProgram()
{
    const fs::path exe = waitingProgram();
    // A load starts it first thing; it closes itself well within a second
    // and, while shown, lies over the board. Called late, it has come and
    // gone already.
    waitFor([&] { return waitingPrograms(exe) > 0; }, 2s, 10ms);
    waitFor([&] { return waitingPrograms(exe) == 0; }, 10s, 20ms);
    const QRect game = mainWindow().rect;
    waitFor(
        [&] {
            for (const auto& w : x_.topWindows())
                if (w.viewable && w.pid != pid_ && w.rect.width() > 8 && w.rect.intersects(game))
                    return false;
            return true;
        },
        5s);
}

// Grabs every 60 ms until two grabs in a row are equal, for at most 5 s, and returns the latest
// grab whether or not it settled.
QImage GameSession::settledCanvas()
{
    QImage last = canvas();
    waitFor(
        [&] {
            pause(60ms);
            QImage next = canvas();
            const bool same = next == last;
            last = next;
            return same;
        },
        5s, 0ms);
    return last;
}

// Fills why and returns false if the game exits or its title never starts with "Puzzle: " within
// timeout; on success it also waits for the waiting program and a still canvas.
bool GameSession::waitReady(std::string& why, std::chrono::milliseconds timeout)
{
    const bool titled = waitFor(
        [&] {
            if (!running())
                return true;
            return mainWindow().name.rfind("Puzzle: ", 0) == 0;
        },
        timeout);
    if (!running()) {
        why = "the game ended with status " + std::to_string(status_.value_or(-1));
        return false;
    }
    if (!titled) {
        why = "no window titled \"Puzzle: ...\" (title now \"" + mainWindow().name + "\")";
        return false;
    }
    waitForWaitingProgram();
    x_.moveTo(0, 0);   // the pointer out of the way of hover effects
    settledCanvas();
    return true;
}

// The five widest gaps separate six items, so the fifth-widest is the split threshold: gaps 3, 20,
// 4, 25, 18, 30, 22 sort to 30, 25, 22, 20, 18, 4, 3, giving 18, and splitting at each gap of 18
// or more yields six groups. Fewer than six runs give no items; gaps equal to the threshold can
// give more than six.
std::vector<QPoint> menuItemCentres(const QImage& shot)
{
    // Columns holding dark text pixels; the items' words are closer to each
    // other than the items are, so the five widest gaps separate the six items.
    std::vector<bool> dark(size_t(shot.width()), false);
    // A 2-pixel border is skipped on every side.
    for (int x = 2; x < shot.width() - 2; ++x)
        for (int y = 2; y < shot.height() - 2; ++y)
            if (qGray(shot.pixel(x, y)) < 110)
                dark[size_t(x)] = true;
    // minGap 1 joins only touching columns, so every blank column starts a new run.
    const auto runs = clusters(dark, 1);
    std::vector<int> gaps;
    for (size_t k = 1; k < runs.size(); ++k)
        gaps.push_back(runs[k].first - runs[k - 1].second);
    std::vector<int> sorted = gaps;
    std::sort(sorted.rbegin(), sorted.rend());
    if (sorted.size() < 5)
        return {};
    const int separator = sorted[4];
    std::vector<QPoint> items;
    int first = runs.front().first;
    // k equal to runs.size() closes the last item, which has no gap after it.
    for (size_t k = 1; k <= runs.size(); ++k) {
        if (k == runs.size() || gaps[k - 1] >= separator) {
            const int last = runs[k - 1].second;
            items.emplace_back((first + last) / 2, shot.height() / 2);
            if (k < runs.size())
                first = runs[k].first;
        }
    }
    return items;
}

// The pointer is moved away first so no item is hover-highlighted in the grab; centres are
// returned in screen coordinates.
std::vector<QPoint> GameSession::menuItems()
{
    x_.moveTo(0, 0);
    pause(50ms);
    const QRect bar = menuBarRect();
    std::vector<QPoint> items = menuItemCentres(x_.grab(bar));
    for (QPoint& p : items)
        p += bar.topLeft();
    return items;
}

// Requires exactly six items, so a misread menu bar throws instead of clicking the wrong place.
void GameSession::clickMenu(int item)
{
    const auto items = menuItems();
    if (items.size() != 6)
        throw std::runtime_error("found " + std::to_string(items.size()) + " menu items instead of 6");
    x_.moveTo(items[size_t(item)].x(), items[size_t(item)].y());
    pause(60ms);
    x_.button(1, true);
    pause(60ms);
    x_.button(1, false);
    pause(60ms);
    x_.moveTo(0, 0);
}

// p is in canvas coordinates and is turned into screen coordinates from the canvas's current
// position.
void GameSession::click(QPoint p, int button)
{
    const QPoint o = canvasRect().topLeft();
    x_.moveTo(o.x() + p.x(), o.y() + p.y());
    pause(40ms);
    x_.button(button, true);
    pause(40ms);
    x_.button(button, false);
    pause(40ms);
}

// Moves in steps of about 8 pixels, at least 4, with the button held. At step steps / 2 it pauses
// and calls midway while still pressed; from (0,0) to (100,0) gives 12 steps and midway at x 50.
// released_ records the release time.
void GameSession::drag(QPoint from, QPoint to, int button, const std::function<void()>& midway)
{
    const QPoint o = canvasRect().topLeft();
    x_.moveTo(o.x() + from.x(), o.y() + from.y());
    pause(60ms);
    x_.button(button, true);
    pause(60ms);
    const QPoint d = to - from;
    const int steps = std::max(4, int(std::hypot(d.x(), d.y()) / 8));
    for (int k = 1; k <= steps; ++k) {
        const QPoint p = from + QPoint(d.x() * k / steps, d.y() * k / steps);
        x_.moveTo(o.x() + p.x(), o.y() + p.y());
        pause(12ms);
        if (k == steps / 2 && midway) {
            pause(120ms);
            midway();
        }
    }
    pause(100ms);
    x_.button(button, false);
    released_ = Clock::now();
    pause(60ms);
}

void GameSession::save(const QImage& image, const std::string& name)
{
    image.save(QString::fromStdString((artifactFolder() / (name + ".png")).string()));
}

// Checks the dialog's upper half against the colour at (2,2) and succeeds when more than half the
// pixels differ: a 400x300 dialog grabs 400x150 = 60000 pixels and needs over 30000.
bool waitForPictureShown(XServer& x, const QRect& dialog, std::chrono::milliseconds timeout)
{
    return waitFor(
        [&] {
            const QImage shot = x.grab(QRect(dialog.topLeft(), QSize(dialog.width(), dialog.height() / 2)));
            const QRgb background = shot.pixel(2, 2);
            int differing = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int xx = 0; xx < shot.width(); ++xx)
                    differing += shot.pixel(xx, y) != background;
            return differing > shot.width() * shot.height() / 2;
        },
        timeout);
}

// Like start but general: stdin comes from /dev/null, output is appended to log when given, an
// empty value unsets a variable, and execvp searches PATH for args[0]. Exit statuses 126, 125 and
// 127 mark chdir, user change and exec failures.
pid_t spawnAs(const std::vector<std::string>& args, uid_t uid, gid_t gid,
              const std::vector<std::pair<std::string, std::string>>& env, const fs::path& folder,
              const fs::path& log)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (!log.empty()) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
        }
        for (const auto& [name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(126);
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(125);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Polls every 10 ms; a timeout of 0 or less waits forever. On timeout the child is killed and
// reaped and -1 returned, as also on a waitpid error; otherwise the status is an exit code or 128
// plus the signal.
int waitChild(pid_t pid, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (r < 0)
            return -1;
        if (timeoutMs > 0 && std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Waits with no time limit; uid 0 keeps the current user.
int runCommand(const std::vector<std::string>& args, uid_t uid, gid_t gid,
               const std::vector<std::pair<std::string, std::string>>& env)
{
    return waitChild(spawnAs(args, uid, gid, env), 0);
}

// Keeps regular files whose names start with PICTURE_ and end in .TXT ignoring case, keeps their
// own spelling, and sorts them ignoring case character by character, so "PICTURE_10.txt" comes
// before "PICTURE_2.txt".
std::vector<std::string> catalogue(const fs::path& data)
{
    std::vector<std::string> keys;
    for (const auto& e : fs::directory_iterator(data)) {
        std::string name = e.path().filename().string(), upper = name;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // The size check keeps substr in range for names shorter than four characters.
        if (e.is_regular_file() && upper.rfind("PICTURE_", 0) == 0 && upper.size() > 4
            && upper.substr(upper.size() - 4) == ".TXT")
            keys.push_back(name);
    }
    auto lower = [](std::string t) {
        for (char& c : t)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    return keys;
}

// Marks each row of the list area that has a pixel whose grey differs by more than 90 from column
// 5 of that row, ignoring the right-hand 22 columns. Rows less than 3 apart join into one text
// row; succeeds when there are count rows, polling every 100 ms for up to 5 s. rows keeps the last
// attempt either way.
bool listShows(GameSession& game, size_t count, std::vector<std::pair<int, int>>& rows)
{
    return waitFor(
        [&] {
            const QImage list = game.canvas().copy(kListRect);
            std::vector<bool> text(size_t(list.height()), false);
            for (int y = 3; y < list.height() - 3; ++y) {
                const QRgb ground = list.pixel(5, y);
                for (int x = 6; x < list.width() - 22; ++x)
                    if (std::abs(qGray(list.pixel(x, y)) - qGray(ground)) > 90)
                        text[size_t(y)] = true;
            }
            rows = clusters(text, 3);
            return rows.size() == count;
        },
        5s, 100ms);
}

void clickListRow(GameSession& game, const std::pair<int, int>& row)
{
    // Clicks 120 pixels into the list, at the vertical middle of the row's text.
    game.click(kListRect.topLeft() + QPoint(120, (row.first + row.second) / 2));
}

// Each attempt compares place with a grab taken just before that attempt's drag, so a change from
// an earlier attempt does not count twice.
bool dragUntilMoved(GameSession& game, QPoint from, QPoint to, const QRect& place, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QImage before = game.canvas().copy(place);
        game.drag(from, to);
        if (waitFor([&] { return game.canvas().copy(place) != before; }, 1s, 50ms))
            return true;
    }
    return false;
}
