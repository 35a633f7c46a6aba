// Leaving the real window over a real load: closing it asks first when pieces
// have moved, each answer does what it says, a save that fails keeps the
// window open with the reason, and a failure the game goes on after is
// shown once in a message box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <csignal>
#include <sys/resource.h>

#include "fixtures.h"
#include "game/progress.h"
#include "handlers.h"
#include "qt_helpers.h"
#include "scripted_platform.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/main_window.h"

namespace fs = std::filesystem;

namespace {

// Three saved positions, Top 450 with Left 600, 660 and 720, in the Top, Left order that
// savedLayoutText takes.
std::vector<std::pair<int, int>> savedRow()
{
    std::vector<std::pair<int, int>> pos;
    for (int i = 0; i < 3; ++i)
        pos.push_back({450, 600 + 60 * i});   // Top, Left
    return pos;
}

// Files stop growing after `bytes` for as long as it lives.
struct FileSizeLimit {
    // SIGXFSZ is ignored so that writing past the limit makes the write fail instead of ending the
    // test process. Only the soft limit is lowered, and the old limits are read first so that the
    // destructor can put them back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old); }
    rlimit old{};
};

class Leaving : public ::testing::Test {
protected:
    // Two puzzles are written, but a saved layout exists only for the first, with 3 pieces. The
    // window gets a lambda that records exit statuses in place of a real exit. The wait for the
    // first activation to finish and the game to be idle comes before the layout's bytes are taken
    // as the baseline.
    void SetUp() override
    {
        testApp();
        // Reset both here and in TearDown, so exit state from one test cannot reach the next.
        appexit::reset();
        p.progress = (p.folder() / "progressi").string();
        writePuzzle(p.data(), FixturePuzzle{});
        FixturePuzzle second;
        second.key = "PICTURE_2.txt";
        second.title = "Seconda";
        second.pieces = 4;
        writePuzzle(p.data(), second);
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 3, "SI", savedRow());
        window = std::make_unique<MainWindow>(g, GameHandlers::real(), [this](int s) { exits.push_back(s); });
        window->show();
        ASSERT_TRUE(pumpUntil([&] { return g.state.firstActivationDone == 1 && g.state.busy == 0; }));
        // gtest builds the failure message only when the assertion fails, so front() is read only
        // when the list is not empty.
        ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();
        before = readBytes(layout());
    }
    void TearDown() override
    {
        // The window is destroyed first, before the exit state is reset.
        window.reset();
        appexit::reset();
    }

    fs::path layout() const { return p.data() / "num_schema.txt"; }
    fs::path record() const { return progressFile(p.progress, "PICTURE_1.txt"); }

    // The player drags piece 1 by 30 px to the left with the mouse.
    void movePiece()
    {
        const ImageControl& c = g.form.Image1[1];
        // Four pixels inside the piece's corner, so the press lands on piece 1. Its Left goes from
        // 660 to 630.
        const QPointF from(c.left + 4, c.top + 4);
        press(window->canvas(), from);
        moveTo(window->canvas(), from - QPointF(30, 0), Qt::LeftButton);
        release(window->canvas(), from - QPointF(30, 0));
        ASSERT_EQ(g.form.Image1[1].left, 630);
    }

    // The close button of the window's frame.
    bool closeWindow()
    {
        // close() returns false when the window refuses to close, as it does while it asks; the
        // pump lets queued events run.
        const bool closed = window->close();
        pumpFor(20);
        return closed;
    }

    QAbstractButton* answer(const char* text)
    {
        // Null when no question is open; a button is matched only by its exact text.
        QMessageBox* box = window->closeQuestion();
        if (!box)
            return nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    void choose(const char* text)
    {
        QAbstractButton* b = answer(text);
        ASSERT_NE(b, nullptr) << "no button " << text;
        b->click();
        pumpFor(20);
    }

    // The message boxes the window shows now, other than the close question.
    std::vector<QMessageBox*> messages()
    {
        std::vector<QMessageBox*> out;
        // Only visible boxes are kept, and the close question is left out, so tests count just the
        // other messages.
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible() && box != window->closeQuestion())
                out.push_back(box);
        return out;
    }

