#include "ui/qt/main_window.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>

#include "ui/qt/window_memory.h"

// The window's size and place: the first start opens at the design size where
// the screen holds it, later ones as the player left it; the game places it
// where the Form says until the window manager or the player has placed it.

namespace {

// How long the window's size holds still before it is written down.
constexpr int kRememberAfterMs = 500;

} // namespace

void MainWindow::placeAtStart()
{
    // The first start opens at the design size where the screen holds it;
    // later ones as the player left it. A new size or state is written down
    // once it holds still for a moment (so neither a drag of the border nor
    // closing the window writes anything more).
    rememberSoon_ = new QTimer(this);
    rememberSoon_->setSingleShot(true);
    rememberSoon_->setInterval(kRememberAfterMs);
    connect(rememberSoon_, &QTimer::timeout, this, &MainWindow::rememberWindow);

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
}

// The Form places the window where the game wants it (a load centres it):
// followed where the game may still place it.
void MainWindow::followFormPlace()
{
    const Form& f = game_.form;
    if (f.outerLeft != placedLeft_ || f.outerTop != placedTop_) {
        placedLeft_ = f.outerLeft;
        placedTop_ = f.outerTop;
        const QPoint at = placeFor(QPoint(qRound(f.outerLeft / tppX_), qRound(f.outerTop / tppY_)));
        if (mayPlaceWindow() && at != askedPos_) {
            askedPos_ = at;
            move(askedPos_);
        }
    }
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
