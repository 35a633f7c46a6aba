// The game shown larger than designed, in a private X server with a screen
// large enough for it: on a screen of scale 2 (QT_SCALE_FACTOR=2), and at
// scale 1 in a window the player made twice the design size. The player's
// hands work in screen pixels; the game answers in design pixels as ever.
#include <gtest/gtest.h>

#include <QSettings>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "game_session.h"

namespace {

constexpr int kMenuSalva = 3;
constexpr int kTwice = 2;

// How the game comes to be shown twice as large as designed.
enum class Larger { ScreenOfScaleTwo, WindowOfTwiceTheSize };

std::string nameOf(const ::testing::TestParamInfo<Larger>& info)
{
    return info.param == Larger::ScreenOfScaleTwo ? "ScreenOfScaleTwo" : "WindowOfTwiceTheSize";
}

std::string text(const QRect& r)
{
    return std::to_string(r.width()) + " x " + std::to_string(r.height()) + " at " + std::to_string(r.x()) + ", " +
           std::to_string(r.y());
}

// A picture as the game draws it at `factor` times its size: smoothly scaled.
QImage scaledUp(const QImage& picture, int factor)
{
    return picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

// A screen larger than the usual test server's: the game at twice its size
// needs some 2400 x 1300 pixels.
XServer* gLargeX = nullptr;

class LargeScreenJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gLargeX = new XServer(QSize(2600, 1500)); }
    static void TearDownTestSuite()
    {
        delete gLargeX;
        gLargeX = nullptr;
    }

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name_ = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name_.begin(), name_.end(), '/', '_');
        game_ = std::make_unique<GameSession>(*gLargeX, name_);
    }
    void TearDown() override
    {
        if (game_ && game_->running() && !game_->mainWindow().rect.isEmpty())
            game_->save(gLargeX->grab(game_->mainWindow().rect), name_ + "-last");
        game_.reset();
    }

    // The smallest puzzle laid out on the grid, saved with "SI".
    SavedLayout savedGrid()
    {
        SavedLayout s{"PICTURE_1.txt", "SI", gridLayout(smallest())};
        writeFile(game_->layoutFile(), s.text());
        return s;
    }

    void startAndWait()
    {
        game_->start();
        std::string why;
        ASSERT_TRUE(game_->waitReady(why)) << why;
    }

    // The player moves the window to the screen's corner and drags its
    // border until the client area is `client` pixels large.
    void resizeByHand(QSize client)
    {
        const XServer::TopWindow w = game_->mainWindow();
        ASSERT_NE(w.id, 0u);
        const int bar = w.rect.height() - game_->clientSize().height();
        gLargeX->moveWindow(w.id, 0, 0);
        gLargeX->resizeWindow(w.id, client.width(), client.height() + bar);
        game_->expectClientSize(client);
        ASSERT_TRUE(waitFor([&] { return game_->mainWindow().id != 0; }, 10s)) << "the window kept its size";
    }

    // The canvas once the pictures for its size are drawn (they are made a
    // moment after the size holds still).
    QImage finalCanvas()
    {
        pause(500ms);
        return game_->settledCanvas();
    }

    // Saves through the menu and reads back what the game wrote.
    SavedLayout saveAndQuit()
    {
        game_->clickMenu(kMenuSalva);
        EXPECT_EQ(game_->waitExit(10s), std::optional<int>(0)) << "\"Salva schema ed esci\" did not end the game cleanly";
        return SavedLayout::parse(readFile(game_->layoutFile()));
    }

    void keep(const QImage& image, const std::string& what) { game_->save(image, name_ + "-" + what); }

    std::string name_;
    std::unique_ptr<GameSession> game_;
};

class ScaleJourney : public LargeScreenJourney, public ::testing::WithParamInterface<Larger> {
protected:
    // Starts the game shown twice as large: design point p is then at
    // screen point 2p of the client area.
    void startTwiceAsLarge()
    {
        const QSize twice(kCanvasWidth * kTwice, kCanvasHeight * kTwice);
        if (GetParam() == Larger::ScreenOfScaleTwo) {
            game_->setEnvironment("QT_SCALE_FACTOR", "2");
            game_->expectClientSize(twice);
            ASSERT_NO_FATAL_FAILURE(startAndWait());
        } else {
            ASSERT_NO_FATAL_FAILURE(startAndWait());
            ASSERT_NO_FATAL_FAILURE(resizeByHand(twice));
        }
    }

