// The window at any size: the canvas shows the design client area at the
// largest scale that fits, centred, and every mouse position reaches the game
// in design pixels (twips for pieces); the pictures are made once per scale;
// the window's size is remembered for the next start.
#include <QListWidget>
#include <QMenuBar>
#include <QSettings>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ui/qt/window_memory.h"
#include "window_fixture.h"

namespace fs = std::filesystem;

namespace {

// A canvas size and where the design client area (1194 x 637) lies in it.
struct Fit {
    QSize canvas;
    double scale;
    QPointF origin;
};

std::ostream& operator<<(std::ostream& os, const Fit& f)
{
    return os << f.canvas.width() << " x " << f.canvas.height();
}

const Fit kFits[] = {
    {{1194, 637}, 1, {0, 0}},
    {{2388, 1474}, 2, {0, 100}},     // twice the size, taller: margins above and below
    {{1594, 637}, 1, {200, 0}},      // wider only: margins left and right
    {{2986, 1274}, 2, {299, 0}},
    {{1791, 1000}, 1.5, {0, 22}},    // 22.25 rounded to a whole pixel
    {{597, 400}, 0.5, {0, 41}},      // smaller than the design size
};

class ScaleTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        QApplication::setQuitOnLastWindowClosed(false);
        placePiece(0, 100, 100);
        placePiece(1, 130, 110);   // above piece 0, overlapping it
    }

    // The canvas at `size`, once the pictures of its scale are made.
    void showCanvasAt(QSize size)
    {
        window->resize(size.width(), size.height() + window->menuBar()->height());
        ASSERT_TRUE(pumpUntil([&] { return window->canvas()->size() == size; })) << "canvas never reached the size";
        ASSERT_TRUE(pumpUntil([&] { return !window->canvas()->resizing(); }));
    }

    QPointF onCanvas(const Fit& f, QPointF design) { return f.origin + design * f.scale; }

    GameHandlers recorder() { return recordingHandlers(calls); }

    std::vector<Call> calls;
};

TEST_F(ScaleTest, EveryMouseEventReachesTheGameAtTheSameDesignPointAtEveryScale)
{
    open(recorder());
    for (const Fit& f : kFits) {
        SCOPED_TRACE(::testing::PrintToString(f));
        showCanvasAt(f.canvas);
        EXPECT_DOUBLE_EQ(window->canvas()->fit().scale, f.scale);
        EXPECT_EQ(window->canvas()->fit().origin, f.origin);
        calls.clear();

        // A piece: pressed, carried over the background, released there.
        press(canvas(), onCanvas(f, {110.5, 112.25}));
        moveTo(canvas(), onCanvas(f, {150, 400}), Qt::LeftButton);
        release(canvas(), onCanvas(f, {150, 400}));
        // The background: a frame drawn across the banner and past the margin.
        press(canvas(), onCanvas(f, {600.5, 400.25}), Qt::RightButton);
        moveTo(canvas(), onCanvas(f, {20.75, 30}), Qt::RightButton);
        moveTo(canvas(), onCanvas(f, {-12, 700}), Qt::RightButton);
        release(canvas(), onCanvas(f, {-12, 700}), Qt::RightButton);
        // No button held: the topmost piece under the pointer.
        moveTo(canvas(), onCanvas(f, {170, 120}));

        const std::vector<Call> expected = {
            {"down", 0, 1, 0, 10.5 * 15, 12.25 * 15}, {"move", 0, 1, 0, 50 * 15, 300 * 15},
            {"up", 0, 1, 0, 50 * 15, 300 * 15},       {"formDown", -1, 2, 0, 600.5, 400.25},
            {"formMove", -1, 2, 0, 20.75, 30},        {"formMove", -1, 2, 0, -12, 700},
            {"formUp", -1, 2, 0, -12, 700},           {"move", 1, 0, 0, 40 * 15, 10 * 15},
        };
        ASSERT_EQ(calls.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE(::testing::PrintToString(expected[k]));
            EXPECT_EQ(calls[k].what, expected[k].what);
            EXPECT_EQ(calls[k].index, expected[k].index);
            EXPECT_EQ(calls[k].button, expected[k].button);
            EXPECT_NEAR(calls[k].x, expected[k].x, 1e-6);
            EXPECT_NEAR(calls[k].y, expected[k].y, 1e-6);
        }
    }
}

