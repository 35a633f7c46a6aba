// One game per player, with the installed package: a second start hands its
// photo to the running game and ends; two starts at the same moment end with
// one game and no error; the desktop's D-Bus activation starts the game and
// hands it photos without a second program.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QUrl>
#include <algorithm>
#include <csignal>

#include "installed.h"
#include "session_bus.h"
#include "maker/gif_writer.h"
#include "weston_session.h"

namespace {

const char* const kPhotoDialog = "Gioca con la tua foto";

// A 24-bit TGA, run-length encoded, its rows from the bottom up as most
// drawing programs write it, without the TGA 2.0 footer.
std::string runLengthTga(const QImage& photo)
{
    const int w = photo.width(), h = photo.height();
    std::string out = std::string("\0\0\x0a", 3) + std::string(9, '\0');
    out += {char(w & 0xff), char(w >> 8), char(h & 0xff), char(h >> 8), char(24), char(0)};
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w;) {
            const QRgb c = photo.pixel(x, y);
            int run = 1;
            while (x + run < w && run < 128 && photo.pixel(x + run, y) == c)
                ++run;
            out += {char(0x80 | (run - 1)), char(qBlue(c)), char(qGreen(c)), char(qRed(c))};
            x += run;
        }
    return out;
}

class OneGame : public Installed {
protected:
    void SetUp() override
    {
        Installed::SetUp();
        runtime_ = playerFolder("run");
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    }

    // Every start of this player shares one runtime folder, as the starts
    // of one account do.
    InstalledRun player()
    {
        InstalledRun r = run();
        r.runtime = runtime_;
        return r;
    }

    fs::path program() const { return root_ / "usr/bin/puzzle"; }

    // A photo of the player's, in the home.
    fs::path photo(const std::string& name, const std::string& asset = "ladybird.jpg")
    {
        const fs::path p = home_ / name;
        fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos" / asset, p, fs::copy_options::overwrite_existing);
        if (uid_ != 0 && chown(p.c_str(), uid_, gid_) != 0)
            ADD_FAILURE() << "chown " << p;
        return p;
    }

    // The photo dialog on the X server, of whichever process (id 0 when none came).
    XServer::TopWindow waitForPhotoDialog(std::chrono::milliseconds timeout = 20s)
    {
        XServer::TopWindow dialog;
        waitFor(
            [&] {
                for (const auto& w : gX->topWindows())
                    if (w.viewable && w.name == kPhotoDialog)
                        dialog = w;
                return dialog.id != 0;
            },
            timeout);
        return dialog;
    }

    std::vector<XServer::TopWindow> messageBoxes()
    {
        std::vector<XServer::TopWindow> out;
        for (const auto& w : gX->topWindows())
            if (w.viewable && w.name == "puzzle - errore")
                out.push_back(w);
        return out;
    }

    fs::path runtime_;
};

