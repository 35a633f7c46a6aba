#include "ui/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QUrl>
#include <cctype>
#include <filesystem>
#include <QIcon>
#include <QLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSessionManager>
#include <QShortcutEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

#include "catalogue/photo.h"
#include "common/errors.h"
#include "handlers.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/photo_dialog.h"

namespace {

QString qt(const std::string& s) { return QString::fromStdString(s); }

// Button codes of the game: 1 left, 2 right, 4 middle; other buttons are not
// the game's.
int buttonCode(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

int heldCodes(Qt::MouseButtons held)
{
    return (held & Qt::LeftButton ? 1 : 0) | (held & Qt::RightButton ? 2 : 0) | (held & Qt::MiddleButton ? 4 : 0);
}

int shiftCode(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// Controls lie on whole pixels.
QRect pixelRect(float left, float top, float width, float height)
{
    return QRect(qRound(left), qRound(top), qRound(width), qRound(height));
}

// Whether a client-area point lies on the visible part of a piece: inside its
// rectangle and not on a fully transparent pixel of its picture.
bool onPiece(const ImageControl& c, const QRect& r, QPointF p)
{
    if (c.picture.isNull() || !c.picture.hasAlphaChannel())
        return true;
    double dx = p.x() - r.left(), dy = p.y() - r.top();
    if (c.stretch && r.width() > 0 && r.height() > 0) {
        dx = dx * c.picture.width() / r.width();
        dy = dy * c.picture.height() / r.height();
    }
    const int px = int(std::floor(dx)), py = int(std::floor(dy));
    if (px < 0 || py < 0 || px >= c.picture.width() || py >= c.picture.height())
        return true;   // the control is larger than its picture: the control still counts
    return qAlpha(c.picture.pixel(px, py)) != 0;
}

} // namespace

GameHandlers GameHandlers::real()
{
    GameHandlers h;
    h.formActivate = ::Form_Activate;
    h.imageDown = ::Image1_MouseDown;
    h.imageMove = ::Image1_MouseMove;
    h.imageUp = ::Image1_MouseUp;
    h.formDown = ::Form_MouseDown;
    h.formMove = ::Form_MouseMove;
    h.formUp = ::Form_MouseUp;
    h.listClick = ::List1_Click;
    h.timer1 = ::Timer1_Timer;
    h.timer2 = ::Timer2_Timer;
    h.menu = {::mnuSoluzione_Click, ::mnuNuovo_Click,    ::mnuRicomincia_Click,
              ::mnuSalvaSchema_Click, ::mnuIcona_Click, ::mnuInformazioni_Click};
    return h;
}

// --- Canvas ---

Canvas::Canvas(MainWindow& window) : QWidget(&window), window_(window)
{
    setMouseTracking(true);   // moves without a held button reach the pieces too
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MouseTarget Canvas::targetAt(QPointF p) const
{
    const Form& f = window_.game().form;
    for (auto it = f.drawingOrder.rbegin(); it != f.drawingOrder.rend(); ++it) {
        const int id = *it;
        const ImageControl& c = f.image(id);
        if (!c.visible)
            continue;
        const QRect r = pixelRect(c.left, c.top, c.width, c.height);
        if (!QRectF(r).contains(p))
            continue;
        if (id >= kImage2Base)
            return {MouseTarget::Panel, id - kImage2Base};
        if (onPiece(c, r, p))
            return {MouseTarget::Piece, id};
    }
    return {MouseTarget::Background, -1};
}

void Canvas::deliver(const MouseTarget& t, Phase phase, int button, int shift, QPointF p)
{
    GameHandlers& h = window_.handlers_;
    Game& g = window_.game();
    if (t.kind == MouseTarget::Background) {
        auto& handler = phase == Phase::Down ? h.formDown : phase == Phase::Move ? h.formMove : h.formUp;
        window_.run([&] { handler(g, button, shift, p.x(), p.y()); });
    } else if (t.kind == MouseTarget::Piece) {
        auto& handler = phase == Phase::Down ? h.imageDown : phase == Phase::Move ? h.imageMove : h.imageUp;
        window_.run([&] {
            // Twips from the piece's top-left corner, where the piece stands now.
            const ImageControl& c = g.form.Image1[t.index];
            handler(g, t.index, button, shift, (p.x() - c.left) * window_.tppX_, (p.y() - c.top) * window_.tppY_);
        });
    }
    // A panel takes no events: a press on it reaches nothing.
}

void Canvas::mousePressEvent(QMouseEvent* e)
{
    // A click on the board ends a highlight that a menu letter left on the
    // bar, and takes the keyboard back from it.
    if (window_.menuBar()->activeAction()) {
        window_.menuBar()->setActiveAction(nullptr);
        setFocus(Qt::MouseFocusReason);
    }
    const int button = buttonCode(e->button());
    if (!button)
        return;
    const int othersHeld = heldCodes(e->buttons()) & ~button;
    if (!othersHeld || capture_.kind == MouseTarget::Nobody) {
        // A first button: the target under the pointer takes the capture,
        // also beyond the window, until the last button is up.
        capture_ = targetAt(e->position());
        grabMouse();
    }
    const MouseTarget target = capture_;   // a failure in the handler ends the capture
    deliver(target, Phase::Down, button, shiftCode(e->modifiers()), e->position());
}

void Canvas::mouseMoveEvent(QMouseEvent* e)
{
    const int held = heldCodes(e->buttons());
    if (capture_.kind != MouseTarget::Nobody) {
        if (held) {
            const MouseTarget target = capture_;
            deliver(target, Phase::Move, held, shiftCode(e->modifiers()), e->position());
            return;
        }
        endCapture();   // the release was lost (the grab was taken away)
    }
    deliver(targetAt(e->position()), Phase::Move, held, shiftCode(e->modifiers()), e->position());
}

void Canvas::mouseReleaseEvent(QMouseEvent* e)
{
    const int button = buttonCode(e->button());
    if (!button)
        return;
    const MouseTarget t = capture_.kind != MouseTarget::Nobody ? capture_ : targetAt(e->position());
    if (!heldCodes(e->buttons()))
        endCapture();
    deliver(t, Phase::Up, button, shiftCode(e->modifiers()), e->position());
}

void Canvas::endCapture()
{
    capture_ = {};
    releaseMouse();
}

const QPixmap& Canvas::pixmapFor(const QImage& picture, QSize size)
{
    const auto key = std::make_pair(picture.cacheKey(), std::make_pair(size.width(), size.height()));
    auto used = pixmapsInUse_.find(key);
    if (used != pixmapsInUse_.end())
        return used->second;
    auto old = pixmaps_.find(key);
    QPixmap pm;
    if (old != pixmaps_.end())
        pm = old->second;
    else if (size == picture.size())
        pm = QPixmap::fromImage(picture);
    else
        pm = QPixmap::fromImage(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return pixmapsInUse_.emplace(key, pm).first->second;
}

void Canvas::paintEvent(QPaintEvent*)
{
    const Form& f = window_.game().form;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);

    pixmapsInUse_.clear();
    if (!f.backgroundPicture.isNull())
        painter.drawPixmap(QPoint(qRound(f.backgroundLeft), qRound(f.backgroundTop)),
                           pixmapFor(f.backgroundPicture, f.backgroundPicture.size()));

    for (int id : f.drawingOrder) {
        const ImageControl& c = f.image(id);
        if (!c.visible || c.picture.isNull())
            continue;
        const QRect r = pixelRect(c.left, c.top, c.width, c.height);
        if (c.stretch) {
            if (r.width() > 0 && r.height() > 0)
                painter.drawPixmap(r.topLeft(), pixmapFor(c.picture, r.size()));
        } else {
            painter.drawPixmap(r.topLeft(), pixmapFor(c.picture, c.picture.size()));
        }
    }
    pixmaps_.swap(pixmapsInUse_);   // pictures no longer shown are let go

    const ShapeControl& s = f.Shape1;
    if (s.visible) {
        QPen pen(QColor(220, 0, 0), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(s.left, s.top, s.width, s.height));
    }
}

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

    canvas_ = new Canvas(*this);
    setCentralWidget(canvas_);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    list_ = new QListWidget(canvas_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->hide();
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
        photos.push_back(path.empty() ? path : std::filesystem::absolute(path).lexically_normal().string());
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
    handedPhotos_ = std::move(photos);
    offerHandedPhotos();
}

void MainWindow::offerHandedPhotos()
{
    if (handedPhotos_.empty() || stopped_ || appexit::requested())
        return;
    // A drop while the game is busy does nothing; a photo handed over by
    // another start waits, since that start has ended and cannot try again.
    if (game_.state.busy == 1 || game_.state.pulseActive == 1) {
        QTimer::singleShot(100, this, [this] { offerHandedPhotos(); });
        return;
    }
    offerPhotos(std::exchange(handedPhotos_, {}));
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

void MainWindow::tellPlayer(const std::string& message)
{
    auto* box = new QMessageBox(QMessageBox::Information, "Puzzle", qt(message), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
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
            // saved; a save that fails leaves it open with its message.
            run([this] { handlers_.menu[3](game_); });
        } else if (box->clickedButton() == leave) {
            closeConfirmed_ = true;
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
}

void MainWindow::fatal(const std::string& message)
{
    stopped_ = true;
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
    // 42 px on top; the rest is the client area.
    const QSize client(qRound(f.outerWidth / tppX_) - kFrameLeft - kFrameRight,
                       qRound(f.outerHeight / tppY_) - kFrameTop - kFrameBottom);
    if (canvas_->size() != client || canvas_->minimumSize() != client)
        canvas_->setFixedSize(client.expandedTo(QSize(1, 1)));
    if (f.outerLeft != placedLeft_ || f.outerTop != placedTop_) {
        placedLeft_ = f.outerLeft;
        placedTop_ = f.outerTop;
        move(qRound(f.outerLeft / tppX_), qRound(f.outerTop / tppY_));
    }

    const ListBoxControl& l = f.List1;
    {
        // The program's own changes are never reported as the player's.
        const QSignalBlocker block(list_);
        const QRect geometry = pixelRect(l.left, l.top, l.width, l.height);
        if (list_->geometry() != geometry)
            list_->setGeometry(geometry);
        QFont font(qt(l.fontName));
        font.setPointSizeF(l.fontSize > 0 ? l.fontSize : 9);
        if (list_->font() != font)
            list_->setFont(font);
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

    canvas_->update();
}
