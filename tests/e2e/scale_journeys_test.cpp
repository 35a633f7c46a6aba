// The game shown larger than designed, in a private X server with a screen
// large enough for it: on a screen of scale 2 (QT_SCALE_FACTOR=2), and at
// scale 1 in a window the player made twice the design size. The player's
// hands work in screen pixels; the game answers in design pixels as ever.
#include <gtest/gtest.h>

#include <QImageReader>
#include <QSettings>
#include <functional>
#include <iostream>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "game_session.h"
#include "../support/stripes.h"

namespace {

constexpr int kMenuSalva = 3;
constexpr int kTwice = 2;
const QSize kBoardSize(672, 506);   // the board's outline, at kBoardOrigin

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

// A puzzle as the game draws it larger than designed from its companions
// (PICTURE_<n>.hd.jpg and .hd.cut): the companion's photo at the scale, cut
// along the pieces' outlines; the preview decoded from it at the panel's size.
struct SharpLook {
    double k = 1;
    QImage photo;    // at k times the size of the puzzle's picture
    QPoint origin;   // the picture's top-left on the board, design pixels

    // Where piece i shows the photo for sure, drawn at `k` times its size:
    // the design pixels of its 1x picture that lie wholly inside it (their
    // neighbours opaque too), away from its smoothed edge.
    QImage piece(const PuzzleFiles& d, int i) const
    {
        const QImage& one = d.pieces[size_t(i)];
        const int kk = int(k);
        QImage out(one.size() * kk, QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        const QPoint at = (d.solution[size_t(i)] - origin) * kk;
        auto inside = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (!one.rect().contains(x + dx, y + dy) || qAlpha(one.pixel(x + dx, y + dy)) != 255)
                        return false;
            return true;
        };
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x)
                if (inside(x, y))
                    for (int v = 0; v < kk; ++v)
                        for (int u = 0; u < kk; ++u)
                            out.setPixel(x * kk + u, y * kk + v, photo.pixel(at + QPoint(x * kk + u, y * kk + v)) | 0xff000000u);
        return out;
    }
};

SharpLook sharpLook(const fs::path& data, const std::string& key, const PuzzleFiles& d, double k)
{
    SharpLook look;
    look.k = k;
    QPoint far(0, 0);
    look.origin = d.solution.front();
    for (size_t i = 0; i < d.pieces.size(); ++i) {
        look.origin = QPoint(std::min(look.origin.x(), d.solution[i].x()), std::min(look.origin.y(), d.solution[i].y()));
        far = QPoint(std::max(far.x(), d.solution[i].x() + d.pieces[i].width()),
                     std::max(far.y(), d.solution[i].y() + d.pieces[i].height()));
    }
    const QSize picture((far - look.origin).x(), (far - look.origin).y());
    const QString jpeg = QString::fromStdString((data / (key.substr(0, key.size() - 3) + "hd.jpg")).string());
    look.photo = QImage(jpeg).convertToFormat(QImage::Format_RGB32).scaled(
        QSize(qRound(picture.width() * k), qRound(picture.height() * k)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return look;
}

// The preview as the game draws it at `size` from the companion.
QImage sharpPreview(const fs::path& data, const std::string& key, QSize size)
{
    QImageReader reader(QString::fromStdString((data / (key.substr(0, key.size() - 3) + "hd.jpg")).string()));
    reader.setScaledSize(size);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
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

    // The canvas once the pictures for its size are drawn: they are made off
    // the event loop a moment after the size holds still, the 1x pictures
    // stretched meanwhile. `drawn` tells them; nothing after a while.
    std::optional<QImage> finalCanvas(const std::function<bool(const QImage&)>& drawn)
    {
        std::optional<QImage> shown;
        waitFor(
            [&] {
                const QImage shot = game_->settledCanvas();
                if (drawn(shot))
                    shown = shot;
                return shown.has_value();
            },
            20s, 100ms);
        return shown;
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

    // The smallest puzzle as it is drawn twice as large: from its companions.
    const SharpLook& look()
    {
        if (!look_)
            look_ = sharpLook(game_->dataFolder(), "PICTURE_1.txt", smallest(), kTwice);
        return *look_;
    }
    // Share of the sharp preview the canvas shows in the panel.
    double previewShown(const QImage& canvas)
    {
        const QImage preview = sharpPreview(game_->dataFolder(), "PICTURE_1.txt", smallest().preview.size() * kTwice);
        return matchPicture(canvas, preview, onScreen(kPreviewRect.topLeft())).share();
    }

    std::optional<SharpLook> look_;
};

TEST_P(ScaleJourney, APieceDraggedByScreenPixelsSnapsOntoItsPlace)
{
    const SavedLayout saved = savedGrid();
    ASSERT_NO_FATAL_FAILURE(startTwiceAsLarge());
    const PuzzleFiles& d = smallest();
    // The preview panel and a dealt piece, drawn from the companion at twice
    // their size where twice their design place puts them.
    const auto start = finalCanvas([&](const QImage& shot) { return previewShown(shot) > 0.99; });
    ASSERT_TRUE(start) << "the preview is never drawn from the companion";
    EXPECT_GT(matchPicture(*start, look().piece(d, 0), onScreen(saved.pos[0])).share(), 0.99);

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
            const Match m = matchPicture(game_->canvas(), look().piece(d, k), onScreen(d.solution[k]));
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
            return matchPicture(game_->canvas(), look().piece(d, b), onScreen(now[b])).share() > 0.99;
        },
        3s, 100ms))
        << "the group is not shown where it was carried";

    SavedLayout expected = saved;
    expected.pos = now;
    saveAndQuit();
    EXPECT_EQ(readFile(game_->layoutFile()), expected.text());
}

