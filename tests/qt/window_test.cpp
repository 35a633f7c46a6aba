// The window follows the Form after every handler: size, captions, list,
// timers; activation comes once; a failure ends the program once.
#include <QAction>
#include <QGuiApplication>
#include <QWindow>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QTimer>
#include <stdexcept>

#include "common/errors.h"
#include "window_fixture.h"

// What a key press goes through before it reaches a widget: the window's
// shortcuts (Qt's own test library uses the same entry point).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

namespace {

// Sends the key as a shortcut-override event to the widget's native window, which is how a real
// press first reaches the menu bar's mnemonics; the result is what that entry point returns, and
// the Alt+R check expects true when a letter belongs to one item alone.
bool pressShortcut(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text)
{
    // windowHandle() is the QWindow that the shortcut machinery takes, so the widget must already
    // be shown.
    return qt_sendShortcutOverrideEvent(w->windowHandle(), 0, key, mods, text);
}

// Adds to WindowFixture handlers that only count what reaches the game: activations, background
// mouse events and list choices.
class WindowTest : public WindowFixture {
protected:
    // Handlers that only count, except those a test replaces.
    GameHandlers quiet()
    {
        // Every handler the window may call gets a body here; tests take the result and replace
        // single entries, such as one menu item or a timer.
        GameHandlers h;
        h.formActivate = [this](Game&) { ++activations; };
        auto none6 = [](Game&, int, int, int, double, double) {};
        auto none5 = [](Game&, int, int, double, double) {};
        h.imageDown = h.imageMove = h.imageUp = none6;
        // All three background handlers bump one counter, so a test can prove that no background
        // event reached the game after a failure or an exit.
        h.formDown = h.formMove = h.formUp = [this](Game&, int, int, double, double) { ++backgroundEvents; };
        (void)none5;
        // Records the index the Form holds when the handler runs, which the list test expects to
        // be the entry the player chose.
        h.listClick = [this](Game& game) { listClicks.push_back(game.form.List1.listIndex); };
        h.timer1 = h.timer2 = [](Game&) {};
        for (auto& m : h.menu)
            m = [](Game&) {};
        return h;
    }

    // The activation test expects exactly one after every kind of focus and visibility change.
    int activations = 0;
    int backgroundEvents = 0;
    std::vector<int> listClicks;
};

// Window-system activation and deactivation, a focus event on the canvas and a hide followed by a
// show must not call formActivate again; only the first show does.
TEST_F(WindowTest, ActivationRunsOnceAtTheFirstShowAndNeverOnFocusChanges)
{
    MainWindow& w = open(quiet());
    // open pumps events only briefly, so wait for the first activation before provoking the
    // others; otherwise a late first call could be mistaken for a repeated one.
    ASSERT_TRUE(pumpUntil([&] { return activations > 0; }));
    QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&w, &deactivate);
    QCoreApplication::sendEvent(&w, &activate);
    QFocusEvent focusIn(QEvent::FocusIn);
    QCoreApplication::sendEvent(w.canvas(), &focusIn);
    // Hiding and showing again is a second show: if activation followed every show, the count
    // would end at 2.
    w.hide();
    w.show();
    pumpFor(50);
    EXPECT_EQ(activations, 1);
}

TEST_F(WindowTest, MenuBarHoldsTheSixItemsDirectlyAndFollowsTheirCaptions)
{
    GameHandlers h = quiet();
    // Item 4 changes its own caption and the Form's caption, so the check below shows that the
    // window rereads both after a handler returns.
    h.menu[4] = [](Game& game) {
        game.form.mnuIcona.caption = "Copri l'icona";
        game.form.caption = "Il lago";
    };
    MainWindow& w = open(h);
    // The six actions sit in the bar itself, not in a dropdown menu.
    const QList<QAction*> bar = w.menuBar()->actions();
    const QStringList initial = {"&Soluzione",           "&Nuovo schema",   "&Ricomincia",
                                 "&Salva schema ed esci", "&Scopri l'icona", "&Istruzioni"};
    ASSERT_EQ(bar.size(), 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(bar[k]->text(), initial[k]);
        EXPECT_EQ(bar[k]->menu(), nullptr) << "no submenus";
    }
    EXPECT_EQ(w.windowTitle(), "puzzle");

    bar[4]->trigger();
    // The new caption has no '&', and the action text comes back exactly as the Form holds it.
    EXPECT_EQ(bar[4]->text(), "Copri l'icona");
    EXPECT_EQ(w.windowTitle(), "Il lago");
}

