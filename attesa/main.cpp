// attesa: a small window saying that the puzzle is being prepared. The game
// starts it at every load and never waits for it; it must not take the focus
// from the game, and it closes by itself.
//
// It lies over the board, and the game is ready to play a moment after it
// appears: so it lets every mouse event through to the window below, and it
// goes away after a short moment the player never waits for. A title bar
// would catch the clicks and a task-bar button would flash for nothing, so
// it is a notice without decoration of its own, on a bare X server, under an
// X11 window manager and on Wayland alike.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <xcb/xcb.h>

#include "ui/qt/qt_messages.h"

namespace {

// How long the window stays once shown. The game has finished a load well
// within it; the window only tells the player that something happened.
constexpr int kShownMs = 450;

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// Task bars and pagers leave the notice out. Qt writes the window's other
// states when it maps it and keeps these.
void skipTaskBar(QWidget& window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, xcb_window_t(window.winId()), atom(c, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(c);
}

} // namespace

int main(int argc, char** argv)
{
    // The notice is for the player's eye only: where the cores are few, the
    // game's own load and first frame, which start at the same moment, come
    // first.
    setpriority(PRIO_PROCESS, 0, 10);
    quietRuntimeFolderWarning();
    QApplication app(argc, argv);

    // A small tool window without a frame, which never accepts the focus,
    // above the game. Transparent for input: presses, moves and releases
    // reach the game's pieces under it.
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                                | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput);
    // Shown without activation: the window manager leaves the focus with the
    // game, and on a bare X server Qt sets no input focus.
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setWindowTitle(QStringLiteral("Attendere"));
    // A frame of its own: the game behind it is white too.
    window.setObjectName(QStringLiteral("attesa"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.setStyleSheet(QStringLiteral("#attesa { background: #ffffff; border: 2px solid #1e46d2; }"));

    auto* title = new QLabel(QStringLiteral("Preparazione del puzzle in corso…"));
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    title->setFont(big);
    title->setStyleSheet(QStringLiteral("color: #1e46d2;"));
    auto* note = new QLabel(QStringLiteral("Attendere un momento, i pezzi stanno per essere distribuiti."));
    for (QLabel* label : {title, note})
        label->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(28, 22, 28, 22);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(note);
    window.adjustSize();
    window.setFixedSize(window.size());

    if (!onWayland()) {
        // Centred on the screen, where the game's board lies: without a
        // window manager nobody else places it, and a window manager keeps
        // the place a notice asks for.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window.move(screen->geometry().center() - window.rect().center());
        window.winId();
        skipTaskBar(window);
    }

    window.show();
    if (onWayland()) {
        // Qt's Wayland plugin does not turn WindowTransparentForInput into an
        // empty input region. The compositor clips the input region to the
        // surface, so a region wholly outside it is an empty one. Set on the
        // native window, not the widget, so the painting is not clipped.
        // Where it stands is the compositor's choice.
        if (QWindow* native = window.windowHandle())
            native->setMask(QRegion(-2, -2, 1, 1));
    }
    QTimer::singleShot(kShownMs, &app, &QApplication::quit);
    return app.exec();
}
