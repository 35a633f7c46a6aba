// The window on the player's screen and a photo of the player's own, from
// the game itself: the first window opens inside the desktop's work area at
// any scale (under openbox, with a panel), a remembered one comes back
// clamped to it; Ctrl+O and the list's last entry, "Una tua foto…", open the
// desktop's file chooser (xdg-desktop-portal's, through a private session
// bus; Qt's where there is no portal), and the photo chosen there with the
// keyboard reaches the photo dialog and becomes a puzzle.
#include <gtest/gtest.h>

#include <QSettings>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

#include "game_session.h"
#include "x_environment.h"

namespace {

constexpr int kMenuNuovo = 1;

std::string text(const QRect& r)
{
    return std::to_string(r.width()) + " x " + std::to_string(r.height()) + " at " + std::to_string(r.x()) + ", " +
           std::to_string(r.y());
}

// The player types `text` key by key (a file chooser's completion needs a
// moment between keys), with Shift where the character needs it.
void typeSlowly(XServer& x, const std::string& text)
{
    Display* d = x.dpy();
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (const char c : text) {
        const std::string one(1, c);
        KeySym sym = XStringToKeysym(one.c_str());
        if (c == '/')
            sym = XK_slash;
        else if (c == '.')
            sym = XK_period;
        else if (c == '-')
            sym = XK_minus;
        else if (c == '_')
            sym = XK_underscore;
        const KeyCode code = XKeysymToKeycode(d, sym);
        ASSERT_NE(code, 0) << "no key types '" << c << "'";
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(d, code, 1, &perCode);
        const bool shifted = perCode > 0 && syms[0] != sym;
        XFree(syms);
        if (shifted)
            XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(d, shift, False, CurrentTime);
        XSync(d, False);
        pause(70ms);
    }
}

// Ctrl and a key, as the player presses them.
void pressWithCtrl(XServer& x, KeySym key)
{
    Display* d = x.dpy();
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XSync(d, False);
}

// A private session bus whose services are the system's: the portal, and
// GTK's implementation of its file chooser, started on the test's X server
// when first asked.
class PortalBus {
public:
    PortalBus(const fs::path& folder, const fs::path& home, const std::string& display, const std::string& name)
    {
        fs::create_directories(folder);
        address_ = "unix:path=" + (folder / "socket").string();
        writeFile(folder / "bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>" + address_ + "</listen><auth>EXTERNAL</auth>"
                  "<standard_session_servicedirs/>"
                  "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n");
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        // What the bus gives the programs it starts: the player's session on
        // a GNOME-like desktop, whose portal implementation is GTK's.
        pid_ = spawnAs({"dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork", "--nopidfile"},
                       0, 0,
                       {{"DISPLAY", display},
                        {"HOME", home.string()},
                        {"XDG_CONFIG_HOME", (home / ".config").string()},
                        {"XDG_RUNTIME_DIR", (folder / "run").string()},
                        {"XDG_CURRENT_DESKTOP", "GNOME"},
                        {"GDK_BACKEND", "x11"},
                        {"NO_AT_BRIDGE", "1"},
                        {"DBUS_SESSION_BUS_ADDRESS", address_}},
                       folder, artifactFolder() / (name + "-bus.log"));
        started_ = waitFor([&] { return fs::exists(folder / "socket"); }, 10s);
    }
    ~PortalBus()
    {
        // The services it started leave with their bus.
        kill(pid_, SIGTERM);
        waitChild(pid_, 5000);
    }
    bool started() const { return started_; }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
    bool started_ = false;
};

// --- A photo of the player's own ---

enum class Way { CtrlO, LastEntry };
enum class Chooser { Qt, Portal };
using ChooserCase = std::tuple<Way, Chooser>;

std::string chooserCaseName(const ::testing::TestParamInfo<ChooserCase>& info)
{
    return std::string(std::get<0>(info.param) == Way::CtrlO ? "CtrlO" : "LastEntry") +
           (std::get<1>(info.param) == Chooser::Qt ? "QtDialog" : "Portal");
}

class OwnPhotoJourney : public ::testing::TestWithParam<ChooserCase> {
protected:
    void SetUp() override
    {
        ASSERT_NE(gX, nullptr);
        name_ = "OwnPhotoJourney." + chooserCaseName({GetParam(), 0});
        game_ = std::make_unique<GameSession>(*gX, name_);
        // The player's home, whose pictures folder the desktop names.
        home_ = game_->root() / "casa";
        pictures_ = home_ / "Immagini";
        fs::create_directories(pictures_);
        fs::create_directories(home_ / ".config");
        writeFile(home_ / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Immagini\"\n");
        fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/garden.jpg", pictures_ / "mela.jpg");
        game_->setEnvironment("HOME", home_.string());
        game_->setEnvironment("XDG_CONFIG_HOME", (home_ / ".config").string());
        layout_ = SavedLayout{"PICTURE_1.txt", "SI", gridLayout(smallest())}.text();
        writeFile(game_->layoutFile(), layout_);
    }
    void TearDown() override
    {
        if (game_ && game_->running() && !game_->mainWindow().rect.isEmpty())
            game_->save(gX->grab(game_->mainWindow().rect), name_ + "-last");
        game_.reset();
        bus_.reset();
    }