// The items are triggered in a shuffled order, so any shift between actions and handlers would
// show in the recorded order.
TEST_F(WindowTest, EachMenuItemCallsItsOwnHandler)
{
    GameHandlers h = quiet();
    std::vector<int> clicked;
    for (int k = 0; k < 6; ++k)
        h.menu[k] = [&clicked, k](Game&) { clicked.push_back(k); };
    MainWindow& w = open(h);
    for (int k : {3, 0, 5, 1, 4, 2})
        w.menuAction(k)->trigger();
    EXPECT_EQ(clicked, (std::vector<int>{3, 0, 5, 1, 4, 2}));
}

// Three items share S as their mnemonic: repeated Alt+S presses move the highlight through them in
// bar order and wrap around, while R, unique to item 2, runs that item at once.
TEST_F(WindowTest, SharedMnemonicOnlyMovesTheHighlightAndAUniqueOneRunsItsItem)
{
    GameHandlers h = quiet();
    std::vector<int> clicked;
    for (int k = 0; k < 6; ++k)
        h.menu[k] = [&clicked, k](Game&) { clicked.push_back(k); };
    MainWindow& w = open(h);
    w.activateWindow();
    // Shortcuts are sent to the focused window, so wait until this window has focus before
    // pressing keys.
    ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }));

    // Soluzione, Salva schema ed esci and Scopri l'icona share S.
    std::vector<QAction*> highlighted;
    // Four presses over three items: 0, 3, 4 and back to 0, with nothing run.
    for (int press = 0; press < 4; ++press) {
        pressShortcut(&w, Qt::Key_S, Qt::AltModifier, "s");
        highlighted.push_back(w.menuBar()->activeAction());
    }
    EXPECT_TRUE(clicked.empty()) << "a shared letter runs nothing";
    EXPECT_EQ(highlighted, (std::vector<QAction*>{w.menuAction(0), w.menuAction(3), w.menuAction(4), w.menuAction(0)}));

    // Ricomincia, item 2, is the only item with R, so a single press runs its handler.
    EXPECT_TRUE(pressShortcut(&w, Qt::Key_R, Qt::AltModifier, "r"));
    EXPECT_EQ(clicked, (std::vector<int>{2}));

    // Return runs the highlighted item.
    pressShortcut(&w, Qt::Key_S, Qt::AltModifier, "s");
    // Where the highlight lands after these two presses depends on where the earlier cycle left
    // it, so the test accepts any of the three items and works out k from it.
    pressShortcut(&w, Qt::Key_S, Qt::AltModifier, "s");
    const QAction* chosen = w.menuBar()->activeAction();
    ASSERT_TRUE(chosen == w.menuAction(0) || chosen == w.menuAction(3) || chosen == w.menuAction(4));
    const int k = chosen == w.menuAction(0) ? 0 : chosen == w.menuAction(3) ? 3 : 4;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Return goes to whatever widget has focus during the highlight; the highlighted item must
    // run, adding k after the earlier 2.
    QCoreApplication::sendEvent(QApplication::focusWidget(), &enter);
    EXPECT_EQ(clicked, (std::vector<int>{2, k}));

    // A click on the board ends the highlight.
    pressShortcut(&w, Qt::Key_S, Qt::AltModifier, "s");
    ASSERT_NE(w.menuBar()->activeAction(), nullptr);
    // A press and release on an empty spot of the board must clear the menu highlight and give the
    // keyboard focus back to the canvas.
    press(w.canvas(), {600, 400});
    release(w.canvas(), {600, 400});
    pumpFor(10);
    EXPECT_EQ(w.menuBar()->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), w.canvas());
}

