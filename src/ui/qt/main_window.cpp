#include "ui/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSessionManager>
#include <QShortcutEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "catalogue/photo.h"
#include "common/errors.h"
#include "game/progress.h"
#include "handlers.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/companion_pictures.h"
#include "ui/qt/mouse_router.h"
#include "ui/qt/photo_chooser.h"
#include "ui/qt/photo_dialog.h"

namespace {

QString qt(const std::string& s) { return QString::fromStdString(s); }

// How long the window's size holds still before it is written down.
constexpr int kRememberAfterMs = 500;
// How long after pieces move their progress is recorded: moves go on being
// recorded while the player plays, at most once in this time, and a crash
// or a power cut loses no more than this.
constexpr int kProgressAfterMs = 1000;
// How often a handed-over photo looks whether its way is clear.
constexpr int kHandedRetryMs = 100;

} // namespace

// --- MainWindow ---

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
    setAcceptDrops(true);   // a photo dropped anywhere on the window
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

#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { saveForSessionEnd(); });
#endif

    timer1_ = new QTimer(this);
    timer2_ = new QTimer(this);
    timer2_->setTimerType(Qt::PreciseTimer);   // the pulse ticks every 20 ms
    connect(timer1_, &QTimer::timeout, this, [this] { run([this] { handlers_.timer1(game_); }); });
    connect(timer2_, &QTimer::timeout, this, [this] { run([this] { handlers_.timer2(game_); }); });

    // The first start opens at the design size where the screen holds it;
    // later ones as the player left it. A new size or state is written down
    // once it holds still for a moment (so neither a drag of the border nor
    // closing the window writes anything more).
    rememberSoon_ = new QTimer(this);
    rememberSoon_->setSingleShot(true);
    rememberSoon_->setInterval(kRememberAfterMs);
    connect(rememberSoon_, &QTimer::timeout, this, &MainWindow::rememberWindow);

    progressSoon_ = new QTimer(this);
    progressSoon_->setSingleShot(true);
    progressSoon_->setInterval(kProgressAfterMs);
    connect(progressSoon_, &QTimer::timeout, this, [this] {
        if (stopped_ || closeConfirmed_ || appexit::requested())
            return;
        // The replay moves every piece: its end is recorded, not each step.
        if (game_.state.busy == 1) {
            progressSoon_->start();
            return;
        }
        recordProgress(game_, true);
        followProgress();
    });

    handedRetry_ = new QTimer(this);
    handedRetry_->setSingleShot(true);
    handedRetry_->setInterval(kHandedRetryMs);
    connect(handedRetry_, &QTimer::timeout, this, &MainWindow::offerHandedPhotos);
    ensurePolished();
    const int bar = menuBar()->heightForWidth(kClientWidth);
    designSize_ = QSize(kClientWidth, kClientHeight + (bar > 0 ? bar : menuBar()->sizeHint().height()));
    resize(designSize_);
    restoreWindow();
    // Before it is shown the window is put where the first load will centre
    // it, so that it need not move once the window manager has placed it.
    askedPos_ = pos();
    if (const QScreen* s = QGuiApplication::primaryScreen(); s && mayPlaceWindow()) {
        const QSize outer(kClientWidth + kFrameLeft + kFrameRight, kClientHeight + kFrameTop + kFrameBottom);
        askedPos_ = placeFor(QPoint(qRound((s->geometry().width() - outer.width()) / 2.0),
                                    qRound((s->geometry().height() - outer.height()) / 2.0)));
        move(askedPos_);
    }
    sync();
}

QPoint MainWindow::placeFor(QPoint formPlace) const
{
    // The Form places a window of the design size; one of another size
    // keeps the same centre, and stays inside the desktop's work area.
    const QPoint at = formPlace - QPoint((width() - designSize_.width()) / 2, (height() - designSize_.height()) / 2);
    if (const QScreen* s = screen())
        return placedInWorkArea(at, size(), s->availableGeometry());
    return at;
}

