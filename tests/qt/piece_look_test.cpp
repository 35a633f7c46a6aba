// How the pieces look on the table at every scale: a loose piece stands out
// from the white table by its edge and shadow, whatever its colours; a piece
// on its place is drawn plain, so that a solved puzzle is its whole picture,
// with no line of the board outline between its pieces, also where the
// window's pixels begin at a fraction of the screen's; while the sharper
// pictures of a scale are made the pieces are enlarged smoothly, still
// without a seam; and nothing but white is drawn on the table around the
// board however small the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apple.h"
#include "fixtures.h"
#include "handlers.h"
#include "maker/maker.h"
#include "maker/sharp.h"
#include "qt_helpers.h"
#include "scripted_platform.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/companion_pictures.h"
#include "ui/qt/main_window.h"
#include "watched_source.h"

namespace fs = std::filesystem;

namespace {

const QSize kClient(1194, 637);
constexpr int kApplePieces = 96;

// A pixel of the board outline (blue) where the picture is only white, red
// and their blends.
bool outlineColoured(QRgb c) { return qBlue(c) > qRed(c) + 40 && qBlue(c) > qGreen(c) + 40; }
// A grey pixel: a shadow, where the picture has none.
bool grey(QRgb c)
{
    return qRed(c) < 235 && std::abs(qRed(c) - qGreen(c)) < 16 && std::abs(qGreen(c) - qBlue(c)) < 16;
}

class PieceLookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        appexit::reset();
        QApplication::setQuitOnLastWindowClosed(false);
        const fs::path file = p.folder() / "mela.png";
        ASSERT_TRUE(applePhoto(QSize(1344, 1008)).save(QString::fromStdString(file.string())));
        makePuzzle({file, "Mela", kApplePieces, 28, p.data(), "", 1});
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", kApplePieces, "NO",
                             std::vector<std::pair<int, int>>(kApplePieces, {0, 0}));
    }
    void TearDown() override
    {
        window.reset();
        appexit::reset();
    }

    void open()
    {
        window = std::make_unique<MainWindow>(g, GameHandlers::real(), [this](int status) { exits.push_back(status); });
        window->show();
        ASSERT_TRUE(pumpUntil([&] { return g.state.firstActivationDone == 1 && g.state.busy == 0; }));
        ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();
        pumpFor(20);
    }

    // Every piece on its place but `loose`, which lie apart on the table
    // left and right of the board.
    void layOut(const std::vector<int>& loose)
    {
        for (int i = 0; i < g.state.pieceCount; ++i)
            g.form.Image1[size_t(i)].move(g.state.solutionLeft[size_t(i)], g.state.solutionTop[size_t(i)]);
        std::vector<QPoint> spots;
        for (int y = 270; y + 85 <= kClient.height(); y += 90)
            for (int x = 10; x + 85 <= kBoardLeft; x += 95)
                spots.emplace_back(x, y);
        for (int y = 10; y + 85 <= kClient.height(); y += 90)
            spots.emplace_back(kBoardLeft + kBoardWidth + 20, y);
        ASSERT_LE(loose.size(), spots.size());
        for (size_t k = 0; k < loose.size(); ++k)
            g.form.Image1[size_t(loose[k])].move(float(spots[k].x()), float(spots[k].y()));
        window->sync();
    }

    // Pieces whose 1x picture is all white: invisible on the table without
    // an edge of their own.
    std::vector<int> whitePieces(size_t count)
    {
        std::vector<int> white;
        for (int i = 0; i < g.state.pieceCount && white.size() < count; ++i) {
            const QImage piece = g.form.Image1[size_t(i)].picture.convertToFormat(QImage::Format_ARGB32);
            bool all = true;
            for (int y = 0; y < piece.height() && all; ++y)
                for (int x = 0; x < piece.width() && all; ++x)
                    all = qAlpha(piece.pixel(x, y)) == 0 || qGray(piece.pixel(x, y)) > 250;
            if (all)
                white.push_back(i);
        }
        return white;
    }

    // The canvas `k` times the design size, its sharper pictures drawn.
    bool showAt(double k)
    {
        const QSize client(qRound(kClient.width() * k), qRound(kClient.height() * k));
        window->resize(client.width(), client.height() + window->height() - window->canvas()->height());
        if (!pumpUntil([&] { return window->canvas()->size() == client && !window->canvas()->resizing(); }))
            return false;
        window->canvas()->update();
        return k <= 1 || pumpUntil([&] { return store().sharpScale() == k && !store().sharpComing(); }, 20000);
    }

    const PictureStore& store() { return window->canvas()->pictures(); }
    QImage shot() { return window->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Device pixels of the canvas covered by the design rectangle `r` at `k`.
    QRect onScreen(const QRectF& r, double k)
    {
        const ViewFit v = window->canvas()->fit();
        const QPointF a = v.origin + r.topLeft() * k, b = v.origin + r.bottomRight() * k;
        return QRect(QPoint(int(std::floor(a.x())), int(std::floor(a.y()))),
                     QPoint(int(std::ceil(b.x())) - 1, int(std::ceil(b.y())) - 1));
    }

    // Share of the rim of loose piece i (the design pixels just outside its
    // 1x picture) beyond which, within two design pixels, the screen shows
    // something darker than the white table.
    double edgeShown(const QImage& s, int i, double k)
    {
        const ImageControl& c = g.form.Image1[size_t(i)];
        const QImage piece = c.picture.convertToFormat(QImage::Format_ARGB32);
        auto opaque = [&](int x, int y) { return piece.rect().contains(x, y) && qAlpha(piece.pixel(x, y)) != 0; };
        int rim = 0, shown = 0;
        for (int y = -1; y <= piece.height(); ++y)
            for (int x = -1; x <= piece.width(); ++x) {
                if (opaque(x, y))
                    continue;
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    if (!opaque(x - d.x(), y - d.y()))
                        continue;
                    // Two design pixels outward from the piece, three
                    // device pixels at least, and a device pixel around
                    // (the sharper pieces lie on the device pixels their
                    // place on the board gives them).
                    const double reach = std::max(2.0, 3 / k);
                    const QRectF band = QRectF(QPointF(c.left + x, c.top + y), QSizeF(1, 1))
                                            .united(QRectF(QPointF(c.left + x + d.x() * (reach - 1),
                                                                   c.top + y + d.y() * (reach - 1)),
                                                           QSizeF(1, 1)));
                    const QRect device = onScreen(band, k).adjusted(-1, -1, 1, 1);
                    int darkest = 255;
                    for (int v = device.top(); v <= device.bottom(); ++v)
                        for (int u = device.left(); u <= device.right(); ++u)
                            darkest = std::min(darkest, qGray(s.pixel(u, v)));
                    ++rim;
                    shown += darkest <= 235;
                }
            }
        return rim ? double(shown) / rim : 0;
    }

    // The puzzle's picture on the board at `k`, a device pixel in from its
    // rim, without the places of `left` (pieces that lie elsewhere).
    struct Count {
        int outline = 0, grey = 0, seen = 0;
    };
    Count inThePicture(const QImage& s, double k, const std::vector<int>& left = {})
    {
        const auto puzzle = readSharpPuzzle(p.data(), "PICTURE_1.txt").puzzle;
        const QRect picture = onScreen(QRectF(QPointF(kBoardLeft, kBoardTop) + puzzle->offset(),
                                              QSizeF(puzzle->pictureSize())),
                                       k)
                                  .adjusted(1, 1, -1, -1);
        std::vector<QRect> holes;
        for (int i : left) {
            const QImage& piece = g.form.Image1[size_t(i)].picture;
            holes.push_back(onScreen(QRectF(QPointF(g.state.solutionLeft[size_t(i)], g.state.solutionTop[size_t(i)]),
                                            QSizeF(piece.size()))
                                         .adjusted(-2, -2, 2, 2),
                                     k));
        }
        Count n;
        for (int y = picture.top(); y <= picture.bottom(); ++y)
            for (int x = picture.left(); x <= picture.right(); ++x) {
                if (std::any_of(holes.begin(), holes.end(), [&](const QRect& h) { return h.contains(x, y); }))
                    continue;
                const QRgb c = s.pixel(x, y);
                ++n.seen;
                n.outline += outlineColoured(c);
                n.grey += grey(c);
            }
        return n;
    }

    ScriptedPlatform p;
    Game g{p};
    std::unique_ptr<MainWindow> window;
    std::vector<int> exits;
};