// The Form's outer size in twips, divided by 15 and less the design frame of 20 x 52, gives the
// client size the canvas draws at: 1000 x 600 becomes 980 x 548. The window stays at 1194 x 637,
// and the canvas scales by whichever ratio is smaller (637 / 548 against 1194 / 980) and centres
// the rest, about 27 pixels at the left. For 1214 x 689 at 12 twips, 971.2 x 551.2 leaves 951 x
// 499, where the width limits and about 5 pixels go on top.
TEST_F(WindowTest, ClientAreaIsTheOuterSizeLessTheDesignFrameShownAtTheScaleThatFits)
{
    struct Case {
        double outerWidth, outerHeight;   // twips
        QSize client;                     // design pixels
        double scale;                     // in the window's 1194 x 637 canvas
        QPointF origin;
    };
    // The design outer size at creation on a 96-dpi screen, then after the
    // display scaling, then on a 120-dpi screen's numbers seen at 96 dpi.
    // The window keeps its size; the canvas scales what the Form holds.
    const Case cases[] = {
        {1214 * 12, 689 * 12, {951, 499}, 1194.0 / 951, {0, 5}},
        {1214 * 15, 689 * 15, {1194, 637}, 1, {0, 0}},
        {1000 * 15, 600 * 15, {980, 548}, 637.0 / 548, {27, 0}},
    };
    GameHandlers h = quiet();
    const Case* current = nullptr;
    // The handler writes whichever case `current` points to; the loop sets it before each trigger.
    h.menu[0] = [&current](Game& game) {
        game.form.outerWidth = current->outerWidth;
        game.form.outerHeight = current->outerHeight;
    };
    MainWindow& w = open(h);
    for (const Case& c : cases) {
        current = &c;
        w.menuAction(0)->trigger();
        pumpFor(10);
        EXPECT_EQ(w.canvas()->designSize(), c.client);
        // The window's canvas size does not follow the Form; only the design size and the fit
        // change.
        EXPECT_EQ(w.canvas()->size(), QSize(1194, 637)) << "the Form does not size the window";
        EXPECT_DOUBLE_EQ(w.canvas()->fit().scale, c.scale);
        EXPECT_EQ(w.canvas()->fit().origin, c.origin);
        EXPECT_EQ(w.canvas()->mapTo(&w, QPoint(0, 0)).y(), w.menuBar()->height()) << "client area under the menu";
    }
}

// The Form's outer position in twips, at the fixture's 15 twips per pixel, becomes the window
// position 300, 150 after the handler returns.
TEST_F(WindowTest, WindowMovesWhereTheFormPutsIt)
{
    GameHandlers h = quiet();
    h.menu[0] = [](Game& game) {
        game.form.outerLeft = 300 * 15;
        game.form.outerTop = 150 * 15;
    };
    MainWindow& w = open(h);
    w.menuAction(0)->trigger();
    pumpFor(20);
    EXPECT_EQ(w.pos(), QPoint(300, 150));
}

// Once the window has been moved from outside, a position the Form holds is no longer applied, and
// the window stays where it was put.
TEST_F(WindowTest, WindowPlacedByTheWindowSystemOrThePlayerStaysWhereItIs)
{
    GameHandlers h = quiet();
    h.menu[0] = [](Game& game) {
        game.form.outerLeft = 300 * 15;
        game.form.outerTop = 150 * 15;
    };
    MainWindow& w = open(h);
    w.windowHandle()->setFramePosition(QPoint(40, 30));   // as a window manager or the player would
    ASSERT_TRUE(pumpUntil([&] { return w.pos() == QPoint(40, 30); }));
    w.menuAction(0)->trigger();
    pumpFor(20);
    EXPECT_EQ(w.pos(), QPoint(40, 30));
}