TEST_F(OneGame, ASecondStartHandsItsPhotoToTheRunningGame)
{
    GameSession game(*gX, name_ + "-game", player());
    startAndWait(game);
    ASSERT_EQ(processesOf(program()), std::vector<pid_t>{game.pid()});

    const fs::path foto = photo("Prato.jpg", "garden.jpg");
    GameSession second(*gX, name_ + "-second", player());
    const auto started = Clock::now();
    second.start({foto.string()});
    const auto status = second.waitExit(30s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    ASSERT_EQ(status, std::optional<int>(0)) << "the second start did not end by handing over";
    std::printf("second start: handed its photo over and ended after %.0f ms\n", ms);

    // The running game took it: its photo dialog, with the photo.
    const XServer::TopWindow dialog = waitForPhotoDialog();
    ASSERT_NE(dialog.id, 0u) << "no photo dialog in the running game";
    EXPECT_EQ(dialog.pid, game.pid());
    EXPECT_TRUE(waitForPictureShown(*gX, dialog.rect)) << "the dialog never showed the photo";
    game.save(gX->grab(dialog.rect), name_ + "-dialog");
    EXPECT_EQ(processesOf(program()), std::vector<pid_t>{game.pid()}) << "not one game";

    // The player turns the dialog down and saves: one game wrote one layout.
    gX->focus(dialog.id);
    gX->key("Escape");
    ASSERT_TRUE(waitFor([&] { return waitForPhotoDialog(0ms).id == 0; }, 5s)) << "the dialog did not close";
    game.clickMenu(kMenuSalva);
    ASSERT_EQ(game.waitExit(10s), std::optional<int>(0));
    const SavedLayout saved = SavedLayout::parse(readFile(game.layoutFile()));
    EXPECT_EQ(saved.flag, "SI");
    EXPECT_EQ(saved.pos.size(), PuzzleFiles::read(shipped(), saved.puzzle).pieces.size());
    EXPECT_TRUE(processesOf(program()).empty());
}

// Two starts at the same moment on an account that never played: neither
// copies anything into the player's folder, one start becomes the game and
// the other hands over to it, and nobody sees an error. A few rounds, each on a fresh home.
TEST_F(OneGame, TwoStartsAtOnceOnAFreshHomeEndWithOneGame)
{
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        home_ = playerFolder("giocatore" + std::to_string(round));
        GameSession a(*gX, name_ + "-a" + std::to_string(round), player());
        GameSession b(*gX, name_ + "-b" + std::to_string(round), player());
        a.start();
        b.start();

        // One of them plays, the other one ended well.
        GameSession* playing = nullptr;
        std::optional<int> other;
        ASSERT_TRUE(waitFor(
            [&] {
                if (!a.running() && !b.running())
                    return true;
                for (auto [g, h] : {std::pair{&a, &b}, std::pair{&b, &a}})
                    if (!h->running() && g->running() && g->title().rfind("Puzzle: ", 0) == 0) {
                        playing = g;
                        other = h->waitExit(0ms);
                    }
                return playing != nullptr || !messageBoxes().empty();
            },
            40s))
            << "no game after 40 s";
        ASSERT_TRUE(messageBoxes().empty()) << "a start reported an error";
        ASSERT_NE(playing, nullptr) << "both starts ended";
        EXPECT_EQ(other, std::optional<int>(0));
        std::string why;
        ASSERT_TRUE(playing->waitReady(why)) << why;
        EXPECT_EQ(processesOf(program()), std::vector<pid_t>{playing->pid()});

        // The shipped puzzles are read where they are installed: the
        // player's folder holds no copy of them.
        for (const auto& e : fs::directory_iterator(shipped()))
            EXPECT_FALSE(fs::exists(playing->dataFolder() / e.path().filename())) << e.path().filename();
        gX->requestClose(playing->mainWindow().id);
        EXPECT_EQ(playing->waitExit(10s), std::optional<int>(0));
    }
}

