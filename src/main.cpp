#include <QApplication>
#include <QMessageBox>

#include "common/errors.h"
#include "game/game.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/ended_from_outside.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_words.h"
#include "ui/qt/single_game.h"

namespace {

// How long a start waits for the player's running game to take its photo.
constexpr int kHandOverPatienceMs = 30000;

} // namespace

int main(int argc, char** argv)
{
    // First, so that the window's pictures are decoded while Qt starts.
    QtPlatform platform;
    QApplication app(argc, argv);
    QApplication::setApplicationName("puzzle");
    speakItalian(app);
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(PUZZLE_APP_ID);

    // `puzzle FOTO.jpg`: the photo is offered as if dropped on the window
    // (QApplication has taken its own arguments out of argv).
    SingleGame::Request request;
    request.photos = photoArguments(argc, argv);
    // What lets the running game come to the front on Wayland, when the
    // desktop gave this start one.
    request.activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");

    // One game per player, settled before the game fills or reads its
    // folder: a start that hands over never touches it.
    const DataPlace place = platform.dataPlace();
    SingleGame single(place.appDir, place.installed ? QStringLiteral(PUZZLE_APP_ID) : QString());
    switch (single.start(request, kHandOverPatienceMs)) {
    case SingleGame::Start::HandedOver:
        return 0;
    case SingleGame::Start::NoAnswer:
        QMessageBox::critical(nullptr, QStringLiteral("puzzle - errore"),
                              QStringLiteral("Il puzzle è già aperto, ma non risponde. Chiudilo e riprova."));
        return 1;
    case SingleGame::Start::First:
        break;
    }

    Game game(platform);
    MainWindow window(game);
    window.offerPhotosAtStart(std::move(request.photos));
    single.onRequest([&window](const SingleGame::Request& r) {
        // Qt's Wayland plugin asks the compositor with it at the next activation.
        if (!r.activationToken.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", r.activationToken.toUtf8());
        window.handOver(r.photos);
    });
    // A signal, or the display gone, ends the game: the player's progress
    // on the puzzle is kept first.
    EndedFromOutside outside([&window] { window.keepProgressNow(); }, [&window] { window.leaveLastWords(); });
    window.show();   // the first show runs the start-up load

    // The game may have ended before the event loop started.
    if (appexit::requested())
        return appexit::status();
    const int status = app.exec();
    return appexit::requested() ? appexit::status() : status;
}