class EveryScale : public PieceLookTest, public ::testing::WithParamInterface<double> {};

// White pieces on the white table show their outline; the pieces on their
// places make the picture whole: no shadow, no line of the outline.
TEST_P(EveryScale, LoosePiecesStandOutAndPlacedOnesMakeTheWholePicture)
{
    const double k = GetParam();
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<int> loose = whitePieces(8);
    ASSERT_EQ(loose.size(), 8u) << "the apple on white has fewer than 8 white pieces";
    ASSERT_NO_FATAL_FAILURE(layOut(loose));
    ASSERT_TRUE(showAt(k));
    const QImage s = shot();
    for (int i : loose)
        EXPECT_GT(edgeShown(s, i, k), 0.95) << "piece " << i << " does not stand out from the table";
    const Count n = inThePicture(s, k, loose);
    EXPECT_GT(n.seen, 1000);
    EXPECT_EQ(n.outline, 0) << "pixels of the outline between placed pieces";
    EXPECT_EQ(n.grey, 0) << "shadows on placed pieces";
}

INSTANTIATE_TEST_SUITE_P(Scales, EveryScale, ::testing::Values(1.0, 0.75, 1.5, 2.0, 2.5, 3.0),
                         [](const auto& info) { return "x" + std::to_string(int(std::lround(info.param * 100))); });