    static QPoint onScreen(QPoint design) { return design * kTwice; }
};

TEST_P(ScaleJourney, APieceDraggedByScreenPixelsSnapsOntoItsPlace)
{
    const SavedLayout saved = savedGrid();
    ASSERT_NO_FATAL_FAILURE(startTwiceAsLarge());
    const PuzzleFiles& d = smallest();
    const QImage start = finalCanvas();
    // The preview panel and a dealt piece, drawn at twice their size where
    // twice their design place puts them.
    EXPECT_GT(matchPicture(start, scaledUp(d.preview, kTwice), onScreen(kPreviewRect.topLeft())).share(), 0.99);
    EXPECT_GT(matchPicture(start, scaledUp(d.pieces[0], kTwice), onScreen(saved.pos[0])).share(), 0.99);

    // Within the snap distance of its place (6 and 7 design pixels off), by
    // screen pixels: 12 and 14 of them.
    const int k = 9;
    const QPoint grab = grabPoint(d.pieces[k]);
    ASSERT_GE(grab.x(), 0);
    game_->drag(onScreen(saved.pos[k] + grab), onScreen(d.solution[k] + QPoint(6, -7) + grab));
    const auto released = Clock::now();
    std::string why;
    const bool shown = waitFor(
        [&] {
            const Match m = matchPicture(game_->canvas(), scaledUp(d.pieces[k], kTwice), onScreen(d.solution[k]));
            why = std::to_string(m.equal) + " of " + std::to_string(m.compared) + " pixels of the piece shown";
            return m.share() > 0.99;
        },
        5s, 100ms);
    EXPECT_TRUE(shown) << "piece " << k << " not shown on its place: " << why;
    std::this_thread::sleep_until(released + 750ms);   // the pulse ends
    if (GetParam() == Larger::WindowOfTwiceTheSize)
        keep(game_->windowShot(), "window-2x");

    SavedLayout expected = saved;
    expected.pos[k] = d.solution[k];
    saveAndQuit();
    EXPECT_EQ(readFile(game_->layoutFile()), expected.text());
}

TEST_P(ScaleJourney, TheSelectionFrameMovesAGroup)
{
    const SavedLayout saved = savedGrid();
    ASSERT_NO_FATAL_FAILURE(startTwiceAsLarge());
    const PuzzleFiles& d = smallest();
    const int a = 0, b = 1;   // side by side in the first row
    const QRect both = pieceRect(d, a, saved.pos[a]).united(pieceRect(d, b, saved.pos[b]));

    // The frame, drawn by screen pixels from a free spot around both pieces.
    game_->drag(onScreen(both.topLeft() - QPoint(5, 5)), onScreen(both.bottomRight() + QPoint(6, 6)));
    pause(100ms);
    const QImage framed = game_->settledCanvas();
    const QRgb edge = framed.pixel(onScreen(QPoint(both.center().x(), both.top() - 5)));
    EXPECT_TRUE(qRed(edge) > 150 && qGreen(edge) < 80) << "no frame drawn around the two pieces";

    // Pressed inside the frame, off the pieces, and carried by screen pixels.
    const QPoint delta = QPoint(30, 330) - saved.pos[a];
    const QPoint press = both.topLeft() - QPoint(3, 3);
    game_->drag(onScreen(press), onScreen(press + delta));
    std::vector<QPoint> now = saved.pos;
    now[a] += delta;
    now[b] += delta;
    EXPECT_TRUE(waitFor(
        [&] {
            return matchPicture(game_->canvas(), scaledUp(d.pieces[b], kTwice), onScreen(now[b])).share() > 0.99;
        },
        3s, 100ms))
        << "the group is not shown where it was carried";

    SavedLayout expected = saved;
    expected.pos = now;
    saveAndQuit();
    EXPECT_EQ(readFile(game_->layoutFile()), expected.text());
}

INSTANTIATE_TEST_SUITE_P(Larger, ScaleJourney,
                         ::testing::Values(Larger::ScreenOfScaleTwo, Larger::WindowOfTwiceTheSize), nameOf);