TEST_F(ScaleTest, ThePiecePressedIsTheOneDrawnThereAtEveryScale)
{
    // Piece 1's left half is see-through: a press there reaches piece 0.
    QImage picture = opaquePicture();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 30; ++x)
            picture.setPixelColor(x, y, QColor(0, 0, 0, 0));
    g.form.Image1[1].setPicture(picture);
    open(recorder());
    for (const Fit& f : kFits) {
        SCOPED_TRACE(::testing::PrintToString(f));
        showCanvasAt(f.canvas);
        calls.clear();
        for (QPointF d : {QPointF(140, 120), QPointF(145, 165), QPointF(170, 120)}) {
            press(canvas(), onCanvas(f, d));
            release(canvas(), onCanvas(f, d));
        }
        ASSERT_EQ(calls.size(), 6u);
        EXPECT_EQ(calls[0].what + std::to_string(calls[0].index), "down0");
        EXPECT_EQ(calls[2].what, "formDown");
        EXPECT_EQ(calls[4].what + std::to_string(calls[4].index), "down1");
    }
}

// The scene of the paint test, drawn at other scales.
class ScaledPaintTest : public ScaleTest {
protected:
    void SetUp() override
    {
        ScaleTest::SetUp();
        paintScene();
        GameHandlers h = GameHandlers::real();
        h.formActivate = [](Game&) {};
        open(h);
    }

    // The colour the canvas shows at a design point.
    QColor at(const QImage& shot, const Fit& f, QPointF design)
    {
        const QPointF c = onCanvas(f, design);
        return shot.pixelColor(int(c.x()), int(c.y()));
    }
};

TEST_F(ScaledPaintTest, ShowsTheFormAtTheScaleWithMarginsLikeTheBackground)
{
    struct Probe {
        QPointF design;
        QColor colour;
        const char* why;
        bool frame;   // the frame's line: two design pixels wide, so only from scale 1 up
    };
    const Probe probes[] = {
        {{5, 100}, Qt::white, "window background", false},
        {{420, 40}, Qt::white, "right of the background picture", false},
        {{330, 100}, Qt::white, "below the background picture", false},
        {{350, 5}, Qt::white, "above the background picture", false},
        {{305, 15}, Qt::yellow, "background picture", false},
        {{315, 25}, Qt::red, "piece 0", false},
        {{345, 50}, Qt::red, "piece 0 through piece 1's see-through part", false},
        {{365, 70}, Qt::blue, "piece 1 above piece 0", false},
        {{270, 55}, Qt::darkGreen, "banner stretched to 260 x 60", false},
        {{283, 30}, Qt::white, "banner ends at its width", false},
        {{520, 340}, Qt::magenta, "inside the frame: piece 3", false},
        {{500.2, 340}, QColor(220, 0, 0), "frame above piece 3", true},
    };
    for (const Fit& f : kFits) {
        SCOPED_TRACE(::testing::PrintToString(f));
        showCanvasAt(f.canvas);
        const QImage shot = window->canvas()->grab().toImage();
        for (const Probe& p : probes) {
            if (!p.frame || f.scale >= 1) {
                EXPECT_EQ(at(shot, f, p.design), p.colour) << p.why;
            }
        }
        // The margins, where there are any, are white like the background.
        if (f.origin.x() > 0) {
            EXPECT_EQ(shot.pixelColor(int(f.origin.x()) - 1, f.canvas.height() / 2), QColor(Qt::white));
            EXPECT_EQ(shot.pixelColor(f.canvas.width() - 1, f.canvas.height() / 2), QColor(Qt::white));
        }
        if (f.origin.y() > 0) {
            EXPECT_EQ(shot.pixelColor(f.canvas.width() / 2, int(f.origin.y()) - 1), QColor(Qt::white));
            EXPECT_EQ(shot.pixelColor(f.canvas.width() / 2, f.canvas.height() - 1), QColor(Qt::white));
        }
    }
}

