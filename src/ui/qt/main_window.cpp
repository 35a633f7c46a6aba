#include "ui/qt/main_window.h"

#include <QAction>
#include <QIcon>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcutEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

#include "common/errors.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/companion_pictures.h"
#include "ui/qt/mouse_router.h"
#include "ui/qt/qt_text.h"

// The window runs the game's handlers and brings Qt in line with the Form
// after each; its size and place (window_geometry.cpp), the photos offered
// to it (photo_intake.cpp) and leaving it (leaving.cpp) have files of their own.

MainWindow::MainWindow(Game& game, GameHandlers handlers, std::function<void(int)> exitProgram)
    : game_(game),
      handlers_(std::move(handlers)),
      exitProgram_(exitProgram ? std::move(exitProgram) : std::function<void(int)>(appexit::request)),
      tppX_(game.platform.twipsPerPixelX()),
      tppY_(game.platform.twipsPerPixelY()),
      placedLeft_(game.form.outerLeft),
      placedTop_(game.form.outerTop)
{
    // The menu belongs to the window on every desktop, so the client area
    // is where the game expects it.
    menuBar()->setNativeMenuBar(false);
    setWindowIcon(QIcon(":/pictures/icon.png"));
    auto items = game_.form.menu();
    for (int k = 0; k < 6; ++k) {
        actions_[k] = menuBar()->addAction(qt(items[k]->caption));
        connect(actions_[k], &QAction::triggered, this, [this, k] { run([this, k] { handlers_.menu[k](game_); }); });
    }

    // Three items share the letter S. As on the desktop the game was made for,
    // a shared letter only moves the highlight from one of them to the next;
    // Qt would run one of them instead, and a second Alt+S would save and quit.
    menuBar()->installEventFilter(this);
    // The desktop's key for opening a file, wherever the focus is in the window.
    auto* openPhoto = new QAction(this);
    openPhoto->setShortcut(QKeySequence::Open);
    addAction(openPhoto);
    connect(openPhoto, &QAction::triggered, this, [this] {
        if (handlers_.choosePhoto)
            run([this] { handlers_.choosePhoto(game_); });
    });

    canvas_ = new Canvas(game_.form, this);
    setCentralWidget(canvas_);
    connect(canvas_, &Canvas::mouse, this,
            [router = MouseRouter(game_, handlers_, tppX_, tppY_, [this](const auto& handler) { run(handler); })](
                const MouseAct& act) { router.route(act); });
    // A click on the board ends a highlight that a menu letter left on the
    // bar, and takes the keyboard back from it.
    connect(canvas_, &Canvas::pressed, this, [this] {
        if (menuBar()->activeAction()) {
            menuBar()->setActiveAction(nullptr);
            canvas_->setFocus(Qt::MouseFocusReason);
        }
    });
    connect(canvas_, &Canvas::fitChanged, this, &MainWindow::placeList);

    list_ = new QListWidget(canvas_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->hide();
    canvas_->frameAround(list_);
    // Queued, so the handler (which may rebuild or hide the list) runs after
    // the list has finished its own event.
    connect(
        list_, &QListWidget::currentRowChanged, this,
        [this](int row) {
            if (row < 0)
                return;
            run([this, row] {
                game_.form.List1.listIndex = row;
                handlers_.listClick(game_);
            });
        },
        Qt::QueuedConnection);
    // A click on the entry that is already highlighted changes nothing in the
    // list, yet the player chose it: report it too, so it reloads the puzzle.
    connect(list_, &QListWidget::currentRowChanged, this, [this] { listRowChangedSincePress_ = true; });
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListWidget::clicked, this, [this](const QModelIndex& index) {
        if (listRowChangedSincePress_ || index.row() != list_->currentRow())
            return;
        const int row = index.row();
        QTimer::singleShot(0, this, [this, row] {
            run([this, row] {
                game_.form.List1.listIndex = row;
                handlers_.listClick(game_);
            });
        });
    });

    setUpLeaving();

    timer1_ = new QTimer(this);
    timer2_ = new QTimer(this);
    timer2_->setTimerType(Qt::PreciseTimer);   // the pulse ticks every 20 ms
    connect(timer1_, &QTimer::timeout, this, [this] { run([this] { handlers_.timer1(game_); }); });
    connect(timer2_, &QTimer::timeout, this, [this] { run([this] { handlers_.timer2(game_); }); });

    setUpPhotoIntake();
    placeAtStart();
    sync();
}

