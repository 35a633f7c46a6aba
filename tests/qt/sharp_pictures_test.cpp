// Above 1x the canvas draws the shown puzzle's pieces, outline and preview
// from the puzzle's companions, made off the event loop once per scale; at 1x
// it reads nothing of them; without sound companions it enlarges the 1x
// pictures; a new load never draws anything of the puzzle before.
#include <gtest/gtest.h>

#include <QImage>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

constexpr int kPieces = 24;
const QSize kClient(1194, 637);
const QPoint kPreviewAt(20, 60);

// Share of the pixels of `area` (in `shot`) within a few levels of `want`,
// whose top-left lies at `wantAt` in the shot.
double sameShare(const QImage& shot, const QImage& want, QPoint wantAt, const QRect& area)
{
    int same = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = shot.pixel(x, y), b = want.pixel(x - wantAt.x(), y - wantAt.y());
            ++all;
            same += std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
                    std::abs(qBlue(a) - qBlue(b)) <= 6;
        }
    return all ? double(same) / all : 0;
}

class SharpCanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        appexit::reset();
        QApplication::setQuitOnLastWindowClosed(false);
        QImage second = detailedPhoto(kPhoto);
        second.invertPixels();
        make(1, detailedPhoto(kPhoto));
        make(2, second);
        chooseInLayout("PICTURE_1.txt");
    }
    void TearDown() override
    {
        window.reset();
        appexit::reset();
    }

    void make(int number, const QImage& photo)
    {
        const fs::path file = p.folder() / ("foto" + std::to_string(number) + ".png");
        ASSERT_TRUE(photo.save(QString::fromStdString(file.string())));
        makePuzzle({file, "Prova", kPieces, uint64_t(number), p.data(), "", number});
    }

    // The saved layout names `key`: the next load shows it.
    void chooseInLayout(const std::string& key)
    {
        writeSavedLayoutFile(p.data(), key, kPieces, "NO", std::vector<std::pair<int, int>>(kPieces, {0, 0}));
    }

    void open()
    {
        window = std::make_unique<MainWindow>(g, GameHandlers::real(), [this](int status) { exits.push_back(status); });
        window->show();
        ASSERT_TRUE(pumpUntil([&] { return g.state.firstActivationDone == 1 && g.state.busy == 0; }));
        ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();
        pumpFor(20);
    }

    void load(const std::string& key)
    {
        chooseInLayout(key);
        window->run([&] { loadPuzzle(g); });
        ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();
    }

    // Every piece on its place, the board solved; or every piece put aside,
    // left of the board, where the outline shows whole.
    void solve()
    {
        for (int i = 0; i < g.state.pieceCount; ++i)
            g.form.Image1[size_t(i)].move(g.state.solutionLeft[size_t(i)], g.state.solutionTop[size_t(i)]);
        window->sync();
    }
    void putAside()
    {
        for (int i = 0; i < g.state.pieceCount; ++i)
            g.form.Image1[size_t(i)].move(10, 300);
        window->sync();
    }

    // The canvas `k` times the design size; false when it never takes it.
    bool showAt(double k)
    {
        const QSize client(qRound(kClient.width() * k), qRound(kClient.height() * k));
        window->resize(client.width(), client.height() + window->height() - window->canvas()->height());
        return pumpUntil([&] { return window->canvas()->size() == client && !window->canvas()->resizing(); });
    }
    // The sharper pictures of scale `k` drawn: false when they never come.
    bool sharpAt(double k)
    {
        window->canvas()->update();
        return pumpUntil([&] { return store().sharpScale() == k && !store().sharpComing(); }, 20000);
    }
    // Nothing sharper is being made, and none is kept.
    bool oneXPicturesOnly()
    {
        // Painted now, not later: a frame is what asks for the sharper set,
        // and before one has asked, nothing is coming yet either.
        window->canvas()->repaint();
        return pumpUntil([&] { return store().sharpScale() == 0 && !store().sharpComing(); }, 20000);
    }

    const PictureStore& store() { return window->canvas()->pictures(); }
    QImage shot() { return window->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    std::shared_ptr<const SharpPuzzle> companion(const std::string& key)
    {
        return readSharpPuzzle(p.data(), key).puzzle;
    }
    // The companion's own picture, of the board's picture at `k` times its size.
    QImage companionPhotoAt(const std::string& key, int k)
    {
        const fs::path jpeg = p.data() / sharpPictureFileName(key);
        return QImage(QString::fromStdString(jpeg.string()))
            .scaled(companion(key)->pictureSize() * k, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The board's picture on the canvas at `k`, a few pixels in from its rim.
    QRect boardPicture(const std::string& key, int k)
    {
        const auto c = companion(key);
        return QRect((QPoint(kBoardLeft, kBoardTop) + c->offset()) * k, c->pictureSize() * k).adjusted(4, 4, -4, -4);
    }
    QRect previewPanel(int k) { return QRect(kPreviewAt * k, g.form.Image2[1].picture.size() * k).adjusted(2, 2, -2, -2); }

    static constexpr QSize kPhoto{1344, 840};   // twice the board's width
    ScriptedPlatform p;
    Game g{p};
    std::unique_ptr<MainWindow> window;
    std::vector<int> exits;
};

TEST_F(SharpCanvasTest, AboveOneXTheBoardThePreviewAndTheOutlineComeFromTheCompanion)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto puzzle = companion("PICTURE_1.txt");
    ASSERT_TRUE(puzzle);
    for (const int k : {2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(k));
        ASSERT_TRUE(showAt(k));
        solve();
        ASSERT_TRUE(sharpAt(k));
        QImage s = shot();
        // The solved board shows the companion's photo pixel for pixel, no
        // seam along the cuts; the preview is the companion's, at the
        // panel's size.
        const QRect board = boardPicture("PICTURE_1.txt", k);
        EXPECT_GT(sameShare(s, companionPhotoAt("PICTURE_1.txt", k), board.topLeft() - QPoint(4, 4), board), 0.99);
        const QImage preview = puzzle->preview(g.form.Image2[1].picture.size() * k);
        EXPECT_GT(sameShare(s, preview, kPreviewAt * k, previewPanel(k)), 0.99);

        // With the pieces put aside, the board shows the outline drawn at the scale.
        putAside();
        s = shot();
        const SharpScale scale(puzzle, k);
        const QRect outline = scale.outlineRect();
        EXPECT_GT(sameShare(s, scale.outline(), outline.topLeft(), outline), 0.99);
    }
    EXPECT_EQ(store().sharpSetsMade(), 2);
}

TEST_F(SharpCanvasTest, AtOneXNothingIsReadAndEachLargerScaleIsMadeOnce)
{
    ASSERT_NO_FATAL_FAILURE(open());
    auto watched = std::make_shared<WatchedSource>(std::make_shared<CompanionPictures>(p.data(), "PICTURE_1.txt"));
    window->canvas()->setSharpPictures(watched);
    solve();
    for (int k = 0; k < 5; ++k)
        shot();
    pumpFor(200);
    EXPECT_EQ(watched->presents, 0);
    EXPECT_EQ(watched->makes, 0);
    EXPECT_EQ(store().sharpScale(), 0);
    // The 1x pictures as they are.
    const QImage one = g.form.Image2[1].picture.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(sameShare(shot(), one, kPreviewAt, QRect(kPreviewAt, one.size())), 1.0);

    ASSERT_TRUE(showAt(2));
    ASSERT_TRUE(sharpAt(2));
    // A drag and many frames make nothing again.
    const ImageControl& piece = g.form.Image1[0];
    press(window->canvas(), QPointF(piece.left + piece.width / 2, piece.top + piece.height / 2) * 2);
    moveTo(window->canvas(), QPointF(200, 700), Qt::LeftButton);
    release(window->canvas(), QPointF(200, 700));
    for (int k = 0; k < 5; ++k)
        shot();
    EXPECT_EQ(watched->makes, 1);
    EXPECT_EQ(store().sharpSetsMade(), 1);

    // A new scale: made once the size holds still.
    ASSERT_TRUE(showAt(3));
    ASSERT_TRUE(sharpAt(3));
    EXPECT_EQ(watched->makes, 2);
    // Back at 1x the sharper pictures are let go.
    ASSERT_TRUE(showAt(1));
    ASSERT_TRUE(oneXPicturesOnly());
    EXPECT_EQ(watched->makes, 2);
}

// Companion files that are missing, incomplete or made for other files.
struct Broken {
    const char* what;
    void (*spoil)(const fs::path& data);
};

const Broken kBroken[] = {
    {"none", [](const fs::path& d) {
         fs::remove(d / "PICTURE_1.hd.jpg");
         fs::remove(d / "PICTURE_1.hd.cut");
     }},
    {"the photo alone", [](const fs::path& d) { fs::remove(d / "PICTURE_1.hd.cut"); }},
    {"those of another puzzle", [](const fs::path& d) {
         fs::copy_file(d / "PICTURE_2.hd.jpg", d / "PICTURE_1.hd.jpg", fs::copy_options::overwrite_existing);
         fs::copy_file(d / "PICTURE_2.hd.cut", d / "PICTURE_1.hd.cut", fs::copy_options::overwrite_existing);
     }},
    {"a cut cut short", [](const fs::path& d) {
         fs::resize_file(d / "PICTURE_1.hd.cut", fs::file_size(d / "PICTURE_1.hd.cut") / 2);
     }},
};

class BrokenCompanionTest : public SharpCanvasTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenCompanionTest, TheOneXPicturesAreEnlarged)
{
    {
        GetParam().spoil(p.data());
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(showAt(2));
        solve();
        ASSERT_TRUE(oneXPicturesOnly());
        EXPECT_EQ(store().sharpSetsMade(), 0);
        // Every piece is its 1x picture enlarged, and so is the preview.
        const QImage s = shot();
        for (int i = 0; i < g.state.pieceCount; ++i) {
            const ImageControl& c = g.form.Image1[size_t(i)];
            const QImage want = scaledPicture(c.picture, c.picture.size() * 2);
            const QPoint at = QPoint(int(c.left), int(c.top)) * 2;
            int same = 0, opaque = 0;
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x)
                    if (qAlpha(want.pixel(x, y)) == 255) {
                        ++opaque;
                        same += (s.pixel(at + QPoint(x, y)) & 0xffffff) == (want.pixel(x, y) & 0xffffff);
                    }
            ASSERT_GT(same, opaque * 9 / 10) << "piece " << i;
        }
        const QImage preview = scaledPicture(g.form.Image2[1].picture, g.form.Image2[1].picture.size() * 2);
        EXPECT_GT(sameShare(s, preview, kPreviewAt * 2, previewPanel(2)), 0.99);
        EXPECT_TRUE(exits.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Companions, BrokenCompanionTest, ::testing::ValuesIn(kBroken), [](const auto& info) {
    std::string name = info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST_F(SharpCanvasTest, ANewLoadDrawsNothingOfThePuzzleBefore)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(showAt(2));
    ASSERT_TRUE(sharpAt(2));
    const auto first = companion("PICTURE_1.txt"), second = companion("PICTURE_2.txt");
    const QSize previewAt2 = g.form.Image2[1].picture.size() * 2;
    const QImage firstPreview = first->preview(previewAt2), secondPreview = second->preview(previewAt2);

    // The first puzzle's pictures at 2x are held back while they are made,
    // and the other puzzle is loaded meanwhile.
    auto held = std::make_shared<WatchedSource>(std::make_shared<CompanionPictures>(p.data(), "PICTURE_1.txt"), true);
    window->canvas()->setSharpPictures(held);
    window->canvas()->update();
    ASSERT_TRUE(pumpUntil([&] { return held->makes == 1; }));
    ASSERT_NO_FATAL_FAILURE(load("PICTURE_2.txt"));
    held->letGo();

    // From the first frame on, the preview is the second puzzle's (its 1x
    // picture enlarged until its sharper one is made), never the first's.
    bool ever = false;
    const QImage enlarged = scaledPicture(g.form.Image2[1].picture, previewAt2);
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QImage s = shot();
            ever = ever || sameShare(s, firstPreview, kPreviewAt * 2, previewPanel(2)) > 0.5;
            EXPECT_GT(std::max(sameShare(s, enlarged, kPreviewAt * 2, previewPanel(2)),
                               sameShare(s, secondPreview, kPreviewAt * 2, previewPanel(2))),
                      0.9);
            return store().sharpScale() == 2 && !store().sharpComing();
        },
        20000));
    EXPECT_FALSE(ever) << "the first puzzle's preview was drawn after the second was loaded";
    EXPECT_GT(sameShare(shot(), secondPreview, kPreviewAt * 2, previewPanel(2)), 0.99);
    solve();
    EXPECT_GT(sameShare(shot(), companionPhotoAt("PICTURE_2.txt", 2), boardPicture("PICTURE_2.txt", 2).topLeft() - QPoint(4, 4),
                        boardPicture("PICTURE_2.txt", 2)),
              0.99);
}

} // namespace