TEST_F(ScaledPaintTest, TheListScalesWithTheBoard)
{
    ListBoxControl& l = g.form.List1;
    l.left = 10, l.top = 60, l.width = 280, l.height = 208;
    l.fontSize = 11;
    l.visible = true;
    window->sync();
    for (const Fit& f : kFits) {
        SCOPED_TRACE(::testing::PrintToString(f));
        showCanvasAt(f.canvas);
        const QPointF corner = onCanvas(f, {10, 60});
        EXPECT_EQ(window->list()->geometry(),
                  QRect(qRound(corner.x()), qRound(corner.y()), qRound(280 * f.scale), qRound(208 * f.scale)));
        EXPECT_DOUBLE_EQ(window->list()->font().pointSizeF(), 11 * f.scale);
    }
}

// Two pieces that meet along a cut with a round tab, as the maker cuts them.
class SeamTest : public ScaleTest {
protected:
    void SetUp() override
    {
        ScaleTest::SetUp();
        g.form.Image1[0].visible = g.form.Image1[1].visible = false;
        auto ownedByLeft = [](int x, int y) {
            const int dx = x - 60, dy = y - 30;
            return x < 60 || dx * dx + dy * dy < 12 * 12;
        };
        QImage left(72, 60, QImage::Format_ARGB32), right(60, 60, QImage::Format_ARGB32);
        left.fill(Qt::transparent);
        right.fill(Qt::transparent);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) {
                if (ownedByLeft(x, y))
                    left.setPixelColor(x, y, Qt::red);
                else
                    right.setPixelColor(x - 60, y, Qt::blue);
            }
        placePiece(2, 400, 200, left);
        placePiece(3, 460, 200, right);
        GameHandlers h = GameHandlers::real();
        h.formActivate = [](Game&) {};
        open(h);
    }
};

TEST_F(SeamTest, PiecesThatMeetAtOneXMeetWithoutASeamAtEveryScale)
{
    const Fit fits[] = {
        {{1791, 1000}, 1.5, {0, 22}}, {{2388, 1274}, 2, {0, 0}},  {{2985, 1593}, 2.5, {0, 0}},
        {{3582, 1911}, 3, {0, 0}},    {{1636, 873}, 1636.0 / 1194, {0, 0}}, {{597, 400}, 0.5, {0, 41}},
    };
    for (const Fit& f : fits) {
        SCOPED_TRACE(::testing::PrintToString(f));
        showCanvasAt(f.canvas);
        const QImage shot = window->canvas()->grab().toImage();
        // Every screen pixel well inside the two pieces' rectangle shows one
        // of them whole: the white of the board never shows through.
        const QPointF from = onCanvas(f, {401, 201}), to = onCanvas(f, {519, 259});
        int seam = 0, seen = 0;
        for (int y = int(std::ceil(from.y())); y < int(to.y()); ++y)
            for (int x = int(std::ceil(from.x())); x < int(to.x()); ++x) {
                ++seen;
                seam += qGreen(shot.pixel(x, y)) > 30;
            }
        EXPECT_GT(seen, 0);
        EXPECT_EQ(seam, 0) << "of " << seen << " pixels";
    }
}