void MainWindow::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!activationDue_)
        return;
    // Activation comes once, when the window is first shown; focus changes
    // never raise it again. A bare X server sends no activation at all, so
    // the first show decides.
    activationDue_ = false;
    QTimer::singleShot(0, this, [this] {
        run([this] { handlers_.formActivate(game_); });
        // A photo named on the command line, once there is a game to go back to.
        if (!startPhotos_.empty() && !stopped_ && !appexit::requested())
            offerPhotos(std::exchange(startPhotos_, {}));
    });
}

void MainWindow::tellPlayer(const std::string& message)
{
    auto* box = new QMessageBox(QMessageBox::Information, "Puzzle", qt(message), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    std::erase_if(messages_, [](const QPointer<QMessageBox>& m) { return m.isNull(); });
    messages_.emplace_back(box);
    box->open();
}

void MainWindow::tellPlayerWhatTheGameSays()
{
    if (!game_.form.message.empty())
        tellPlayer(std::exchange(game_.form.message, {}));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress)
        listRowChangedSincePress_ = false;
    if (watched == menuBar() && event->type() == QEvent::Shortcut) {
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (shortcut->isAmbiguous()) {
            highlightNextWithMnemonic(shortcut->key());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::highlightNextWithMnemonic(const QKeySequence& key)
{
    std::vector<QAction*> sharing;
    for (QAction* a : actions_)
        if (QKeySequence::mnemonic(a->text()) == key)
            sharing.push_back(a);
    if (sharing.empty())
        return;
    auto current = std::find(sharing.begin(), sharing.end(), menuBar()->activeAction());
    QAction* next = current == sharing.end() || current + 1 == sharing.end() ? sharing.front() : *(current + 1);
    menuBar()->setActiveAction(next);
    // The keyboard goes to the bar, so Return runs the highlighted item and
    // the arrow keys move along the bar.
    menuBar()->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::run(const std::function<void()>& handler)
{
    if (stopped_ || appexit::requested())
        return;
    try {
        handler();
    } catch (const GameError& e) {
        fatal(e.message());
        return;
    } catch (const std::exception& e) {
        fatal(std::string("Errore interno: ") + e.what());
        return;
    }
    if (appexit::requested()) {
        // The game ended itself: nothing else runs.
        stopped_ = true;
        timer1_->stop();
        timer2_->stop();
        return;
    }
    sync();
    tellPlayerWhatTheGameSays();
    followProgress();
    openPhotoChooserWhenAsked();
    // "Salva ed esci" waited for the replay to end.
    if (saveWhenFree_ && game_.state.busy == 0) {
        saveWhenFree_ = false;
        run([this] { handlers_.menu[3](game_); });
    }
}

void MainWindow::fatal(const std::string& message)
{
    stopped_ = true;
    setLastWords(std::nullopt);   // nothing is written on this path
    timer1_->stop();
    timer2_->stop();
    canvas_->endCapture();   // the message box needs the mouse
    game_.platform.reportFatalError(message);
    exitProgram_(1);
}

void MainWindow::sync()
{
    const Form& f = game_.form;

    setWindowTitle(qt(f.caption));
    auto items = game_.form.menu();
    for (int k = 0; k < 6; ++k) {
        const QString text = qt(items[k]->caption);
        if (actions_[k]->text() != text)
            actions_[k]->setText(text);
    }

    // The outer size holds the design frame: 10 px left, right and bottom,
    // 42 px on top; the rest is the client area, which the canvas shows at
    // the scale the window's size allows.
    canvas_->setDesignSize(QSize(qRound(f.outerWidth / tppX_) - kFrameLeft - kFrameRight,
                                 qRound(f.outerHeight / tppY_) - kFrameTop - kFrameBottom));
    followFormPlace();

    // A load puts a puzzle's pictures in place, its preview first: from then
    // on the sharper pictures drawn are that puzzle's, and those of the
    // puzzle before are never drawn again.
    if (const qint64 preview = f.Image2[1].picture.cacheKey(); preview != previewShown_) {
        previewShown_ = preview;
        const GameState& s = game_.state;
        canvas_->setSharpPictures(s.currentPuzzle.empty()
                                      ? nullptr
                                      : std::make_shared<CompanionPictures>(dataFolder(s), s.currentPuzzle));
    }

    const ListBoxControl& l = f.List1;
    {
        // The program's own changes are never reported as the player's.
        const QSignalBlocker block(list_);
        placeList();
        if (listItems_ != l.items) {
            listItems_ = l.items;
            list_->clear();
            for (const std::string& item : l.items)
                list_->addItem(qt(item));
        }
        const int row = l.listIndex >= 0 && l.listIndex < list_->count() ? l.listIndex : -1;
        if (list_->currentRow() != row)
            list_->setCurrentRow(row);
        if (list_->isVisibleTo(this) != l.visible)
            list_->setVisible(l.visible);
    }

    auto follow = [](QTimer* timer, const TimerControl& t) {
        if (timer->interval() != t.interval)
            timer->setInterval(t.interval);
        const bool on = t.enabled && t.interval > 0;
        if (on && !timer->isActive())
            timer->start();
        else if (!on && timer->isActive())
            timer->stop();
    };
    follow(timer1_, f.Timer1);
    follow(timer2_, f.Timer2);

    canvas_->formChanged();
}

void MainWindow::placeList()
{
    if (!list_)
        return;   // the canvas is made first
    const ListBoxControl& l = game_.form.List1;
    const ViewFit v = canvas_->fit();
    const QPointF at = v.toCanvas(QPointF(l.left, l.top));
    QRect geometry(qRound(at.x()), qRound(at.y()), qRound(l.width * v.scale), qRound(l.height * v.scale));
    // On a screen of a fractional scale (1.5, 1.75) a widget whose edges fall
    // between device pixels loses part of its frame: the list's edges go to
    // the nearest pixels that lie on whole device pixels of the window.
    const qreal dpr = devicePixelRatioF();
    int step = 1;
    while (step <= 8 && std::abs(step * dpr - std::round(step * dpr)) > 1e-6)
        ++step;
    if (step > 1 && step <= 8) {
        const QPoint offset = canvas_->mapTo(this, QPoint(0, 0));
        auto onGrid = [step](int x) { return int(std::lround(double(x) / step)) * step; };
        const QPoint from(onGrid(geometry.left() + offset.x()), onGrid(geometry.top() + offset.y()));
        const QPoint to(onGrid(geometry.left() + geometry.width() + offset.x()),
                        onGrid(geometry.top() + geometry.height() + offset.y()));
        geometry = QRect(from - offset, QSize(to.x() - from.x(), to.y() - from.y()));
    }
    const QSignalBlocker block(list_);
    // Its frame the canvas draws around it, on whole device pixels: at a
    // fractional scale the list's own lines fall between them and its
    // inside covers them.
    if (list_->frameShape() != QFrame::NoFrame)
        list_->setFrameShape(QFrame::NoFrame);
    if (list_->geometry() != geometry)
        list_->setGeometry(geometry);
    QFont font(qt(l.fontName));
    font.setPointSizeF((l.fontSize > 0 ? l.fontSize : 9) * v.scale);
    if (list_->font() != font)
        list_->setFont(font);
}