TEST_F(LargeScreenJourney, TheWindowComesBackAtTheSizeThePlayerLeftIt)
{
    savedGrid();
    ASSERT_NO_FATAL_FAILURE(startAndWait());
    const fs::path memory = game_->dataFolder() / "finestra.ini";
    EXPECT_FALSE(fs::exists(memory));
    const QSize larger(1791, 956);   // one and a half times the design client area
    ASSERT_NO_FATAL_FAILURE(resizeByHand(larger));
    // Written down once the size has held still a moment; closing adds nothing.
    ASSERT_TRUE(waitFor([&] { return fs::exists(memory); }, 10s)) << "the new size was not kept";
    gLargeX->requestClose(game_->mainWindow().id);
    ASSERT_EQ(game_->waitExit(10s), std::optional<int>(0));

    game_->start();
    std::string why;
    ASSERT_TRUE(game_->waitReady(why)) << why << " (at " << larger.width() << " x " << larger.height() << ")";
    // The board at one and a half times its size: the preview panel too.
    const PuzzleFiles& d = smallest();
    const QImage shot = finalCanvas();
    const QSize size(qRound(d.preview.width() * 1.5), qRound(d.preview.height() * 1.5));
    const QImage preview = d.preview.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(matchPicture(shot, preview, QPoint(30, 90)).share(), 0.99) << "the preview panel, at (20, 60) by design";
}

// The game under a real window manager (openbox), on the large screen.
class WindowManagerJourney : public LargeScreenJourney {
protected:
    static void SetUpTestSuite()
    {
        LargeScreenJourney::SetUpTestSuite();
        gLargeX->startWindowManager();
    }

    // The game's main window once it shows a puzzle, whatever its size.
    XServer::TopWindow puzzleWindow()
    {
        for (const auto& w : game_->windowsOfGame())
            if (w.name.rfind("Puzzle: ", 0) == 0)
                return w;
        return {};
    }
};

TEST_F(WindowManagerJourney, TheWindowStaysWhereTheWindowManagerPutItAndComesBackMaximised)
{
    savedGrid();
    game_->start();
    // Every place the window takes from its first showing until well after
    // the first load, which centres the window of the design layout.
    std::set<std::pair<int, int>> places;
    std::optional<Clock::time_point> titled;
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && game_->running() && !(titled && Clock::now() > *titled + 1500ms)) {
        for (const auto& w : game_->windowsOfGame())
            if (w.rect.width() == kCanvasWidth)
                places.emplace(w.rect.x(), w.rect.y());
        if (!titled && puzzleWindow().id)
            titled = Clock::now();
        pause(10ms);
    }
    ASSERT_TRUE(titled) << "no window titled by its puzzle";
    EXPECT_EQ(places.size(), 1u) << "the game moved its window after the window manager had placed it";
    std::string why;
    ASSERT_TRUE(game_->waitReady(why)) << why;

    // Maximised by the window manager, as its title bar's button does.
    const XServer::TopWindow normal = puzzleWindow();
    gLargeX->maximise(normal.id);
    QRect maximised;
    ASSERT_TRUE(waitFor(
        [&] {
            // Maximised, and no longer changing (the window manager may take
            // more than one step).
            const QRect before = puzzleWindow().rect;
            pause(200ms);
            maximised = puzzleWindow().rect;
            return maximised.width() > 2 * kCanvasWidth && maximised == before;
        },
        10s))
        << "the window manager did not maximise the window";
    const fs::path memory = game_->dataFolder() / "finestra.ini";
    const QString file = QString::fromStdString(memory.string());
    ASSERT_TRUE(waitFor([&] { return QSettings(file, QSettings::IniFormat).value("finestra/massimizzata").toBool(); },
                        10s))
        << "the maximised window was not kept";
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("finestra/larghezza").toInt(), normal.rect.width())
        << "the size it goes back to";
    gLargeX->requestClose(puzzleWindow().id);
    ASSERT_EQ(game_->waitExit(10s), std::optional<int>(0));

    game_->start();
    EXPECT_TRUE(waitFor([&] { return puzzleWindow().rect == maximised; }, 20s))
        << "the window came back at " << text(puzzleWindow().rect) << ", not maximised at " << text(maximised);
}

} // namespace