// The canvas drawn on a device of a fractional scale, its first row half a
// device pixel down (below a menu bar of odd height): the solved puzzle is
// drawn from the sharper pictures of that scale, whole.
TEST_F(PieceLookTest, ASolvedPuzzleIsWholeOnADeviceOfAFractionalScale)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(layOut({}));
    // Drawn only here: the window's own frames at 1x would let the sharper
    // pictures go.
    window->hide();
    for (const double dpr : {1.5, 1.75, 2.5}) {
        SCOPED_TRACE("device pixel ratio " + std::to_string(dpr));
        constexpr int kBar = 19;   // the menu bar above, in its own pixels
        QImage target(QSize(qRound(kClient.width() * dpr), qRound((kClient.height() + kBar) * dpr)),
                      QImage::Format_RGB32);
        target.setDevicePixelRatio(dpr);
        auto render = [&] {
            target.fill(Qt::black);
            QPainter painter(&target);
            window->canvas()->render(&painter, QPoint(0, kBar));
        };
        render();
        ASSERT_TRUE(pumpUntil(
            [&] {
                render();
                return store().sharpScale() == dpr && !store().sharpComing();
            },
            20000));
        render();
        QImage s = target.convertToFormat(QImage::Format_RGB32);
        s.setDevicePixelRatio(1);
        // The canvas's own pixels: from the device row the menu bar ends on.
        const QImage canvas = s.copy(0, int(std::ceil(kBar * dpr)), s.width(), s.height());
        const auto puzzle = readSharpPuzzle(p.data(), "PICTURE_1.txt").puzzle;
        const QRectF picture(QPointF(kBoardLeft, kBoardTop) + puzzle->offset(), QSizeF(puzzle->pictureSize()));
        int outline = 0, seen = 0;
        for (int y = int(std::ceil(picture.top() * dpr)) + 2; y < int(picture.bottom() * dpr) - 2; ++y)
            for (int x = int(std::ceil(picture.left() * dpr)) + 2; x < int(picture.right() * dpr) - 2; ++x) {
                ++seen;
                outline += outlineColoured(canvas.pixel(x, y));
            }
        EXPECT_GT(seen, 100000);
        EXPECT_EQ(outline, 0) << "pixels of the outline between the pieces";
    }
}