TEST_F(ScaleTest, PicturesAreMadeOncePerScaleAndNothingIsScaledAtOneX)
{
    g.form.backgroundPicture = opaquePicture(672, 506, Qt::lightGray);
    g.form.Image2[3].visible = false;   // the banner, stretched into its place at any scale
    GameHandlers h = GameHandlers::real();
    h.formActivate = [](Game&) {};
    open(h);
    const PictureStore& store = window->canvas()->pictures();
    const int shown = 3;   // two pieces and the outline
    window->canvas()->grab();
    EXPECT_EQ(store.scaledCount(), 0) << "at 1x the pictures are only converted";

    showCanvasAt({2388, 1274});
    window->canvas()->grab();
    EXPECT_EQ(store.scaledCount(), shown);
    press(canvas(), {220, 220});   // piece 0, dragged at scale 2
    moveTo(canvas(), {400, 300}, Qt::LeftButton);
    release(canvas(), {400, 300});
    window->canvas()->grab();
    EXPECT_EQ(g.form.Image1[0].left, 190);
    EXPECT_EQ(store.scaledCount(), shown) << "a drag makes no picture";

    // While the size changes, frames are drawn from what there is.
    window->resize(3582, 1911 + window->menuBar()->height());
    ASSERT_TRUE(pumpUntil([&] { return window->canvas()->width() == 3582; }));
    if (window->canvas()->resizing()) {
        window->canvas()->grab();
        EXPECT_EQ(store.scaledCount(), shown);
    }
    ASSERT_TRUE(pumpUntil([&] { return !window->canvas()->resizing(); }));
    window->canvas()->grab();
    EXPECT_EQ(store.scaledCount(), 2 * shown) << "the new scale's pictures, once";

    // Only the pictures in use are kept: back at 2x, they are made again, once.
    showCanvasAt({2388, 1274});
    window->canvas()->grab();
    window->canvas()->grab();
    EXPECT_EQ(store.scaledCount(), 3 * shown);
}

// The window's size, kept for the player's next start.
class WindowMemoryTest : public ScaleTest {
protected:
    void SetUp() override
    {
        ScaleTest::SetUp();
        p.windowState = (p.folder() / "stato" / "finestra.ini").string();   // its folder not made yet
    }

    MainWindow& reopen()
    {
        window.reset();
        return open(recorder());
    }

    // What the window memory holds once it is written: width, height, maximised.
    std::optional<std::tuple<int, int, bool>> kept()
    {
        if (!fs::exists(p.windowState))
            return std::nullopt;
        const QSettings file(QString::fromStdString(p.windowState), QSettings::IniFormat);
        return std::tuple{file.value("finestra/larghezza").toInt(), file.value("finestra/altezza").toInt(),
                          file.value("finestra/massimizzata").toBool()};
    }
};

TEST_F(WindowMemoryTest, FirstStartOpensAtTheDesignSizeAndTheNextAsThePlayerLeftIt)
{
    MainWindow& w = open(recorder());
    EXPECT_EQ(w.canvas()->size(), QSize(1194, 637));
    const QSize smaller(700, 450);
    w.resize(smaller);
    ASSERT_TRUE(pumpUntil([&] { return kept() == std::tuple{700, 450, false}; })) << "the new size was not kept";

    MainWindow& again = reopen();
    EXPECT_EQ(again.size(), smaller);
    EXPECT_FALSE(again.isMaximized());
    EXPECT_LT(again.canvas()->fit().scale, 1) << "the board drawn smaller";
}

TEST_F(WindowMemoryTest, AMaximisedWindowComesBackMaximisedAndGoesBackToItsSize)
{
    MainWindow& w = open(recorder());
    w.resize(700, 450);
    ASSERT_TRUE(pumpUntil([&] { return w.size() == QSize(700, 450); }));
    w.showMaximized();
    ASSERT_TRUE(pumpUntil([&] { return kept() == std::tuple{700, 450, true}; })) << "the maximised state was not kept";

    MainWindow& again = reopen();
    ASSERT_TRUE(pumpUntil([&] { return again.isMaximized(); }));
    again.showNormal();
    EXPECT_TRUE(pumpUntil([&] { return again.size() == QSize(700, 450); })) << "now " << again.width() << " x "
                                                                           << again.height();
}

