// The installed game on the desktops players run: an X11 session with a
// window manager (openbox), and natively on Wayland (Weston, headless, and
// nested in an X server so that real pointer events reach it). Each plays
// the first puzzle, a piece dragged, saved and restored where input can be
// given; the waiting notice has no frame, no task-bar entry and lets the
// game keep the focus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>
#include <regex>
#include <sstream>

#include "installed.h"
#include "weston_session.h"

namespace {

constexpr int kMenuRicomincia = 2;

// Every piece in a cell of its own, clear of the board and of the preview:
// down the left, down the right, then along the bottom.
std::vector<QPoint> aroundTheBoard(const PuzzleFiles& d)
{
    int cell = 0;
    for (const QImage& p : d.pieces)
        cell = std::max({cell, p.width(), p.height()});
    cell += 10;
    std::vector<QPoint> out;
    for (int top = 300; top + cell < kCanvasHeight && out.size() < d.pieces.size(); top += cell)
        for (int left = 10; left + cell < 300 && out.size() < d.pieces.size(); left += cell)
            out.emplace_back(left, top);
    for (int left = 990; left + cell < kCanvasWidth && out.size() < d.pieces.size(); left += cell)
        for (int top = 10; top + cell < kCanvasHeight && out.size() < d.pieces.size(); top += cell)
            out.emplace_back(left, top);
    for (int left = 310; left + cell < 990 && out.size() < d.pieces.size(); left += cell)
        out.emplace_back(left, 525);
    return out;
}

// Where the game's canvas lies in a screenshot of a whole screen: found by
// the preview of the puzzle, which stands at a known place on it. (-1, -1)
// when it is not there.
QPoint findCanvas(const QImage& shot, const QImage& preview)
{
    std::vector<QPoint> probes;
    for (int y = 10; y < preview.height(); y += 29)
        for (int x = 10; x < preview.width(); x += 37)
            probes.emplace_back(x, y);
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6
            && std::abs(qBlue(a) - qBlue(b)) <= 6;
    };
    for (int y = 0; y + preview.height() <= shot.height(); ++y)
        for (int x = 0; x + preview.width() <= shot.width(); ++x) {
            bool all = true;
            for (const QPoint& p : probes)
                if (!(all = near(shot.pixel(x + p.x(), y + p.y()), preview.pixel(p))))
                    break;
            if (all && matchPicture(shot, preview, QPoint(x, y)).share() > 0.99)
                return QPoint(x, y) - kPreviewRect.topLeft();
        }
    return {-1, -1};
}

class Desktop : public Installed {
protected:
    const PuzzleFiles& first()
    {
        if (first_.pieces.empty())
            first_ = PuzzleFiles::read(shipped(), "PICTURE_1.txt");
        return first_;
    }

    // The player's folder holds a saved layout before the first start (the
    // game fills the rest around it): the pieces lie where the test knows.
    void prepareLayout(const SavedLayout& layout)
    {
        const fs::path data = run().dataFolder;
        fs::create_directories(data);
        writeFile(data / "num_schema.txt", layout.text());
        for (fs::path p = data / "num_schema.txt"; p != home_; p = p.parent_path())
            if (uid_ != 0) {
                ASSERT_EQ(chown(p.c_str(), uid_, gid_), 0) << p;
            }
    }

    // Whether a screenshot of a whole screen shows the first puzzle's canvas
    // with the pieces at `pos`: "" when it does, else what is wrong. Sets
    // `canvas` to where the canvas lies ((-1, -1) when it is not there).
    std::string firstPuzzleShown(const QImage& shot, const std::vector<QPoint>& pos, QPoint& canvas)
    {
        canvas = findCanvas(shot, first().preview);
        if (canvas.x() < 0)
            return "no canvas on the screen";
        return checkPiecesShown(shot.copy(QRect(canvas, QSize(kCanvasWidth, kCanvasHeight))), first().pieces, pos,
                                indexOrder(pos.size()));
    }