// The desktop's own way: the desktop entry is D-Bus activatable, so a
// desktop asks the session bus for the game's name, which starts the game
// through the installed service file, then hands it the photo (Open). A
// second Open reaches the same game.
TEST_F(OneGame, TheDesktopStartsTheGameAndHandsItPhotosOverDBus)
{
    // The installed service names the installed program.
    const fs::path service = root_ / "usr/share/dbus-1/services/it.puzzlegioco.Puzzle.service";
    const std::string text = readFile(service);
    ASSERT_NE(text.find("\nName=it.puzzlegioco.Puzzle\n"), std::string::npos) << text;
    ASSERT_NE(text.find("\nExec=/usr/bin/puzzle\n"), std::string::npos) << text;

    // A private session bus of the player's, whose services are the
    // package's (the program where this test unpacked it). What the bus
    // gives the programs it starts: the player's session.
    const fs::path bus = playerFolder("bus");
    SessionBus session(bus, service, program(), uid_, gid_,
                       {{"DISPLAY", gX->displayName()},
                        {"QT_QPA_PLATFORM", "xcb"},
                        {"HOME", home_.string()},
                        {"XDG_DATA_HOME", ""},
                        {"XDG_RUNTIME_DIR", runtime_.string()},
                        {"PULSE_SERVER", "unix:" + (bus / "no-sound-server").string()}},
                       artifactFolder() / (name_ + "-bus.log"));
    ASSERT_TRUE(session.running()) << "no private session bus";
    auto open = [&](const fs::path& file) { return session.open({file}, 60000); };

    // Nothing runs: the bus starts the game, which takes the photo.
    const QDBusMessage reply = open(photo("Coccinella.jpg"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    XServer::TopWindow dialog = waitForPhotoDialog(40s);
    ASSERT_NE(dialog.id, 0u) << "no photo dialog after Open";
    EXPECT_TRUE(waitForPictureShown(*gX, dialog.rect));
    const std::vector<pid_t> games = processesOf(program());
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(dialog.pid, games.front());
    struct Kill {
        pid_t pid;
        ~Kill() { kill(pid, SIGKILL); }
    } killGame{games.front()};

    // The player turns it down; a second photo from the desktop reaches the same game.
    gX->focus(dialog.id);
    gX->key("Escape");
    ASSERT_TRUE(waitFor([&] { return waitForPhotoDialog(0ms).id == 0; }, 5s)) << "the dialog did not close";
    const QDBusMessage again = open(photo("Prato.jpg", "garden.jpg"));
    ASSERT_EQ(again.type(), QDBusMessage::ReplyMessage) << again.errorMessage().toStdString();
    dialog = waitForPhotoDialog();
    ASSERT_NE(dialog.id, 0u) << "no photo dialog after the second Open";
    EXPECT_EQ(dialog.pid, games.front());
    EXPECT_EQ(processesOf(program()), games) << "a second game";
}

// Every photo type the desktop entry declares opens: one photo of each,
// written by Qt's own writers or, for the types Qt writes none of, by the
// tools of their libraries (heif-enc, avifenc) or by hand (TGA), and known by
// its content as that type, is handed to the installed game (as "Apri con"
// would) and its photo dialog shows it.
TEST_F(OneGame, EveryDeclaredPhotoTypeOpens)
{
    std::vector<std::string> types;
    for (const std::string& line : {readFile(root_ / "usr/share/applications/it.puzzlegioco.Puzzle.desktop")}) {
        const size_t at = line.find("\nMimeType=");
        ASSERT_NE(at, std::string::npos);
        std::string list = line.substr(at + 10, line.find('\n', at + 1) - at - 10);
        for (size_t from = 0, semi; (semi = list.find(';', from)) != std::string::npos; from = semi + 1)
            types.push_back(list.substr(from, semi - from));
    }
    ASSERT_GE(types.size(), 5u);
    // Phones' photos among them.
    for (const char* phone : {"image/heif", "image/avif"})
        EXPECT_NE(std::find(types.begin(), types.end(), phone), types.end()) << phone;

    GameSession game(*gX, name_ + "-game", player());
    startAndWait(game);
    const QImage source = QImage(QString(PUZZLE_SOURCE_DIR) + "/assets/photos/ladybird.jpg").scaled(640, 480);
    ASSERT_FALSE(source.isNull());
    const QMimeDatabase mimes;
    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        const QMimeType mime = mimes.mimeTypeForName(QString::fromStdString(type));
        const fs::path file = home_ / ("foto." + mime.preferredSuffix().toStdString());
        if (type == "image/gif") {
            writeFile(file, encodeGif(source));   // Qt reads GIF but writes none: the maker's writer
        } else if (type == "image/heif" || type == "image/avif") {
            // Phones' photos: made by their libraries' own encoders.
            const fs::path png = home_ / "sorgente.png";
            ASSERT_TRUE(source.save(QString::fromStdString(png.string()), "PNG"));
            const std::vector<std::string> make = type == "image/heif"
                ? std::vector<std::string>{"heif-enc", "-q", "80", png.string(), "-o", file.string()}
                : std::vector<std::string>{"avifenc", "-s", "8", png.string(), file.string()};
            ASSERT_EQ(runCommand(make), 0) << make.front();
        } else if (type == "image/x-tga") {
            writeFile(file, runLengthTga(source));   // Qt reads TGA but writes none
        } else {
            const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(QByteArray::fromStdString(type));
            ASSERT_FALSE(formats.isEmpty()) << "Qt has no writer for it here";
            QImageWriter writer(QString::fromStdString(file.string()), formats.front());
            ASSERT_TRUE(writer.write(source)) << writer.errorString().toStdString();
        }
        if (uid_ != 0) {
            ASSERT_EQ(chown(file.c_str(), uid_, gid_), 0);
        }
        // A TGA has no signature: it is known by its name (the game knows it by its header).
        const auto match = type == "image/x-tga" ? QMimeDatabase::MatchDefault : QMimeDatabase::MatchContent;
        EXPECT_EQ(mimes.mimeTypeForFile(QString::fromStdString(file.string()), match).name(), mime.name())
            << "the photo written is not of that type by its content";

        GameSession opener(*gX, name_ + "-" + mime.preferredSuffix().toStdString(), player());
        opener.start({file.string()});
        ASSERT_EQ(opener.waitExit(30s), std::optional<int>(0));
        XServer::TopWindow dialog, box;
        waitFor(
            [&] {
                for (const auto& w : game.windowsOfGame()) {
                    if (w.name == kPhotoDialog)
                        dialog = w;
                    else if (w.name == "Puzzle")
                        box = w;
                }
                return dialog.id || box.id;
            },
            20s);
        if (box.id)
            game.save(gX->grab(box.rect), name_ + "-" + mime.preferredSuffix().toStdString() + "-refused");
        ASSERT_EQ(box.id, 0u) << "the game refused the photo";
        ASSERT_NE(dialog.id, 0u) << "no photo dialog";
        EXPECT_TRUE(waitForPictureShown(*gX, dialog.rect)) << "the dialog never showed the photo";
        game.save(gX->grab(dialog.rect), name_ + "-" + mime.preferredSuffix().toStdString());
        gX->focus(dialog.id);
        gX->key("Escape");
        ASSERT_TRUE(waitFor([&] { return waitForPhotoDialog(0ms).id == 0; }, 5s)) << "the dialog did not close";
    }
    gX->requestClose(game.mainWindow().id);
    EXPECT_EQ(game.waitExit(10s), std::optional<int>(0));
}

} // namespace