    // The window of a file chooser titled as the game asks, whoever shows it.
    XServer::TopWindow chooserWindow()
    {
        XServer::TopWindow found;
        waitFor(
            [&] {
                for (const auto& w : gX->topWindows())
                    if (w.viewable && w.name == "Una tua foto")
                        found = w;
                return found.id != 0;
            },
            20s);
        return found;
    }

    // "Nuovo schema", then a click on the last line of text in the list.
    void clickTheListsLastEntry()
    {
        game_->clickMenu(kMenuNuovo);
        std::vector<std::pair<int, int>> rows;
        const size_t lines = 1 + 6;   // at least the shipped puzzles, then the photo
        ASSERT_TRUE(waitFor(
            [&] {
                const QImage list = game_->canvas().copy(kListRect);
                std::vector<bool> text(size_t(list.height()), false);
                for (int y = 3; y < list.height() - 3; ++y)
                    for (int x = 6; x < list.width() - 22; ++x)
                        if (std::abs(qGray(list.pixel(x, y)) - qGray(list.pixel(5, y))) > 90)
                            text[size_t(y)] = true;
                rows = clusters(text, 3);
                return rows.size() >= lines;
            },
            5s, 100ms))
            << "the list shows " << rows.size() << " lines of text";
        game_->save(game_->windowShot(), name_ + "-list");
        game_->click(kListRect.topLeft() + QPoint(60, (rows.back().first + rows.back().second) / 2));
    }

    std::string name_;
    fs::path home_, pictures_;
    std::string layout_;
    std::unique_ptr<PortalBus> bus_;
    std::unique_ptr<GameSession> game_;
};

TEST_P(OwnPhotoJourney, TheChosenPhotoReachesThePhotoDialogAndBecomesAPuzzle)
{
    const auto [way, chooser] = GetParam();
    if (chooser == Chooser::Portal) {
        ASSERT_TRUE(fs::exists("/usr/libexec/xdg-desktop-portal") && fs::exists("/usr/libexec/xdg-desktop-portal-gtk"))
            << "the packages xdg-desktop-portal and xdg-desktop-portal-gtk are not installed";
        bus_ = std::make_unique<PortalBus>(game_->root() / "bus", home_, gX->displayName(), name_);
        ASSERT_TRUE(bus_->started()) << "dbus-daemon did not start";
        game_->setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    } else {
        // No session bus, so no portal.
        game_->setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (game_->root() / "no-bus").string());
    }
    game_->start();
    std::string why;
    ASSERT_TRUE(game_->waitReady(why)) << why;
    const std::string title = game_->title();

    if (way == Way::CtrlO) {
        gX->focus(game_->mainWindow().id);
        pause(100ms);
        pressWithCtrl(*gX, XK_o);
    } else {
        ASSERT_NO_FATAL_FAILURE(clickTheListsLastEntry());
    }
    const XServer::TopWindow shown = chooserWindow();
    ASSERT_NE(shown.id, 0u) << "no file chooser";
    if (chooser == Chooser::Portal)
        EXPECT_NE(shown.pid, game_->pid()) << "the game's own dialog, not the portal's";
    else
        EXPECT_EQ(shown.pid, game_->pid());
    pause(500ms);
    game_->save(gX->grab(shown.rect), name_ + "-chooser");
    // Nothing replaced the board.
    EXPECT_EQ(game_->title(), title);
    EXPECT_EQ(readFile(game_->layoutFile()), layout_);

