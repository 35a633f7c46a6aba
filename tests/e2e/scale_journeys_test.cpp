// The game shown larger than designed, in a private X server with a screen
// large enough for it: on a screen of scale 2 (QT_SCALE_FACTOR=2), and at
// scale 1 in a window the player made twice the design size; and on screens
// of every scale, fractional ones (1.5, 1.75) included. The player's hands
// work in screen pixels; the game answers in design pixels as ever.
#include <gtest/gtest.h>

#include <QImageReader>
#include <QPainter>
#include <QSettings>
#include <functional>
#include <iostream>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "game_session.h"
#include "../support/apple.h"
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

// --- The game on screens of every scale, fractional ones included ---

constexpr int kMenuIcona = 4, kMenuNuovo = 1;

// How the screen shows the design client area on a screen of scale `k`
// (QT_SCALE_FACTOR): design point p at k p of the canvas, the canvas's first
// row where its whole device pixels begin.
struct ScreenScale {
    double k = 1;
    QPoint on(QPointF design) const { return QPoint(qRound(design.x() * k), qRound(design.y() * k)); }
    QRect on(const QRectF& design) const
    {
        return QRect(on(design.topLeft()), on(design.bottomRight()) - QPoint(1, 1));
    }
};

std::string scaleName(const ::testing::TestParamInfo<double>& info)
{
    return "x" + std::to_string(int(std::lround(info.param * 100)));
}

class ScreenScaleJourney : public LargeScreenJourney, public ::testing::WithParamInterface<double> {
protected:
    void startAtScale()
    {
        const double k = GetParam();
        if (k != 1) {
            std::ostringstream factor;
            factor << k;
            game_->setEnvironment("QT_SCALE_FACTOR", factor.str());
        }
        // Below a menu bar of a fractional height the canvas's pixels begin
        // at the next whole one.
        game_->expectClientSize(QSize(qRound(kCanvasWidth * k), int(kCanvasHeight * k)));
        ASSERT_NO_FATAL_FAILURE(startAndWait());
    }
    ScreenScale screen() const { return {GetParam()}; }
    // The preview as the window draws it at this scale: the 1x picture, or
    // the companion's at the screen's density.
    QImage previewShown(const std::string& key, const PuzzleFiles& d)
    {
        const double k = GetParam();
        return k == 1 ? d.preview
                      : sharpPreview(game_->dataFolder(), key,
                                     QSize(qRound(d.preview.width() * k), qRound(d.preview.height() * k)));
    }
};

// Pixels of the board outline in a picture of the puzzle on the screen:
// drawn in the outline's blue, where the picture itself (`want`, at `at`)
// is not.
int outlinePixels(const QImage& shot, const QImage& want, QPoint at, const QRect& area)
{
    const QColor line(30, 70, 210);
    auto far = [&](QRgb c) {
        return std::hypot(qRed(c) - line.red(), qGreen(c) - line.green(), qBlue(c) - line.blue());
    };
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            const QPoint w = QPoint(x, y) - at;
            if (!want.rect().contains(w))
                continue;
            n += qBlue(c) > qRed(c) + 40 && qBlue(c) > qGreen(c) + 40 && far(c) < far(want.pixel(w)) - 60;
        }
    return n;
}

class SolvingJourney : public ScreenScaleJourney {};