// A photo of fine stripes, made into a puzzle with puzzle-maker and solved:
// drawn from its companion, the board keeps at least 80 % of the stripes'
// contrast of the photo itself at that size (the 1x pieces enlarged keep
// about half of it: SharpStripes in tests/maker/sharp_test.cpp).
TEST_P(ScaleJourney, TheSolvedBoardKeepsThePhotosFineStripes)
{
    // Twice the board's resolution, stripes 2 pixels wide; as many pieces as
    // make the puzzle's picture as wide as the board, so that the picture
    // has half the photo's pixels.
    const QImage photo = stripes(QSize(kBoardSize.width(), 420) * kTwice, 2);
    const fs::path file = game_->root() / "strisce.png";
    ASSERT_TRUE(photo.save(QString::fromStdString(file.string())));
    const std::string key = "PICTURE_20.txt";
    ASSERT_EQ(runCommand({(buildFolder() / "puzzle-maker").string(), "make", file.string(), "--title", "Strisce",
                          "--pieces", "208", "--seed", "20", "--data", game_->dataFolder().string(), "--number", "20"}),
              0);
    const PuzzleFiles d = PuzzleFiles::read(game_->dataFolder(), key);
    writeFile(game_->layoutFile(), SavedLayout{key, "SI", d.solution}.text());
    ASSERT_NO_FATAL_FAILURE(startTwiceAsLarge());

    const SharpLook look = sharpLook(game_->dataFolder(), key, d, kTwice);
    const QSize picture = look.photo.size();
    ASSERT_EQ(picture, photo.size()) << "the puzzle's picture is not half the photo";
    const QRect area = QRect(onScreen(look.origin), picture).adjusted(8, 8, -8, -8);
    const double photoContrast = stripeContrast(photo.scaled(picture, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                                area.translated(-onScreen(look.origin)), 2);
    ASSERT_GT(photoContrast, 0.5);
    double shown = 0;
    const auto solved = finalCanvas([&](const QImage& shot) {
        shown = stripeContrast(shot, area, 2);
        return shown >= 0.8 * photoContrast;
    });
    std::cout << "[ stripes  ] " << nameOf({GetParam(), 0}) << ": contrast on the screen " << shown << ", of the photo "
              << photoContrast << " (" << int(std::lround(100 * shown / photoContrast)) << " %)\n";
    EXPECT_TRUE(solved) << "the solved board keeps " << shown << " of the photo's " << photoContrast;
    if (solved)
        keep(solved->copy(area), "stripes");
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
    // The board at one and a half times its size: the preview panel too,
    // drawn from the companion.
    const PuzzleFiles& d = smallest();
    const QSize size(qRound(d.preview.width() * 1.5), qRound(d.preview.height() * 1.5));
    const QImage preview = sharpPreview(game_->dataFolder(), "PICTURE_1.txt", size);
    EXPECT_TRUE(finalCanvas([&](const QImage& shot) { return matchPicture(shot, preview, QPoint(30, 90)).share() > 0.99; }))
        << "the preview panel, at (20, 60) by design";
}

// A shipped puzzle on a screen of scale 2, most of it solved: every piece
// and the preview are the companion's photo at the screen's density.
TEST_F(LargeScreenJourney, AShippedPuzzleLooksSharpOnAScreenOfScaleTwo)
{
    const std::string key = "PICTURE_6.txt";   // 208 pieces
    const PuzzleFiles d = PuzzleFiles::read(game_->dataFolder(), key);
    // One piece in five still to place, beside the board: on its left below
    // the preview, then on its right.
    std::vector<QPoint> spots;
    for (int y = 270; y + 52 <= kCanvasHeight; y += 52)
        for (int x = 10; x + 60 <= kBoardOrigin.x() - 10; x += 60)
            spots.emplace_back(x, y);
    for (int y = 12; y + 52 <= kCanvasHeight; y += 52)
        for (int x = kBoardOrigin.x() + kBoardSize.width() + 8; x + 60 <= kCanvasWidth; x += 60)
            spots.emplace_back(x, y);
    SavedLayout layout{key, "SI", d.solution};
    size_t next = 0;
    for (size_t i = 3; i < d.pieces.size() && next < spots.size(); i += 5)
        layout.pos[i] = spots[next++];
    writeFile(game_->layoutFile(), layout.text());
    game_->setEnvironment("QT_SCALE_FACTOR", "2");
    game_->expectClientSize(QSize(kCanvasWidth, kCanvasHeight) * kTwice);
    ASSERT_NO_FATAL_FAILURE(startAndWait());

    const SharpLook look = sharpLook(game_->dataFolder(), key, d, kTwice);
    const QImage preview = sharpPreview(game_->dataFolder(), key, d.preview.size() * kTwice);
    const auto shot = finalCanvas([&](const QImage& canvas) {
        return matchPicture(canvas, preview, kPreviewRect.topLeft() * kTwice).share() > 0.99;
    });
    ASSERT_TRUE(shot) << "the preview is never drawn from the companion";
    for (size_t i = 0; i < d.pieces.size(); ++i) {
        const Match m = matchPicture(*shot, look.piece(d, int(i)), layout.pos[i] * kTwice);
        EXPECT_GT(m.share(), 0.99) << "piece " << i << " at " << layout.pos[i].x() << ", " << layout.pos[i].y() << ": "
                                   << m.equal << " of " << m.compared;
    }
    keep(game_->windowShot(), "sharp-2x");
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