void MainWindow::restoreWindow()
{
    // The desktop's work area: the screen less its panels, where the window
    // system tells them (X11); on Wayland the whole screen.
    const QScreen* s = screen();
    const QRect workArea = s ? s->availableGeometry() : QRect(QPoint(0, 0), designSize_.grownBy(kRoomForFrame));
    remembered_ = readWindowMemory(game_.platform.windowStateFile());
    if (!remembered_) {
        const int bar = designSize_.height() - kClientHeight;
        QSize first = fittedWindowSize(QSize(kClientWidth, kClientHeight), bar, workArea);
        bool maximised = false;
        if (QGuiApplication::platformName().startsWith("wayland")) {
            // The panels are unknown: the design size, or maximised where the
            // screen itself cannot hold it (the desktop alone knows its room).
            maximised = designSize_.width() > workArea.width() || designSize_.height() > workArea.height();
            if (!maximised)
                first = designSize_;
        }
        resize(first.expandedTo(minimumSizeHint()));
        if (maximised)
            setWindowState(windowState() | Qt::WindowMaximized);
        remembered_ = WindowMemory{size(), maximised};   // nothing to write while it stays so
        return;
    }
    // A window remembered from a larger screen, or one with fewer panels, fits this one.
    resize(clampedToWorkArea(remembered_->size, workArea).expandedTo(minimumSizeHint()));
    if (remembered_->maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::rememberWindow()
{
    if (isMinimized())
        return;   // a window on the task bar keeps the size it had
    WindowMemory now;
    now.maximised = isMaximized();
    // Maximised, the size it goes back to is the one to keep.
    const QRect normal = normalGeometry();
    now.size = (now.maximised || isFullScreen()) && normal.isValid() ? normal.size() : size();
    if (remembered_ && remembered_->size == now.size && remembered_->maximised == now.maximised)
        return;
    if (writeWindowMemory(game_.platform.windowStateFile(), now))
        remembered_ = now;
}

void MainWindow::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (isVisible() && rememberSoon_)
        rememberSoon_->start();
}

void MainWindow::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && isVisible() && rememberSoon_)
        rememberSoon_->start();
}

void MainWindow::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    // A place the window system reports that is not the one asked for: the
    // window manager or the player has placed the window.
    if (e->spontaneous() && isVisible() && pos() != askedPos_)
        placedByOthers_ = true;
}