    // The game in a Wayland session of `weston`, with no X display to fall
    // back on and no platform named: it must choose Wayland by itself.
    InstalledRun onWayland(const Weston& weston)
    {
        InstalledRun r = run();
        r.env.insert(r.env.end(), {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", weston.socket()}});
        return r;
    }

    PuzzleFiles first_;
};

// --- X11 with a window manager ---

TEST_F(Desktop, UnderAWindowManagerTheNoticeHasNoFrameAndTheGameKeepsTheFocus)
{
    XServer x;   // a server of its own: the other tests run without a window manager
    x.startWindowManager();
    const std::vector<QPoint> grid = aroundTheBoard(first());
    ASSERT_EQ(grid.size(), first().pieces.size());
    prepareLayout(SavedLayout{"PICTURE_1.txt", "SI", grid});

    SavedLayout saved;
    {
        GameSession game(x, name_ + "-first", run());
        startAndWait(game);
        const XServer::TopWindow window = game.mainWindow();
        EXPECT_EQ(window.name, "Puzzle: " + first().title);
        // The window manager framed it and gave it the focus.
        const std::vector<long> frame = x.numbers(window.id, "_NET_FRAME_EXTENTS");
        ASSERT_EQ(frame.size(), 4u);
        EXPECT_GT(frame[2], 0) << "no title bar: the window manager did not manage the game";
        EXPECT_EQ(x.activeWindow(), window.id);
        const QImage shown = game.settledCanvas();
        game.save(x.grab(QRect(0, 0, 1600, 1000)), name_ + "-screen");
        EXPECT_EQ(checkPiecesShown(shown, first().pieces, grid, indexOrder(grid.size())), "");

        // A piece dragged, then saved through the menu.
        const QPoint grab = grabPoint(first().pieces[0]);
        const QPoint to = grid[0] + QPoint(380, -200);
        game.drag(grid[0] + grab, to + grab);
        game.clickMenu(kMenuSalva);
        ASSERT_EQ(game.waitExit(10s), std::optional<int>(0)) << "\"Salva schema ed esci\" did not end the game";
        saved = SavedLayout::parse(readFile(game.layoutFile()));
        ASSERT_EQ(saved.pos.size(), grid.size());
        EXPECT_EQ(saved.pos[0], to);
        EXPECT_TRUE(std::equal(grid.begin() + 1, grid.end(), saved.pos.begin() + 1));
    }

    // Every start of the player shares one runtime folder from here on.
    InstalledRun player = run();
    player.runtime = playerFolder("run");
    fs::permissions(player.runtime, fs::perms::owner_all, fs::perm_options::replace);
    GameSession game(x, name_ + "-second", player);
    startAndWait(game);
    EXPECT_EQ(checkPiecesShown(game.settledCanvas(), first().pieces, saved.pos, indexOrder(saved.pos.size())), "")
        << "the saved layout did not come back";

    // A restart shows the notice: read it while it stands.
    const Window gameWindow = game.mainWindow().id;
    game.clickMenu(kMenuRicomincia);
    std::optional<XServer::TopWindow> notice;
    ASSERT_TRUE(waitFor([&] { return (notice = game.waitingWindow()).has_value(); }, 5s, 5ms))
        << "no waiting notice after a restart";
    const auto types = x.atomNames(notice->id, "_NET_WM_WINDOW_TYPE");
    const auto states = x.atomNames(notice->id, "_NET_WM_STATE");
    const auto motif = x.numbers(notice->id, "_MOTIF_WM_HINTS");
    const auto frame = x.numbers(notice->id, "_NET_FRAME_EXTENTS");
    const auto hints = x.numbers(notice->id, "WM_HINTS");
    const Window activeWhileShown = x.activeWindow(), focusWhileShown = x.focusWindow();
    game.save(x.grab(QRect(0, 0, 1600, 1000)), name_ + "-notice");

    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "_NET_WM_WINDOW_TYPE_UTILITY") << "not a small tool window first";
    for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
        EXPECT_NE(std::find(states.begin(), states.end(), state), states.end()) << state;
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE((motif[0] & 2) && motif[2] == 0) << "it asks for decorations";
    EXPECT_EQ(frame, std::vector<long>({0, 0, 0, 0})) << "the window manager framed it";
    ASSERT_GE(hints.size(), 2u);
    EXPECT_TRUE((hints[0] & 1) && hints[1] == 0) << "it accepts the keyboard focus";
    EXPECT_EQ(activeWhileShown, gameWindow);
    EXPECT_EQ(focusWhileShown, gameWindow);
    // Over the middle of the screen, where the game's board lies.
    EXPECT_LE((notice->rect.center() - QPoint(800, 500)).manhattanLength(), 4) << notice->rect.x() << "," << notice->rect.y();
    EXPECT_TRUE(notice->rect.intersects(game.canvasRect()));

    game.waitForWaitingProgram();
    EXPECT_EQ(x.activeWindow(), gameWindow);

    // Another program takes the focus (the game of another account's
    // folder); the player starts the game again: the running one comes to
    // the front, and the start ends.
    InstalledRun other = run();
    other.home = playerFolder("altro");
    other.dataFolder = other.home / ".local/share" / kPackage / "picture";
    GameSession another(x, name_ + "-another", other);
    another.start();
    // (Where openbox puts this second window, it may not fit the screen:
    // only its focus counts here.)
    ASSERT_TRUE(waitFor(
        [&] {
            const XServer::TopWindow w = another.mainWindow();
            return w.id && w.name.rfind("Puzzle: ", 0) == 0 && x.activeWindow() == w.id;
        },
        20s))
        << "the other program did not take the focus";
    GameSession again(x, name_ + "-again", player);
    again.start();
    EXPECT_EQ(again.waitExit(30s), std::optional<int>(0));
    EXPECT_TRUE(waitFor([&] { return x.activeWindow() == gameWindow; }, 5s)) << "the game did not come to the front";
    EXPECT_TRUE(another.running());

    x.requestClose(gameWindow);
    EXPECT_EQ(game.waitExit(10s), std::optional<int>(0));
}

// --- Wayland ---

TEST_F(Desktop, HeadlessWestonShowsTheFirstPuzzleNatively)
{
    Weston weston(Weston::Backend::Headless, playerFolder("weston"), uid_, gid_);
    const std::vector<QPoint> grid = aroundTheBoard(first());
    prepareLayout(SavedLayout{"PICTURE_1.txt", "SI", grid});
    GameSession game(*gX, name_, onWayland(weston));
    game.start();

    QImage shot;
    QPoint canvas(-1, -1);
    std::string problem = "no screenshot";
    const bool shown = waitFor(
        [&] {
            if (!game.running())
                return true;
            shot = weston.screenshot();
            if (shot.isNull())
                return false;
            problem = firstPuzzleShown(shot, grid, canvas);
            return problem.empty();
        },
        40s, 200ms);
    if (!shot.isNull())
        game.save(shot, name_ + "-screen");
    ASSERT_TRUE(game.running()) << "the game ended with status " << game.waitExit(1s).value_or(-1) << "\n"
                                << weston.log();
    ASSERT_TRUE(shown) << problem;
    // Natively: the X server it could have used has no window of it.
    EXPECT_TRUE(game.windowsOfGame().empty());
    game.kill();
}

// Weston nested in the test's X server: the pointer moved and pressed there
// reaches the game through weston's seat, as a player's hand would.
TEST_F(Desktop, OnWestonAPieceIsDraggedSavedAndRestored)
{
    // kiosk-shell: desktop-shell places a new window at random where it
    // fits as first mapped, and the game's window grows after its first
    // frame, so the canvas may lie partly off the output. kiosk-shell
    // centres a window of fixed size.
    Weston weston(Weston::Backend::NestedInX, playerFolder("weston"), uid_, gid_, gX->displayName(),
                  Weston::Shell::Kiosk);
    XServer::TopWindow output;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& w : gX->topWindows())
                if (w.viewable && w.rect.size() == weston.size())
                    output = w;
            return output.id != 0;
        },
        10s))
        << "no window of weston on the X server";
    const std::vector<QPoint> grid = aroundTheBoard(first());
    prepareLayout(SavedLayout{"PICTURE_1.txt", "SI", grid});

    // The canvas on the screen once it shows `pos`, in root coordinates.
    auto shownAt = [&](GameSession& game, const std::vector<QPoint>& pos, std::string& problem) {
        QPoint canvas(-1, -1);
        // Weston draws the pointer into its output: out of the way.
        gX->moveTo(output.rect.right() - 2, output.rect.bottom() - 2);
        waitFor(
            [&] {
                if (!game.running())
                    return true;
                problem = firstPuzzleShown(gX->grab(output.rect), pos, canvas);
                return problem.empty();
            },
            40s, 100ms);
        if (!game.running())
            problem = "the game ended";
        if (!problem.empty())
            game.save(gX->grab(output.rect), name_ + "-unseen");
        // The notice of the load gone too: kiosk-shell gave it the focus
        // while it stood.
        game.waitForWaitingProgram();
        return canvas + output.rect.topLeft();
    };

    // Weston nested in X may take a press at the pointer's place before the
    // last moves: a few moves onto the spot, and a moment, before pressing.
    auto settleAt = [](QPoint p) {
        for (int k = 3; k >= 0; --k) {
            gX->moveTo(p.x() - 4 * k, p.y());
            pause(50ms);
        }
        pause(150ms);
    };

    // Piece k dragged with the pointer from `from` to `to` (canvas pixels).
    auto dragPiece = [&](QPoint canvas, int k, QPoint from, QPoint to) {
        const QPoint grab = grabPoint(first().pieces[size_t(k)]);
        const QPoint start = canvas + from + grab, end = canvas + to + grab;
        settleAt(start);
        gX->button(1, true);
        pause(100ms);
        for (int step = 1; step <= 20; ++step) {
            const QPoint p = start + (end - start) * step / 20;
            gX->moveTo(p.x(), p.y());
            pause(15ms);
        }
        pause(100ms);
        gX->button(1, false);
        pause(200ms);
        gX->moveTo(output.rect.right() - 2, output.rect.bottom() - 2);
    };

    SavedLayout saved;
    {
        GameSession game(*gX, name_ + "-first", onWayland(weston));
        game.start();
        std::string problem;
        const QPoint canvas = shownAt(game, grid, problem);
        ASSERT_EQ(problem, "");
        game.save(gX->grab(output.rect), name_ + "-screen");
        EXPECT_TRUE(game.windowsOfGame().empty()) << "the game opened a window on the X server";

        // A piece dragged with the pointer.
        const QPoint to = grid[0] + QPoint(380, -200);
        dragPiece(canvas, 0, grid[0], to);
        const bool moved = waitFor(
            [&] {
                return matchPicture(gX->grab(output.rect), first().pieces[0], canvas - output.rect.topLeft() + to)
                           .share()
                       > 0.98;
            },
            5s);
        game.save(gX->grab(output.rect), name_ + "-dragged");
        ASSERT_TRUE(moved) << "the piece is not where it was dragged";

        // Saved through the menu, at the top of the window that fills the output.
        const QRect bar(output.rect.left(), output.rect.top(), kCanvasWidth, 19);
        gX->moveTo(0, 0);
        pause(100ms);
        const std::vector<QPoint> items = menuItemCentres(gX->grab(bar));
        ASSERT_EQ(items.size(), 6u) << "the menu bar is not where it should be";
        const QPoint salva = bar.topLeft() + items[kMenuSalva];
        settleAt(salva);
        gX->button(1, true);
        pause(60ms);
        gX->button(1, false);
        ASSERT_EQ(game.waitExit(10s), std::optional<int>(0)) << "\"Salva schema ed esci\" did not end the game";
        saved = SavedLayout::parse(readFile(game.layoutFile()));
        ASSERT_EQ(saved.pos.size(), grid.size());
        EXPECT_EQ(saved.pos[0], to);
        EXPECT_TRUE(std::equal(grid.begin() + 1, grid.end(), saved.pos.begin() + 1));
    }

    GameSession game(*gX, name_ + "-second", onWayland(weston));
    game.start();
    std::string problem;
    const QPoint canvas = shownAt(game, saved.pos, problem);
    EXPECT_EQ(problem, "") << "the saved layout did not come back";
    game.save(gX->grab(output.rect), name_ + "-restored");

    // The compositor dies right after a move: the move is kept on the way out.
    const QPoint to = grid[1] + QPoint(300, -150);
    dragPiece(canvas, 1, saved.pos[1], to);
    ASSERT_TRUE(waitFor(
        [&] {
            return matchPicture(gX->grab(output.rect), first().pieces[1], canvas - output.rect.topLeft() + to)
                       .share()
                   > 0.98;
        },
        5s))
        << "the piece is not where it was dragged";
    weston.die();
    ASSERT_TRUE(game.waitExit(10s).has_value()) << "the game ran on without its compositor";
    const fs::path record = home_ / ".local/state/puzzle-gioco/progressi/picture_1.txt";
    ASSERT_TRUE(fs::exists(record)) << "no progress left";
    const std::string kept = readFile(record);
    EXPECT_NE(kept.find("\n" + std::to_string(to.y()) + " " + std::to_string(to.x()) + "\n"), std::string::npos)
        << "the move is not in the record:\n" << kept;
}