// While the sharper pictures of a scale are made, the pieces are the 1x
// pictures enlarged smoothly, not pixel blocks, and those on their places
// still meet without a seam.
TEST_F(PieceLookTest, WhileTheSharperPicturesAreMadeThePiecesAreEnlargedSmoothly)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // A puzzle with detail everywhere, its sharper pictures held back.
    const fs::path file = p.folder() / "dettagli.png";
    ASSERT_TRUE(detailedPhoto(QSize(1344, 840)).save(QString::fromStdString(file.string())));
    makePuzzle({file, "Dettagli", 24, 2, p.data(), "", 2});
    for (const std::string key : {"PICTURE_2.txt", "PICTURE_1.txt"}) {
        SCOPED_TRACE(key);
        writeSavedLayoutFile(p.data(), key, key == "PICTURE_1.txt" ? kApplePieces : 24, "NO",
                             std::vector<std::pair<int, int>>(size_t(key == "PICTURE_1.txt" ? kApplePieces : 24), {0, 0}));
        window->run([&] { loadPuzzle(g); });
        ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();
        ASSERT_NO_FATAL_FAILURE(layOut({}));
        auto held = std::make_shared<WatchedSource>(std::make_shared<CompanionPictures>(p.data(), key), true);
        window->canvas()->setSharpPictures(held);
        constexpr int k = 3;
        const QSize client = kClient * k;
        window->resize(client.width(), client.height() + window->height() - window->canvas()->height());
        ASSERT_TRUE(pumpUntil([&] { return window->canvas()->size() == client && !window->canvas()->resizing(); }));
        window->canvas()->update();
        ASSERT_TRUE(pumpUntil([&] { return held->makes == 1; }));
        const QImage s = shot();
        EXPECT_TRUE(store().sharpComing());
        if (key == "PICTURE_2.txt") {
            // Blocks of k x k equal device pixels, one a design pixel, are
            // what nearest-neighbour enlargement gives; the middle of every
            // piece shows almost none.
            int blocks = 0, uniform = 0;
            for (int i = 0; i < 24; ++i) {
                const ImageControl& c = g.form.Image1[size_t(i)];
                const QRect inside = QRect(int(c.left), int(c.top), c.picture.width(), c.picture.height())
                                         .adjusted(12, 12, -12, -12);
                for (int y = inside.top(); y <= inside.bottom(); ++y)
                    for (int x = inside.left(); x <= inside.right(); ++x) {
                        const QRgb first = s.pixel(x * k, y * k);
                        bool same = true;
                        for (int v = 0; v < k && same; ++v)
                            for (int u = 0; u < k && same; ++u)
                                same = s.pixel(x * k + u, y * k + v) == first;
                        ++blocks;
                        uniform += same;
                    }
            }
            ASSERT_GT(blocks, 1000);
            EXPECT_LT(uniform, blocks / 4) << "the pieces are enlarged pixel by pixel";
        } else {
            const Count n = inThePicture(s, k);
            EXPECT_GT(n.seen, 100000);
            EXPECT_EQ(n.outline, 0) << "pixels of the outline between the enlarged pieces";
        }
        held->letGo();
        ASSERT_TRUE(pumpUntil([&] { return !store().sharpComing(); }, 20000));
        window->resize(kClient.width(), kClient.height() + window->height() - window->canvas()->height());
        ASSERT_TRUE(pumpUntil([&] { return window->canvas()->size() == kClient && !window->canvas()->resizing(); }));
    }
}