// Menu item 0 turns both timers on with their intervals; each handler turns its own timer off at
// the third tick.
TEST_F(WindowTest, TimersFollowEnabledAndInterval)
{
    GameHandlers h = quiet();
    int ticks1 = 0, ticks2 = 0;
    h.menu[0] = [](Game& game) {
        game.form.Timer1 = {true, 5};
        game.form.Timer2 = {true, 7};
    };
    // Each timer switches itself off from its own handler after three ticks.
    h.timer1 = [&ticks1](Game& game) {
        if (++ticks1 == 3)
            game.form.Timer1.enabled = false;
    };
    h.timer2 = [&ticks2](Game& game) {
        if (++ticks2 == 3)
            game.form.Timer2.enabled = false;
    };
    MainWindow& w = open(h);
    // No timer runs until a handler enables it on the Form.
    EXPECT_FALSE(w.timer1()->isActive());
    w.menuAction(0)->trigger();
    EXPECT_TRUE(w.timer1()->isActive());
    EXPECT_EQ(w.timer1()->interval(), 5);
    EXPECT_EQ(w.timer2()->interval(), 7);
    // Wait until both timers have stopped themselves, then pump 50 ms more to show that no fourth
    // tick comes after enabled went false.
    ASSERT_TRUE(pumpUntil([&] { return !w.timer1()->isActive() && !w.timer2()->isActive(); }));
    pumpFor(50);
    EXPECT_EQ(ticks1, 3);
    EXPECT_EQ(ticks2, 3);
}

// The list widget shows what the Form holds after each handler, but only selections the player
// makes reach listClick, each reported once.
TEST_F(WindowTest, ListMirrorsTheFormAndReportsOnlyThePlayersChanges)
{
    GameHandlers h = quiet();
    h.menu[1] = [](Game& game) {   // the program fills the list and selects an entry
        ListBoxControl& l = game.form.List1;
        l.visible = true;
        l.items = {"", " - Il lago", " - Il ponte", " - La torre"};
        l.listIndex = 2;
        l.left = 10, l.top = 60, l.width = 280, l.height = 208;
        l.fontSize = 11;
    };
    h.listClick = [this](Game& game) {
        listClicks.push_back(game.form.List1.listIndex);
        // A selection made by the program inside the handler: the window shows it as the current
        // row but does not report it as a new click.
        game.form.List1.listIndex = 3;   // a selection by the program, inside the handler
    };
    MainWindow& w = open(h);
    QListWidget* list = w.list();
    EXPECT_FALSE(list->isVisible());

    w.menuAction(1)->trigger();
    pumpFor(20);
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(1)->text(), " - Il lago");
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(list->geometry(), QRect(10, 60, 280, 208));
    EXPECT_EQ(list->font().pointSizeF(), 11);
    // Setting listIndex to 2 in a menu handler must not look like a player's choice.
    EXPECT_TRUE(listClicks.empty()) << "the program's own selection is not reported";

    // The player clicks entry 1.
    const QPoint at = list->visualItemRect(list->item(1)).center();
    press(list->viewport(), at);
    release(list->viewport(), at);
    ASSERT_TRUE(pumpUntil([&] { return !listClicks.empty(); }));
    pumpFor(20);
    EXPECT_EQ(listClicks, (std::vector<int>{1}));
    EXPECT_EQ(list->currentRow(), 3) << "the handler's own selection is shown, not reported";

    // The player presses the up arrow: entry 2.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // Up from row 3, which the handler selected, moves to row 2, and that is reported.
    QCoreApplication::sendEvent(list, &up);
    pumpFor(20);
    EXPECT_EQ(listClicks, (std::vector<int>{1, 2}));

    // The player clicks the entry that is already highlighted: still a choice.
    ASSERT_EQ(list->currentRow(), 3);
    // Row 3 is already current, yet clicking it is still reported, and only once.
    const QPoint same = list->visualItemRect(list->item(3)).center();
    press(list->viewport(), same);
    release(list->viewport(), same);
    ASSERT_TRUE(pumpUntil([&] { return listClicks.size() == 3; }));
    pumpFor(20);
    EXPECT_EQ(listClicks, (std::vector<int>{1, 2, 3})) << "reported once, not twice";
}