    // The player types the photo's name: Qt's dialog opens on the pictures
    // folder, so the name alone finds it; the portal's (version 3 on this
    // system) opens where it likes, so the whole path.
    gX->focus(shown.id);
    pause(200ms);
    ASSERT_NO_FATAL_FAILURE(typeSlowly(*gX, chooser == Chooser::Qt ? "mela.jpg" : (pictures_ / "mela.jpg").string()));
    pause(300ms);
    gX->key("Return");

    const XServer::TopWindow dialog = game_->waitForDialog("Gioca con la tua foto");
    ASSERT_NE(dialog.id, 0u) << "the photo chosen never reached the photo dialog";
    EXPECT_TRUE(waitForPictureShown(*gX, dialog.rect)) << "the dialog never showed the photo";
    game_->save(gX->grab(dialog.rect), name_ + "-dialog");
    gX->focus(dialog.id);
    gX->key("Return");
    EXPECT_TRUE(waitFor([&] { return game_->title() == "Puzzle: mela"; }, 15s)) << game_->title();
    game_->waitForWaitingProgram();
}

INSTANTIATE_TEST_SUITE_P(Ways, OwnPhotoJourney,
                         ::testing::Combine(::testing::Values(Way::CtrlO, Way::LastEntry),
                                            ::testing::Values(Chooser::Qt, Chooser::Portal)),
                         chooserCaseName);

// --- The window on the screen ---

// A screen of the player's, as Xvfb shows it with a window manager and a
// panel along its bottom.
struct Screen {
    const char* name;
    QSize pixels;
    const char* scale;   // QT_SCALE_FACTOR
    QSize remembered;    // in the window memory before the start; empty: a first start
    bool design;         // the window opens at the design size times the scale
};

std::string screenName(const ::testing::TestParamInfo<Screen>& info) { return info.param.name; }

constexpr int kPanel = 30;

class WindowOnTheScreen : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override
    {
        x_ = std::make_unique<XServer>(GetParam().pixels);
        x_->startWindowManager();
        addPanel();
    }
    void TearDown() override
    {
        game_.reset();
        x_.reset();
    }

    // A dock along the bottom of the screen that keeps its strip for itself,
    // as a desktop's panel does: the window manager leaves it out of the
    // work area.
    void addPanel()
    {
        Display* d = x_->dpy();
        const Window root = DefaultRootWindow(d);
        const QSize s = GetParam().pixels;
        const Window panel = XCreateSimpleWindow(d, root, 0, s.height() - kPanel, unsigned(s.width()), kPanel, 0, 0,
                                                 0x303845);
        const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        const long strut[12] = {0, 0, 0, kPanel, 0, 0, 0, 0, 0, 0, 0, s.width() - 1};
        XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        // Its place is its own, not the window manager's choice.
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = 0;
        hints.y = s.height() - kPanel;
        hints.width = s.width();
        hints.height = kPanel;
        XSetWMNormalHints(d, panel, &hints);
        // Openbox names itself a moment before it takes windows in: a panel
        // mapped before then is shown again until it is taken in.
        auto leftOut = [&] { return workArea().height() == s.height() - kPanel; };
        bool taken = false;
        for (int attempt = 0; attempt < 10 && !taken; ++attempt) {
            XUnmapWindow(d, panel);
            XMapWindow(d, panel);
            XSync(d, False);
            taken = waitFor(leftOut, 2s);
        }
        ASSERT_TRUE(taken)
            << "the window manager did not leave the panel out of the work area: " << text(workArea());
    }

    QRect workArea()
    {
        const std::vector<long> area = x_->numbers(DefaultRootWindow(x_->dpy()), "_NET_WORKAREA");
        return area.size() >= 4 ? QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3])) : QRect();
    }

    // The game's main window once it shows a puzzle, whatever its size.
    XServer::TopWindow puzzleWindow()
    {
        for (const auto& w : game_->windowsOfGame())
            if (w.name.rfind("Puzzle: ", 0) == 0)
                return w;
        return {};
    }

    // The window with the frame the window manager put around it.
    QRect framed(const XServer::TopWindow& w)
    {
        const std::vector<long> e = x_->numbers(w.id, "_NET_FRAME_EXTENTS");   // left, right, top, bottom
        if (e.size() != 4)
            return {};
        return w.rect.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    }

    std::unique_ptr<XServer> x_;
    std::unique_ptr<GameSession> game_;
};