    ScriptedPlatform p;
    // Declared after p, so p exists when g is built from it; window, declared later still, is
    // destroyed before both.
    Game g{p};
    std::unique_ptr<MainWindow> window;
    std::vector<int> exits;
    std::string before;
};

} // namespace

TEST_F(Leaving, WithNothingMovedTheWindowClosesAtOnce)
{
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(window->closeQuestion(), nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(readBytes(layout()), before);
}

TEST_F(Leaving, AfterAMoveClosingAsksAndCancelOrLeavingWithoutSavingWriteNothing)
{
    movePiece();
    EXPECT_FALSE(closeWindow());
    EXPECT_TRUE(window->isVisible());
    QMessageBox* box = window->closeQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text().toStdString(), "Hai spostato dei pezzi dopo l'ultimo salvataggio.\n"
                                          "Vuoi salvare lo schema prima di uscire?");
    std::vector<std::string> texts;
    for (QAbstractButton* b : box->buttons())
        texts.push_back(b->text().toStdString());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Annulla", "Esci senza salvare", "Salva ed esci"}));
    // The cast is needed because defaultButton returns a push-button pointer and answer returns
    // the abstract type.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), answer("Salva ed esci")) << "Return must save";
    EXPECT_EQ(box->escapeButton(), answer("Annulla"));

    // A second close while it is asked asks nothing more.
    EXPECT_FALSE(closeWindow());
    // The same box stays open; no second question is made.
    EXPECT_EQ(window->closeQuestion(), box);

    choose("Annulla");
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(p.ended);
    EXPECT_EQ(readBytes(layout()), before);
    EXPECT_EQ(g.form.Image1[1].left, 630);

    EXPECT_FALSE(closeWindow());
    choose("Esci senza salvare");
    EXPECT_FALSE(window->isVisible());
    // Unlike the save answer, leaving without saving leaves ended false, calls no exit and keeps
    // the file's bytes.
    EXPECT_FALSE(p.ended);
    EXPECT_EQ(readBytes(layout()), before);
    EXPECT_TRUE(exits.empty());
}

TEST_F(Leaving, SaveAndLeaveSavesExactlyAsTheMenuDoes)
{
    movePiece();
    EXPECT_FALSE(closeWindow());
    choose("Salva ed esci");
    EXPECT_TRUE(p.ended);
    std::vector<std::pair<int, int>> expected = savedRow();
    // Piece 1 is the only one moved: from Left 660 to 630 by the drag.
    expected[1] = {450, 630};
    EXPECT_EQ(readBytes(layout()), savedLayoutText("PICTURE_1.txt", 3, "SI", expected));
}

TEST_F(Leaving, ASaveThatFailsKeepsTheWindowOpenWithTheReasonAndSavesOnceMended)
{
    movePiece();
    {
        // The limit lives only in this block, so it is lifted before the menu's save below.
        const FileSizeLimit full(10);
        EXPECT_FALSE(closeWindow());
        choose("Salva ed esci");
    }
    EXPECT_FALSE(p.ended);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(readBytes(layout()), before);
    const std::vector<QMessageBox*> shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    const std::string text = shown[0]->text().toStdString();
    EXPECT_EQ(text.rfind("Lo schema non è stato salvato.", 0), 0u) << text;
    EXPECT_NE(text.find("(il file è troppo grande)"), std::string::npos) << text;
    // The reason is shown in the box and not also left on the form.
    EXPECT_EQ(g.form.message, "") << "shown once";
    shown[0]->accept();
    pumpFor(20);

    // The menu's own save, now that files may grow again.
    window->menuAction(3)->trigger();
    EXPECT_TRUE(p.ended);
    std::vector<std::pair<int, int>> expected = savedRow();
    expected[1] = {450, 630};
    EXPECT_EQ(readBytes(layout()), savedLayoutText("PICTURE_1.txt", 3, "SI", expected));
}