// Whether the game may still put its window where the Form says: never where
// the window system alone places windows (Wayland), never once the window
// manager or the player has placed it, and not while it fills the screen.
bool MainWindow::mayPlaceWindow() const
{
    return !placedByOthers_ && !isMaximized() && !isFullScreen()
        && !QGuiApplication::platformName().startsWith("wayland");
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

// --- A photo of the player's ---

std::string localFilePath(const QUrl& url)
{
    if (!url.isLocalFile())
        return "";
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

std::vector<std::string> photoArguments(int argc, const char* const* argv)
{
    // Never through a QString: a name that is not UTF-8 would not survive it.
    std::vector<std::string> photos;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A URL ("file:///...", "https://..."): only a file: one names a file here.
        const size_t scheme = arg.find("://");
        const bool url = scheme != std::string::npos && scheme > 0 && std::isalpha((unsigned char)arg[0]) &&
                         std::all_of(arg.begin(), arg.begin() + long(scheme), [](unsigned char c) {
                             return std::isalnum(c) || c == '+' || c == '.' || c == '-';
                         });
        const std::string path = url ? localFilePath(QUrl::fromEncoded(argv[i])) : arg;
        std::error_code gone;
        std::filesystem::path full = path.empty() ? std::filesystem::path() : std::filesystem::absolute(path, gone);
        if (gone) {
            // Started from a folder that no longer exists: a relative name
            // is taken under the folder's former name ($PWD), so the game
            // says which file it cannot open (never one of its own folder).
            const char* pwd = std::getenv("PWD");
            full = pwd && pwd[0] == '/' ? std::filesystem::path(pwd) / path : std::filesystem::path();
        }
        photos.push_back(full.empty() ? std::string() : full.lexically_normal().string());
    }
    return photos;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e)
{
    // Files are taken in for a look; the drop decides.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e)
{
    if (!e->mimeData()->hasUrls())
        return;
    e->acceptProposedAction();
    std::vector<std::string> paths;
    for (const QUrl& url : e->mimeData()->urls())
        paths.push_back(localFilePath(url));
    // After the drop has ended: the source of the drag is not kept waiting
    // while the dialog is open.
    QTimer::singleShot(0, this, [this, paths] { offerPhotos(paths); });
}

void MainWindow::offerPhotos(const std::vector<std::string>& paths)
{
    if (stopped_ || appexit::requested() || photoDialog_)
        return;
    const PhotoOffer offer = ::offerPhotos(game_, paths);
    if (offer.kind == PhotoOffer::Refused)
        tellPlayer(offer.message);
    else if (offer.kind == PhotoOffer::Accepted)
        openPhotoDialog(offer.photo);
}

void MainWindow::handOver(std::vector<std::string> photos)
{
    if (stopped_ || appexit::requested())
        return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    if (photos.empty())
        return;
    if (!game_.state.firstActivationDone) {
        // Before the first load: offered right after it, as a photo named
        // at the start would be.
        if (startPhotos_.empty())
            startPhotos_ = std::move(photos);
        return;
    }
    // Each start's photos in turn: a second start never pushes the first
    // one's out of the queue.
    handedPhotos_.push_back(std::move(photos));
    offerHandedPhotos();
}

// Whether a photo offered now would be lost or get in the way: the game is
// busy, or the photo dialog, a message or the close question is open.
bool MainWindow::somethingInTheWayOfAPhoto() const
{
    if (game_.state.busy == 1 || game_.state.pulseActive == 1 || photoDialog_ || closeQuestion_)
        return true;
    return std::any_of(messages_.begin(), messages_.end(), [](const QPointer<QMessageBox>& m) { return !m.isNull(); });
}

void MainWindow::offerHandedPhotos()
{
    if (handedPhotos_.empty() || stopped_ || appexit::requested())
        return;
    // A drop while the game is busy does nothing; a photo handed over by
    // another start waits, since that start has ended and cannot try again.
    if (somethingInTheWayOfAPhoto()) {
        handedRetry_->start();
        return;
    }
    std::vector<std::string> next = std::move(handedPhotos_.front());
    handedPhotos_.pop_front();
    offerPhotos(next);
    // The rest wait for the dialog or the message this one opened.
    if (!handedPhotos_.empty())
        handedRetry_->start();
}

void MainWindow::openPhotoDialog(const std::string& path)
{
    // The seed is fixed for the dialog's life: the cut it shows is the cut it makes.
    const uint64_t seed = QRandomGenerator::global()->bounded(quint64(1000000000));
    photoDialog_ = new PhotoDialog(this, path, dataFolder(game_.state), seed);
    photoDialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(photoDialog_, &QDialog::finished, this, [this, dialog = photoDialog_.data()] {
        if (!dialog->failure().empty())
            tellPlayer(dialog->failure());
        else if (!dialog->madeKey().empty())
            run([this, key = dialog->madeKey()] { playMadePuzzle(game_, key); });
    });
    photoDialog_->open();
}

PhotoDialog* MainWindow::photoDialog() const
{
    return photoDialog_;
}

void MainWindow::openPhotoChooserWhenAsked()
{
    if (!std::exchange(game_.form.photoChooserAsked, false) || photoDialog_)
        return;
    if (!photoChooser_)
        photoChooser_ = new PhotoChooser(this);
    photoChooser_->open([this](const std::string& path) { offerChosenPhoto(path); });
}

void MainWindow::offerChosenPhoto(const std::string& path)
{
    if (stopped_ || appexit::requested())
        return;
    // The portal's chooser leaves the game playing: a replay or a snap pulse
    // may have begun meanwhile, and the photo waits its turn as a handed-over one does.
    handedPhotos_.push_back({path});
    offerHandedPhotos();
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

// --- Leaving ---

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Nothing to lose (or nothing more the game can do): the window closes at once.
    if (closeConfirmed_ || stopped_ || appexit::requested() || !piecesMovedSinceLoadOrSave(game_)) {
        // Pieces moved and moved back since the last record are where the
        // record must say they are.
        if (!closeConfirmed_ && !stopped_ && !appexit::requested())
            recordProgress(game_, false);
        QMainWindow::closeEvent(e);
        return;
    }
    e->ignore();
    askToSaveBeforeClosing();
}

void MainWindow::askToSaveBeforeClosing()
{
    if (closeQuestion_) {
        closeQuestion_->raise();
        closeQuestion_->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, "Puzzle",
                                "Hai spostato dei pezzi dopo l'ultimo salvataggio.\n"
                                "Vuoi salvare lo schema prima di uscire?",
                                QMessageBox::NoButton, this);
    QPushButton* save = box->addButton("Salva ed esci", QMessageBox::AcceptRole);
    QPushButton* leave = box->addButton("Esci senza salvare", QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton("Annulla", QMessageBox::RejectRole);
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, save, leave] {
        if (box->clickedButton() == save) {
            // Exactly "Salva schema ed esci": the game ends once the layout is
            // saved; a save that fails leaves it open with its message. The
            // replay lets nothing save while it runs: the save waits for its
            // end (run() sees to it).
            if (game_.state.busy == 1)
                saveWhenFree_ = true;
            else
                run([this] { handlers_.menu[3](game_); });
        } else if (box->clickedButton() == leave) {
            // The player's word: the moves since the last save are dropped,
            // from the progress too.
            run([this] { forgetMovesSinceLoadOrSave(game_); });
            closeConfirmed_ = true;
            progressSoon_->stop();
            setLastWords(std::nullopt);
            close();
        }
    });
    closeQuestion_ = box;
    box->open();
}

QMessageBox* MainWindow::closeQuestion() const
{
    return closeQuestion_;
}

void MainWindow::saveForSessionEnd()
{
    run([this] { saveLayoutAtSessionEnd(game_); });
    // The program may end at once after this (the display gone): a record
    // still on its way to the disk is there first.
    game_.platform.settleProgress();
}

void MainWindow::keepProgressNow()
{
    // The player has dropped the moves since the last save; or a failure
    // ends the game, and nothing is written on that path.
    if (closeConfirmed_ || stopped_)
        return;
    recordProgress(game_, false);
    game_.platform.settleProgress();
}

void MainWindow::leaveLastWords()
{
    std::lock_guard lock(lastWordsMutex_);
    if (lastWords_)
        game_.platform.storeProgress(lastWords_->first, lastWords_->second, false);
    lastWords_.reset();
}

void MainWindow::setLastWords(std::optional<std::pair<std::filesystem::path, std::string>> words)
{
    std::lock_guard lock(lastWordsMutex_);
    lastWords_ = std::move(words);
}

void MainWindow::followProgress()
{
    if (stopped_ || closeConfirmed_ || appexit::requested()) {
        setLastWords(std::nullopt);
        return;
    }
    std::optional<DueRecord> due = dueRecord(game_);
    if (!due) {
        setLastWords(std::nullopt);   // the record on disk says where the pieces lie
        return;
    }
    setLastWords(std::pair{std::move(due->file), std::move(due->bytes)});
    if (!progressSoon_->isActive())
        progressSoon_->start();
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
    if (f.outerLeft != placedLeft_ || f.outerTop != placedTop_) {
        placedLeft_ = f.outerLeft;
        placedTop_ = f.outerTop;
        const QPoint at = placeFor(QPoint(qRound(f.outerLeft / tppX_), qRound(f.outerTop / tppY_)));
        if (mayPlaceWindow() && at != askedPos_) {
            askedPos_ = at;
            move(askedPos_);
        }
    }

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