TEST_P(WindowOnTheScreen, TheWindowAndItsFrameOpenInsideTheWorkArea)
{
    const Screen& screen = GetParam();
    const std::string name = std::string("WindowOnTheScreen.") + screen.name;
    game_ = std::make_unique<GameSession>(*x_, name);
    // The smallest puzzle dealt afresh, as a player sees it at a first start.
    writeFile(game_->layoutFile(), SavedLayout{"PICTURE_1.txt", "NO", gridLayout(smallest())}.text());
    if (!screen.remembered.isEmpty()) {
        QSettings memory(QString::fromStdString((game_->dataFolder() / "finestra.ini").string()),
                         QSettings::IniFormat);
        memory.setValue("finestra/larghezza", screen.remembered.width());
        memory.setValue("finestra/altezza", screen.remembered.height());
        memory.setValue("finestra/massimizzata", false);
    }
    game_->setEnvironment("QT_SCALE_FACTOR", screen.scale);
    game_->start();

    // Titled by its puzzle, framed, and still for a moment.
    XServer::TopWindow w;
    QRect frame;
    ASSERT_TRUE(waitFor(
        [&] {
            const XServer::TopWindow before = puzzleWindow();
            pause(300ms);
            w = puzzleWindow();
            frame = framed(w);
            return w.id != 0 && !frame.isEmpty() && w.rect == before.rect;
        },
        25s))
        << "no framed window titled by its puzzle";
    game_->waitForWaitingProgram();
    pause(500ms);
    const QImage shot = x_->grab(QRect(QPoint(0, 0), screen.pixels));
    game_->save(shot, name + "-screen");

    const QRect area = workArea();
    std::cout << "[ window   ] " << screen.name << ": the window " << text(w.rect) << ", with its frame "
              << text(frame) << ", in the work area " << text(area) << "\n";
    EXPECT_TRUE(area.contains(frame)) << "the window with its frame, " << text(frame) << ", leaves the work area, "
                                      << text(area);
    const double scale = std::stod(screen.scale);
    const int designWidth = int(std::lround(1194 * scale));
    if (screen.design) {
        EXPECT_NEAR(w.rect.width(), designWidth, 1) << text(w.rect);
    } else if (screen.remembered.isEmpty()) {
        // The largest of the design's proportions: it fills the work area
        // but for the room kept for a frame, in width or in height.
        EXPECT_LT(w.rect.width(), designWidth);
        const double room = 60 * scale;
        EXPECT_TRUE(w.rect.width() > area.width() - room || w.rect.height() > area.height() - room)
            << text(w.rect) << " in " << text(area);
    } else {
        EXPECT_LT(w.rect.height(), std::lround(screen.remembered.height() * scale)) << "not clamped";
        EXPECT_GT(w.rect.height(), area.height() - 60 * scale) << "clamped to more than the work area";
    }
    // Nothing to keep: the player has not changed the window.
    pause(800ms);
    EXPECT_EQ(fs::exists(game_->dataFolder() / "finestra.ini"), !screen.remembered.isEmpty());
    game_->kill();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowOnTheScreen,
    ::testing::Values(Screen{"Laptop1366x768Scale1_25", {1366, 768}, "1.25", {}, false},
                      Screen{"Screen1920x1080Scale2", {1920, 1080}, "2", {}, false},
                      Screen{"Screen1920x1080Scale1_25", {1920, 1080}, "1.25", {}, true},
                      Screen{"Laptop1366x768RememberedLarger", {1366, 768}, "1", {1300, 900}, false}),
    screenName);

} // namespace
