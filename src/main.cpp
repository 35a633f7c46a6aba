#include <QApplication>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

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
    // `puzzle FOTO.jpg`: the photo is offered as if dropped on the window.
    // The arguments as given, in bytes (QApplication has taken its own out):
    // a name that is not UTF-8 would not survive a QString.
    std::vector<std::string> photos;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string path = arg.rfind("file:", 0) == 0 ? localFilePath(QUrl::fromEncoded(argv[i])) : arg;
        photos.push_back(path.empty() ? path : std::filesystem::absolute(path).lexically_normal().string());
    }
    window.offerPhotosAtStart(std::move(photos));
    window.show();   // the first show runs the start-up load

    // The game may have ended before the event loop started.
    if (appexit::requested())
        return appexit::status();
    const int status = app.exec();
    return appexit::requested() ? appexit::status() : status;
}