TEST_F(Leaving, AnEndingSessionSavesWithoutAskingAndTheGameGoesOn)
{
    movePiece();
    // Saves without the question; since nothing has moved after this save, the close that follows
    // succeeds at once.
    window->saveForSessionEnd();
    pumpFor(20);
    EXPECT_EQ(window->closeQuestion(), nullptr);
    EXPECT_FALSE(p.ended);
    std::vector<std::pair<int, int>> expected = savedRow();
    expected[1] = {450, 630};
    EXPECT_EQ(readBytes(layout()), savedLayoutText("PICTURE_1.txt", 3, "SI", expected));
    // Saved: the window then closes at once.
    EXPECT_TRUE(closeWindow());
}

TEST_F(Leaving, ADamagedPuzzleChosenFromTheListIsToldAndThePreviousOneStaysInPlay)
{
    // Without this file the second puzzle cannot open, so choosing it must leave the first one in
    // play, still counted as moved.
    fs::remove(p.data() / "soluzione_002.txt");
    movePiece();
    window->menuAction(1)->trigger();   // "Nuovo schema"
    pumpFor(20);
    ASSERT_TRUE(window->list()->isVisible());
    window->list()->setCurrentRow(2);
    ASSERT_TRUE(pumpUntil([&] { return !messages().empty(); }));
    const std::string text = messages()[0]->text().toStdString();
    EXPECT_EQ(text.rfind("Il puzzle \"Seconda\" (PICTURE_2.txt) non si può aprire:\n", 0), 0u) << text;
    EXPECT_NE(text.find("soluzione_002.txt"), std::string::npos) << text;
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(p.fatalMessages.empty());
    EXPECT_FALSE(window->list()->isVisible());
    EXPECT_EQ(window->menuAction(1)->text(), "Nuovo schema");
    EXPECT_EQ(g.state.currentPuzzle, "PICTURE_1.txt");
    EXPECT_EQ(g.form.Image1[1].left, 630);
    EXPECT_EQ(readBytes(layout()), before);
    EXPECT_TRUE(piecesMovedSinceLoadOrSave(g));
}

TEST_F(Leaving, MovedPiecesAreRecordedAMomentLaterAndLeavingWithoutSavingDropsThem)
{
    movePiece();
    EXPECT_FALSE(fs::exists(record())) << "recorded in the middle of the move";
    // Waits up to 5000 ms for the delayed record of the move.
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(record()); }, 5000)) << "no record a moment after the move";
    const auto kept = parseProgressRecord(readBytes(record()));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->pos.at(1), (std::pair<int16_t, int16_t>(450, 630)));

    EXPECT_FALSE(closeWindow());
    choose("Esci senza salvare");
    EXPECT_FALSE(window->isVisible());
    // Gives any pending delayed record time to be written; the file must still be absent
    // afterwards.
    pumpFor(1500);   // no record written after the player's word
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_EQ(readBytes(layout()), before);
}

TEST_F(Leaving, SaveAndLeaveWhileTheSolutionPlaysSavesOnceItIsOver)
{
    movePiece();
    window->menuAction(0)->trigger();   // "Soluzione"
    // The replay keeps the game busy, so the save has to wait until the replay is over.
    ASSERT_EQ(g.state.busy, 1);
    EXPECT_FALSE(closeWindow());
    choose("Salva ed esci");
    EXPECT_FALSE(p.ended) << "saved in the middle of the replay";
    ASSERT_TRUE(pumpUntil([&] { return p.ended; }, 15000)) << "never saved";
    EXPECT_EQ(g.state.busy, 0);
    std::vector<std::pair<int, int>> solved;
    // Expected in Top, Left order, built from the solution arrays, since the finished replay
    // leaves every piece on its solution.
    for (int i = 0; i < 3; ++i)
        solved.push_back({g.state.solutionTop[i], g.state.solutionLeft[i]});
    EXPECT_EQ(readBytes(layout()), savedLayoutText("PICTURE_1.txt", 3, "SI", solved));
}

TEST_F(Leaving, EndedFromOutsideTheProgressIsOnDiskAtOnce)
{
    movePiece();
    // Written at once, with no pump, while the saved layout keeps its baseline bytes.
    window->keepProgressNow();
    const auto kept = parseProgressRecord(readBytes(record()));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->pos.at(1), (std::pair<int16_t, int16_t>(450, 630)));
    EXPECT_EQ(readBytes(layout()), before) << "the saved layout is the player's to write";
}