// A drag redraws only what it moved: after dragging a loose piece over
// others, by real mouse events, the window shows what a whole frame draws,
// no trace of where the piece or its shadow was.
TEST_F(PieceLookTest, AfterADragTheWindowShowsWhatAWholeFrameDraws)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<int> loose = whitePieces(6);
    ASSERT_NO_FATAL_FAILURE(layOut(loose));
    constexpr double k = 2;
    ASSERT_TRUE(showAt(k));
    pumpFor(50);
    const ImageControl& piece = g.form.Image1[size_t(loose[0])];
    const QPointF grab = QPointF(piece.left, piece.top) + QPointF(piece.width, piece.height) / 2;
    // Over the pieces beside it and onto the board, by many small steps.
    press(window->canvas(), grab * k);
    for (int step = 1; step <= 40; ++step) {
        moveTo(window->canvas(), (grab + QPointF(step * 9, step * 3)) * k, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    release(window->canvas(), (grab + QPointF(360, 120)) * k);
    pumpFor(100);
    ASSERT_NE(piece.left, float(grab.x() - piece.width / 2)) << "the piece did not move";
    auto differing = [&] {
        const QImage screen =
            window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect canvas(window->canvas()->mapTo(window.get(), QPoint(0, 0)), window->canvas()->size());
        const QImage whole = shot();
        int differ = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                differ += screen.pixel(canvas.topLeft() + QPoint(x, y)) != whole.pixel(x, y);
        return differ;
    };
    EXPECT_EQ(differing(), 0) << "pixels of the window that a whole frame draws otherwise";

    // Another dropped on its place: it pulses, is sent behind the others and
    // loses its shadow.
    const int i = loose[1];
    const ImageControl& other = g.form.Image1[size_t(i)];
    const QPointF from = QPointF(other.left, other.top) + QPointF(other.width, other.height) / 2;
    const QPointF to = QPointF(g.state.solutionLeft[size_t(i)], g.state.solutionTop[size_t(i)]) +
                       QPointF(other.width, other.height) / 2 + QPointF(3, -2);
    press(window->canvas(), from * k);
    for (int step = 1; step <= 20; ++step) {
        moveTo(window->canvas(), (from + (to - from) * step / 20) * k, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    release(window->canvas(), to * k);
    ASSERT_TRUE(pumpUntil([&] { return g.state.pulseActive == 0 && !g.form.Timer2.enabled; }, 5000));
    pumpFor(100);
    ASSERT_EQ(other.left, float(g.state.solutionLeft[size_t(i)])) << "the piece did not snap";
    EXPECT_EQ(differing(), 0) << "pixels of the window that a whole frame draws otherwise, after the pulse";
}

// The board outline as the game decodes it (a GIF, a byte a pixel with its
// palette), in a window below half the design size: its white stays white.
TEST_F(PieceLookTest, BelowHalfTheSizeTheTableAroundTheOutlineIsWhite)
{
    ASSERT_NO_FATAL_FAILURE(open());
    for (ImageControl& c : g.form.Image1)
        c.visible = false;
    g.form.backgroundPicture = g.form.backgroundPicture.convertToFormat(QImage::Format_Indexed8);
    ASSERT_GT(g.form.backgroundPicture.colorCount(), 2);
    window->sync();
    const QImage outline = g.form.backgroundPicture.convertToFormat(QImage::Format_RGB32);
    for (const double k : {0.45, 0.3}) {
        SCOPED_TRACE("scale " + std::to_string(k));
        ASSERT_TRUE(showAt(k));
        const QImage s = shot();
        // Every screen pixel of the board whose design pixels (and theirs
        // around) are all white.
        int white = 0, spotted = 0;
        const QRect board = onScreen(QRectF(kBoardLeft, kBoardTop, kBoardWidth, kBoardHeight), k);
        for (int y = board.top() + 1; y < board.bottom(); ++y)
            for (int x = board.left() + 1; x < board.right(); ++x) {
                const ViewFit v = window->canvas()->fit();
                const QPointF d = (QPointF(x + 0.5, y + 0.5) - v.origin) / k - QPointF(kBoardLeft, kBoardTop);
                bool allWhite = true;
                for (int dy = -4; dy <= 4 && allWhite; ++dy)
                    for (int dx = -4; dx <= 4 && allWhite; ++dx) {
                        const QPoint q(int(d.x()) + dx, int(d.y()) + dy);
                        allWhite = !outline.rect().contains(q) || outline.pixel(q) == qRgb(255, 255, 255);
                    }
                if (!allWhite)
                    continue;
                ++white;
                spotted += s.pixel(x, y) != qRgb(255, 255, 255);
            }
        EXPECT_GT(white, 1000);
        EXPECT_EQ(spotted, 0) << "spots on the white of the table";
    }
}

} // namespace