// The smallest puzzle solved by hand, every piece dropped a few pixels off
// its place: each snaps onto it, and the completed puzzle is its whole
// picture, no line of the outline between its pieces, and shows its
// preview again, also where the player had covered it.
TEST_P(SolvingJourney, EveryPieceSnappedByHandCompletesThePuzzle)
{
    const double k = GetParam();
    const SavedLayout saved = savedGrid();
    ASSERT_NO_FATAL_FAILURE(startAtScale());
    const PuzzleFiles& d = smallest();
    const ScreenScale on = screen();
    const QImage preview = previewShown("PICTURE_1.txt", d);
    const QPoint previewAt = on.on(QPointF(kPreviewRect.topLeft()));

    game_->clickMenu(kMenuIcona);
    ASSERT_TRUE(waitFor([&] { return matchPicture(game_->canvas(), preview, previewAt).share() < 0.2; }, 3s))
        << "\"Copri l'icona\" left the preview shown";

    std::vector<QPoint> now = saved.pos;
    std::vector<int> order = indexOrder(d.pieces.size());
    for (int i = 0; i < int(d.pieces.size()); ++i) {
        // Dropped a few pixels off, in a different direction each time.
        const QPoint off((i % 3) * 4 - 4, (i % 4) * 3 - 5);
        const QPoint grab = grabPoint(d.pieces[size_t(i)]);
        ASSERT_GE(grab.x(), 0) << "piece " << i << " has no solid middle to take it by";
        ASSERT_TRUE(dragUntilMoved(*game_, on.on(QPointF(now[size_t(i)] + grab)),
                                   on.on(QPointF(d.solution[size_t(i)] + off + grab)),
                                   on.on(QRectF(pieceRect(d, i, now[size_t(i)])))))
            << "piece " << i << " never left its place";
        const auto released = Clock::now();
        const bool last = i == int(d.pieces.size()) - 1;
        if (last) {
            pause(120ms);
            keep(game_->windowShot(), "last-pulse");
        }
        now[size_t(i)] = d.solution[size_t(i)];
        order.erase(std::find(order.begin(), order.end(), i));
        order.insert(order.begin(), i);   // a finished pulse sends the piece behind the others
        if (k == 1) {
            // Shown exactly: every piece as its picture is, where it lies.
            std::string shown;
            ASSERT_TRUE(waitFor(
                [&] {
                    shown = checkPiecesShown(game_->canvas(), d.pieces, now, order, 0.99, d.solution);
                    return shown.empty();
                },
                5s, 50ms))
                << "after dropping piece " << i << ": " << shown;
        }
        // The pulse blocks the mouse until its 30th tick.
        std::this_thread::sleep_until(released + 750ms);
    }
    const QImage shot = game_->settledCanvas();
    keep(game_->windowShot(), "completed");
    EXPECT_GT(matchPicture(shot, preview, previewAt).share(), 0.99) << "the completed puzzle did not show its preview";

    // The whole picture: the 1x pieces where they lie, or the companion's
    // photo at the screen's density; nothing of the outline shows through.
    QPoint corner = d.solution.front(), far = corner;
    for (size_t i = 0; i < d.pieces.size(); ++i) {
        corner = QPoint(std::min(corner.x(), d.solution[i].x()), std::min(corner.y(), d.solution[i].y()));
        far = QPoint(std::max(far.x(), d.solution[i].x() + d.pieces[i].width()),
                     std::max(far.y(), d.solution[i].y() + d.pieces[i].height()));
    }
    QImage picture;
    if (k == 1) {
        picture = QImage(QSize(far.x() - corner.x(), far.y() - corner.y()), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        for (size_t i = 0; i < d.pieces.size(); ++i)
            painter.drawImage(d.solution[i] - corner, d.pieces[i]);
    } else {
        picture = sharpLook(game_->dataFolder(), "PICTURE_1.txt", d, k).photo;
    }
    const QRect inside = on.on(QRectF(QRect(corner, far - QPoint(1, 1)))).adjusted(2, 2, -2, -2);
    const int outline = outlinePixels(shot, picture.convertToFormat(QImage::Format_RGB32), on.on(QPointF(corner)), inside);
    EXPECT_EQ(outline, 0) << "pixels of the outline inside the solved picture";
    if (k == 1.5)
        keep(shot.copy(inside.adjusted(-30, -30, 30, 30)), "solved-board");

    SavedLayout expected{"PICTURE_1.txt", "SI", now};
    saveAndQuit();
    EXPECT_EQ(readFile(game_->layoutFile()), expected.text()) << "not every piece snapped onto its place";
}

INSTANTIATE_TEST_SUITE_P(Scales, SolvingJourney, ::testing::Values(1.0, 1.5, 2.0), scaleName);

class AppleJourney : public ScreenScaleJourney {};

// A photo of a red apple on white, made into a puzzle and dealt: every piece
// stands out from the white table, the white ones too. Along each piece's
// rim, within two design pixels outward (and a device pixel around), the
// screen shows something darker than white wherever no other piece lies.
TEST_P(AppleJourney, EveryDealtPieceStandsOutFromTheTable)
{
    const double k = GetParam();
    const fs::path file = game_->root() / "mela.png";
    ASSERT_TRUE(applePhoto(QSize(1200, 900)).save(QString::fromStdString(file.string())));
    const std::string key = "PICTURE_30.txt";
    ASSERT_EQ(runCommand({(buildFolder() / "puzzle-maker").string(), "make", file.string(), "--title", "Mela",
                          "--pieces", "60", "--seed", "30", "--data", game_->dataFolder().string(), "--number", "30"}),
              0);
    const PuzzleFiles d = PuzzleFiles::read(game_->dataFolder(), key);
    writeFile(game_->layoutFile(), SavedLayout{key, "NO", d.solution}.text());
    ASSERT_NO_FATAL_FAILURE(startAtScale());
    const ScreenScale on = screen();
    // Drawn from the companions above 1x: the preview says when.
    const QImage preview = previewShown(key, d);
    const QPoint previewAt = on.on(QPointF(kPreviewRect.topLeft()));
    ASSERT_TRUE(waitFor([&] { return matchPicture(game_->canvas(), preview, previewAt).share() > 0.99; }, 20s));
    const QImage shot = game_->settledCanvas();
    if (k == 1)
        keep(game_->windowShot(), "dealt");
    const SavedLayout dealt = saveAndQuit();
    ASSERT_EQ(dealt.pos.size(), d.pieces.size());

    // Which piece lies where (at 1x), to leave out the rim that others cover.
    const std::vector<int> owner = topmostPieces(d.pieces, dealt.pos, indexOrder(d.pieces.size()));
    // No other piece within three design pixels: above the scale of 1 a
    // piece's smooth rim reaches a little beyond its 1x picture.
    auto mine = [&](int i, QPoint p) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                if (q.x() < 0 || q.y() < 0 || q.x() >= kCanvasWidth || q.y() >= kCanvasHeight)
                    return false;
                const int o = owner[size_t(q.y()) * kCanvasWidth + size_t(q.x())];
                if (o >= 0 && o != i)
                    return false;
            }
        return true;
    };
    int white = 0;
    for (size_t i = 0; i < d.pieces.size(); ++i) {
        const QImage& piece = d.pieces[i];
        auto opaque = [&](int x, int y) { return piece.rect().contains(x, y) && qAlpha(piece.pixel(x, y)) == 255; };
        bool allWhite = true;
        for (int y = 0; y < piece.height() && allWhite; ++y)
            for (int x = 0; x < piece.width() && allWhite; ++x)
                allWhite = !opaque(x, y) || qGray(piece.pixel(x, y)) > 250;
        white += allWhite;
        int rim = 0, shown = 0;
        for (int y = -1; y <= piece.height(); ++y)
            for (int x = -1; x <= piece.width(); ++x) {
                if (opaque(x, y))
                    continue;
                for (const QPoint dir : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    if (!opaque(x - dir.x(), y - dir.y()))
                        continue;
                    const QPoint a = dealt.pos[i] + QPoint(x, y), b = a + dir;
                    // Checked where nothing else lies over the rim.
                    if (!mine(int(i), a) || !mine(int(i), b))
                        continue;
                    const QRect band = on.on(QRectF(QRect(a, a)).united(QRectF(QRect(b, b)))).adjusted(-1, -1, 1, 1);
                    int darkest = 255;
                    for (int v = band.top(); v <= band.bottom(); ++v)
                        for (int u = band.left(); u <= band.right(); ++u)
                            if (shot.rect().contains(u, v))
                                darkest = std::min(darkest, qGray(shot.pixel(u, v)));
                    ++rim;
                    shown += darkest <= 235;
                }
            }
        if (rim < 20)
            continue;   // covered by others all round
        EXPECT_GT(double(shown) / rim, 0.95)
            << "piece " << i << (allWhite ? " (white)" : "") << " at " << dealt.pos[i].x() << ", " << dealt.pos[i].y()
            << ": its edge shows on " << shown << " of " << rim << " points of its rim";
    }
    EXPECT_GE(white, 20) << "the apple on white makes fewer white pieces than it should";
}

