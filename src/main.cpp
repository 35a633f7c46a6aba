#include <QApplication>

#include "common/errors.h"
#include "game/game.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_platform.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("puzzle");
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(PUZZLE_APP_ID);

    QtPlatform platform;
    Game game(platform);
    MainWindow window(game);
    // `puzzle FOTO.jpg`: the photo is offered as if dropped on the window
    // (QApplication has taken its own arguments out of argv).
    window.offerPhotosAtStart(photoArguments(argc, argv));
    window.show();   // the first show runs the start-up load

    // The game may have ended before the event loop started.
    if (appexit::requested())
        return appexit::status();
    const int status = app.exec();
    return appexit::requested() ? appexit::status() : status;
}