// A game failure shows one fatal message and ends with status 1; after that no timer tick, menu
// item or mouse event reaches the game.
TEST_F(WindowTest, FailureIsReportedOnceAndNothingRunsAfterIt)
{
    GameHandlers h = quiet();
    h.menu[2] = [](Game&) { fail("picture/num_schema.txt", "il file non si può aprire."); };
    int ticks = 0;
    h.menu[0] = [](Game& game) { game.form.Timer1 = {true, 5}; };
    h.timer1 = [&ticks](Game&) { ++ticks; };
    MainWindow& w = open(h);
    w.menuAction(0)->trigger();

    w.menuAction(2)->trigger();
    ASSERT_EQ(p.fatalMessages.size(), 1u);
    EXPECT_NE(p.fatalMessages[0].find("picture/num_schema.txt"), std::string::npos);
    EXPECT_NE(p.fatalMessages[0].find("il file non si può aprire."), std::string::npos);
    EXPECT_EQ(exits, (std::vector<int>{1}));

    // Ticks counted so far, taken as a baseline; the timer enabled by item 0 must not add to it
    // once the failure has been reported.
    const int ticksAtFailure = ticks;
    w.menuAction(2)->trigger();
    press(w.canvas(), {600, 400});
    release(w.canvas(), {600, 400});
    pumpFor(50);
    EXPECT_EQ(ticks, ticksAtFailure);
    EXPECT_EQ(backgroundEvents, 0);
    EXPECT_EQ(p.fatalMessages.size(), 1u);
    EXPECT_EQ(exits.size(), 1u);
}

// A failure inside the background press handler must release the canvas's mouse capture so the
// message box can receive the mouse.
TEST_F(WindowTest, FailureDuringAPressLetsGoOfThePointer)
{
    GameHandlers h = quiet();
    h.formDown = [](Game&, int, int, double, double) { fail("picture/PICTURE_1.txt", "riga 1 mancante."); };
    MainWindow& w = open(h);
    press(w.canvas(), {600, 400});
    ASSERT_EQ(p.fatalMessages.size(), 1u);
    EXPECT_EQ(w.canvas()->capture().kind, MouseTarget::Nobody) << "the message box needs the mouse";
}

// A standard exception from a handler goes the same way as fail(): one fatal message and exit
// status 1.
TEST_F(WindowTest, ProgramErrorsOtherThanGameFailuresAlsoEndTheProgram)
{
    GameHandlers h = quiet();
    h.menu[2] = [](Game&) { throw std::out_of_range("indice"); };
    MainWindow& w = open(h);
    w.menuAction(2)->trigger();
    ASSERT_EQ(p.fatalMessages.size(), 1u);
    EXPECT_EQ(exits, (std::vector<int>{1}));
}

// A handler that asks appexit for a normal exit: the request is recorded with status 0, the
// window's exit callback is not called, the timer enabled by the same handler never ticks and a
// later press never reaches the background handler.
TEST_F(WindowTest, NothingRunsAfterTheGameEndedItself)
{
    GameHandlers h = quiet();
    h.menu[3] = [](Game& game) {
        game.form.Timer1 = {true, 5};
        appexit::request(0);   // what the real platform's endProgram does
    };
    int ticks = 0;
    h.timer1 = [&ticks](Game&) { ++ticks; };
    MainWindow& w = open(h);
    w.menuAction(3)->trigger();
    EXPECT_EQ(appexit::status(), 0);
    press(w.canvas(), {600, 400});
    pumpFor(50);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(backgroundEvents, 0);
    EXPECT_TRUE(exits.empty());
}

} // namespace
