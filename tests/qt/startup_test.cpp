// The whole start: the first show of the real window runs the real load over
// a small data folder, and the window takes the scaled design layout.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "fixtures.h"
#include "qt_helpers.h"
#include "scripted_platform.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_words.h"

namespace {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        appexit::reset();
        writePuzzle(p.data(), FixturePuzzle{});
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 3, "NO", {{0, 0}, {0, 0}, {0, 0}});
        window = std::make_unique<MainWindow>(g, GameHandlers::real(), [this](int s) { exits.push_back(s); });
    }
    void TearDown() override { appexit::reset(); }

    bool loaded() const { return g.state.firstActivationDone == 1 && g.state.busy == 0; }

    ScriptedPlatform p;   // a 96-dpi screen
    Game g{p};
    std::unique_ptr<MainWindow> window;
    std::vector<int> exits;
};

TEST_F(StartupTest, FirstShowLoadsThePuzzleAndTheWindowTakesTheDesignClientArea)
{
    // Before the load the Form's controls stand at design twips / 15 pixels
    // (a client area of 951 x 499); the window opens at the design size all
    // the same and the canvas shows that layout scaled to fill it.
    EXPECT_EQ(window->canvas()->designSize(), QSize(951, 499));
    EXPECT_EQ(window->size().width(), 1194);
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return loaded() || !p.fatalMessages.empty(); }));
    ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();
    pumpFor(20);

    // After the display scaling the design layout fills the canvas at scale 1.
    EXPECT_EQ(window->canvas()->size(), QSize(1194, 637));
    EXPECT_EQ(window->canvas()->designSize(), QSize(1194, 637));
    EXPECT_EQ(window->canvas()->fit().scale, 1.0);
    EXPECT_EQ(window->canvas()->fit().origin, QPointF(0, 0));
    EXPECT_EQ(window->windowTitle().toStdString(), g.form.caption);
    EXPECT_EQ(window->menuAction(4)->text(), "Copri l'icona");
    EXPECT_FALSE(window->list()->isVisible());
    EXPECT_EQ(window->list()->font().pointSize(), 11);
    EXPECT_EQ(p.waitingProgramStarts.size(), 1u);
    EXPECT_TRUE(exits.empty());
}

TEST_F(StartupTest, LoadedPieceFollowsTheMouseAndThePreviewTakesNoPress)
{
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return loaded() || !p.fatalMessages.empty(); }));
    ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();

    // Grab the piece that is visibly on top at piece 2's centre.
    const ImageControl& c2 = g.form.Image1[2];
    const QPointF start(c2.left + c2.width / 2, c2.top + c2.height / 2);
    const MouseTarget t = window->canvas()->targetAt(start);
    ASSERT_EQ(t.kind, MouseTarget::Piece);
    const ImageControl& piece = g.form.Image1[t.index];
    const float left = piece.left, top = piece.top;

    press(window->canvas(), start);
    moveTo(window->canvas(), start + QPointF(-40, -30), Qt::LeftButton);
    release(window->canvas(), start + QPointF(-40, -30));
    EXPECT_FLOAT_EQ(piece.left, left - 40);
    EXPECT_FLOAT_EQ(piece.top, top - 30);
    EXPECT_EQ(g.form.drawingOrder.back(), t.index);

    // The preview panel, shown by the load, swallows a press and its drag.
    const ImageControl& preview = g.form.Image2[1];
    ASSERT_TRUE(preview.visible);
    const QPointF onPreview(preview.left + 5, preview.top + 5);
    press(window->canvas(), onPreview);
    moveTo(window->canvas(), onPreview + QPointF(300, 200), Qt::LeftButton);
    release(window->canvas(), onPreview + QPointF(300, 200));
    EXPECT_FALSE(g.form.Shape1.visible);
    EXPECT_FLOAT_EQ(piece.left, left - 40);
}

TEST_F(StartupTest, AQuickDragAcrossTheListLoadsOnlyTheFirstEntryReported)
{
    FixturePuzzle second;
    second.key = "PICTURE_2.txt";
    second.title = "Seconda";
    second.pieces = 4;
    writePuzzle(p.data(), second);
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return loaded() || !p.fatalMessages.empty(); }));
    ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();

    window->menuAction(1)->trigger();   // "Nuovo schema"
    pumpFor(20);
    QListWidget* list = window->list();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 4);   // the empty entry, two puzzles, "Una tua foto…"
    // The player's press and drag go over two entries before the game takes
    // the first report: both are queued.
    list->setCurrentRow(2);
    list->setCurrentRow(1);
    pumpFor(50);

    ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();
    EXPECT_EQ(g.state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(g.state.pieceCount, 4);
    EXPECT_EQ(p.waitingProgramStarts.size(), 2u);   // the first load and the choice, nothing more
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(window->menuAction(1)->text(), "Nuovo schema");
}

} // namespace

// Qt's own words, where the game does not set them, are Italian too: the
// buttons a message box or Qt's file dialog bring with them.
TEST(QtWords, QtsOwnButtonsSpeakItalian)
{
    testApp();
    ASSERT_TRUE(speakItalian(*qApp)) << "Qt's Italian translations (qt6-translations-l10n) are not installed";
    QMessageBox box(QMessageBox::Question, "Puzzle", "?", QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), "Annulla");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&').toStdString(), "No");
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&').toStdString(), "Sì");
}