INSTANTIATE_TEST_SUITE_P(Scales, AppleJourney, ::testing::Values(1.0, 1.5, 2.0), scaleName);

class ListJourney : public ScreenScaleJourney {};

// The list of puzzles opened by "Nuovo schema", also on a screen of a
// fractional scale: a whole frame around it, each of its four sides a line of
// grey pixels.
TEST_P(ListJourney, TheOpenListHasAWholeFrame)
{
    savedGrid();
    ASSERT_NO_FATAL_FAILURE(startAtScale());
    const ScreenScale on = screen();
    const QRect list = on.on(QRectF(kListRect));   // give or take a few pixels
    game_->clickMenu(kMenuNuovo);
    // Open: its lower part, below the names, is white where the preview was.
    const QRect empty(list.left() + list.width() / 2, list.bottom() - list.height() / 6, list.width() / 3,
                      list.height() / 10);
    QImage shot;
    ASSERT_TRUE(waitFor(
        [&] {
            shot = game_->canvas();
            int white = 0;
            for (int y = empty.top(); y <= empty.bottom(); ++y)
                for (int x = empty.left(); x <= empty.right(); ++x)
                    white += qGray(shot.pixel(x, y)) > 245;
            return white > empty.width() * empty.height() * 95 / 100;
        },
        5s))
        << "the list did not open";
    shot = game_->settledCanvas();
    keep(shot.copy(list.adjusted(-20, -20, 20, 20)), "list");
    auto grey = [&](int x, int y) {
        const QRgb c = shot.pixel(x, y);
        return qGray(c) < 235 && qGray(c) > 60 && std::abs(qRed(c) - qGreen(c)) < 16 && std::abs(qGreen(c) - qBlue(c)) < 16;
    };
    // A side is whole when one line of pixels near it is grey along it.
    auto whole = [&](bool across, int from, int to, int along0, int along1) {
        for (int at = from; at <= to; ++at) {
            int line = 0, n = 0;
            for (int a = along0; a <= along1; ++a, ++n)
                line += across ? grey(a, at) : grey(at, a);
            if (line >= n * 98 / 100)
                return true;
        }
        return false;
    };
    constexpr int d = 5;
    const int x0 = list.left() + 8, x1 = list.right() - 8, y0 = list.top() + 8, y1 = list.bottom() - 8;
    EXPECT_TRUE(whole(false, list.left() - d, list.left() + d, y0, y1)) << "no frame on the left";
    EXPECT_TRUE(whole(false, list.right() - d, list.right() + d, y0, y1)) << "no frame on the right";
    EXPECT_TRUE(whole(true, list.top() - d, list.top() + d, x0, x1)) << "no frame on top";
    EXPECT_TRUE(whole(true, list.bottom() - d, list.bottom() + d, x0, x1)) << "no frame at the bottom";
}

INSTANTIATE_TEST_SUITE_P(Scales, ListJourney, ::testing::Values(1.0, 1.5, 1.75), scaleName);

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