// The notice as a Wayland client: weston draws it without a title bar, and
// its input region lies wholly outside it, so it takes no pointer event.
TEST_F(Desktop, OnWestonTheNoticeHasNoTitleBarAndAnEmptyInputRegion)
{
    Weston weston(Weston::Backend::Headless, playerFolder("weston"), uid_, gid_);
    // The desktop once it has faded in.
    QImage empty = weston.screenshot();
    ASSERT_TRUE(waitFor(
        [&] {
            const QImage next = weston.screenshot();
            const bool same = !next.isNull() && next.copy(0, 40, next.width(), next.height() - 40)
                                                    == empty.copy(0, 40, empty.width(), empty.height() - 40);
            empty = next;
            return same;
        },
        20s, 100ms))
        << "weston-screenshooter took no steady picture\n" << weston.log();
    const fs::path program = root_ / "usr/libexec" / kPackage / "attesa";

    // All of the window is the notice: its border is its top row, no title
    // bar above. The pixels of that row in the border's colour, in the
    // region a screenshot shows changed.
    const QRgb border = qRgb(0x1e, 0x46, 0xd2);
    auto borderOnTop = [&](const QImage& shot, const QRect& r) {
        int n = 0;
        for (int x = r.left() + 4; x < r.right() - 4; ++x)
            n += shot.pixel(x, r.top()) == border;
        return n;
    };
    // Shown for a moment: screenshots while it runs; the one that shows it
    // most fully counts (a frame caught while weston maps or unmaps it may not).
    QImage withNotice;
    QRect changed;
    int borderPixels = -1;
    fs::path log;
    for (int attempt = 1; attempt <= 3 && borderPixels < 0; ++attempt) {
        log = homeParent_ / ("attesa-" + std::to_string(attempt) + ".log");
        const pid_t pid = spawnAs({program.string()}, uid_, gid_,
                                  {{"WAYLAND_DISPLAY", weston.socket()},
                                   {"XDG_RUNTIME_DIR", weston.runtime().string()},
                                   {"DISPLAY", ""},
                                   {"WAYLAND_DEBUG", "1"}},
                                  {}, log);
        while (waitpid(pid, nullptr, WNOHANG) == 0) {
            const QImage shot = weston.screenshot();
            if (shot.isNull() || shot.size() != empty.size())
                continue;
            QRect r;
            for (int y = 40; y < shot.height(); ++y)   // below weston's panel and its clock
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.pixel(x, y) != empty.pixel(x, y))
                        r |= QRect(x, y, 1, 1);
            if (r.width() > 700 || r.height() > 300) {
                empty = shot;   // the desktop itself changed (a late fade-in): not the notice
                continue;
            }
            if (!r.isEmpty() && borderOnTop(shot, r) > borderPixels) {
                changed = r;
                withNotice = shot;
                borderPixels = borderOnTop(shot, r);
            }
        }
        waitChild(pid, 10000);
    }
    ASSERT_FALSE(changed.isEmpty()) << "no screenshot caught the notice";
    withNotice.save(QString::fromStdString((artifactFolder() / (name_ + "-notice.png")).string()));
    EXPECT_GT(borderPixels, changed.width() * 9 / 10) << "the top row is not the notice's border: "
                                                      << changed.width() << " x " << changed.height();
    EXPECT_LT(changed.height(), 130) << "taller than the notice: a title bar?";

    // The protocol as the notice spoke it: its buffer's size, and every
    // rectangle of its input region outside that.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s, m, std::regex(R"(create_buffer\(new id wl_buffer@\d+, \d+, (\d+), (\d+),)")))
        << "no buffer in the notice's log";
    const QRect surface(0, 0, std::stoi(m[1]), std::stoi(m[2]));
    ASSERT_TRUE(std::regex_search(s, m, std::regex(R"(wl_region@(\d+)\.add\((-?\d+), (-?\d+), (\d+), (\d+)\)\s*\n[^\n]*set_input_region\(wl_region@(\d+)\))")))
        << "the notice never set an input region";
    EXPECT_EQ(m[1], m[6]);
    const QRect input(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]));
    EXPECT_FALSE(input.intersects(surface)) << "the input region reaches into the notice";
    EXPECT_EQ(s.find("set_input_region(nil)"), std::string::npos);
}

} // namespace
