// attesa: a small window saying that the puzzle is being prepared. The game
// starts it at every load and never waits for it; it must not take the focus
// from the game, and it closes by itself.
//
// It lies over the middle of the board, and the game is ready to play a
// moment after it appears: so it lets every mouse event through to the window
// below, and it goes away after a short moment the player never waits for.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// How long the window stays once shown. The game has finished a load well
// within it; the window only tells the player that something happened.
constexpr int kShownMs = 450;
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    // Transparent for input: presses, moves and releases reach the game's
    // pieces under it (on X11 its input shape is empty).
    QWidget window(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint
                                | Qt::WindowTransparentForInput);
    // Shown without activation: on a desktop the window manager leaves the
    // focus with the game, and on a bare X server Qt sets no input focus.
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setWindowTitle(QStringLiteral("Attendere"));
    // A frame of its own: without a window manager there is no border, and the
    // game behind it is white too.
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
    // Centred on the screen: without a window manager nobody else places it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->geometry().center() - window.rect().center());

    window.show();
    QTimer::singleShot(kShownMs, &app, &QApplication::quit);
    return app.exec();
}