TEST_F(WindowMemoryTest, AWindowLeftAsItOpenedWritesNothing)
{
    MainWindow& w = open(recorder());
    pumpFor(800);   // longer than the size must hold still to be kept
    w.close();
    pumpFor(50);
    EXPECT_FALSE(fs::exists(p.windowState));
    EXPECT_FALSE(fs::exists(fs::path(p.windowState).parent_path()));
}

TEST_F(WindowMemoryTest, ADamagedMemoryOpensAtTheDesignSize)
{
    const std::string contents[] = {
        "",
        "larghezza=700\naltezza=450\n",   // outside its group
        "[finestra]\nlarghezza=settecento\naltezza=450\n",
        "[finestra]\nlarghezza=-700\naltezza=450\n",
        "[finestra]\nlarghezza=700\naltezza=9999999\n",
        "\x01\x02\xff\xfe garbage\n[[[\n",
    };
    fs::create_directories(fs::path(p.windowState).parent_path());
    for (const std::string& text : contents) {
        SCOPED_TRACE(text);
        std::ofstream(p.windowState, std::ios::binary | std::ios::trunc) << text;
        MainWindow& w = reopen();
        EXPECT_EQ(w.canvas()->size(), QSize(1194, 637));
    }
}

TEST_F(WindowMemoryTest, AFolderThatCannotHoldTheMemoryChangesNothingElse)
{
    // Where the folder should be there is a file: the memory cannot be written.
    std::ofstream(fs::path(p.windowState).parent_path()) << "not a folder";
    GameHandlers h = recorder();
    int menuClicks = 0;
    h.menu[0] = [&menuClicks](Game&) { ++menuClicks; };
    MainWindow& w = open(h);
    w.resize(800, 500);
    ASSERT_TRUE(pumpUntil([&] { return w.size() == QSize(800, 500); }));
    pumpFor(800);
    w.menuAction(0)->trigger();
    EXPECT_EQ(menuClicks, 1);
    EXPECT_TRUE(p.fatalMessages.empty());
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(w.canvas()->size(), QSize(800, 500 - w.menuBar()->height()));
}

} // namespace

// The window's memory goes through the one file store: written whole where
// its folder is still missing, read back by the INI reader it always had,
// and a place that cannot be written says so and leaves nothing beside it.
TEST(WindowMemoryFile, WrittenWholeAndReadBackOrRefusedLeavingNothing)
{
    ScriptedPlatform p;
    const fs::path file = p.folder() / "stato" / "nuova" / "finestra.ini";
    ASSERT_TRUE(writeWindowMemory(file.string(), WindowMemory{QSize(1220, 675), true}));
    const QSettings ini(QString::fromStdString(file.string()), QSettings::IniFormat);
    EXPECT_EQ(ini.value("finestra/larghezza").toInt(), 1220);
    EXPECT_EQ(ini.value("finestra/massimizzata").toBool(), true);
    const std::optional<WindowMemory> back = readWindowMemory(file.string());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->size, QSize(1220, 675));
    EXPECT_TRUE(back->maximised);
    ASSERT_TRUE(writeWindowMemory(file.string(), WindowMemory{QSize(800, 600), false}));
    EXPECT_EQ(readWindowMemory(file.string())->size, QSize(800, 600));
    EXPECT_FALSE(readWindowMemory(file.string())->maximised);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // Its folder is a file: nothing written, nothing left.
    const fs::path blocked = p.folder() / "un-file";
    std::ofstream(blocked) << "x";
    EXPECT_FALSE(writeWindowMemory((blocked / "finestra.ini").string(), WindowMemory{QSize(800, 600), false}));
    for (const auto& entry : fs::recursive_directory_iterator(p.folder()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}
