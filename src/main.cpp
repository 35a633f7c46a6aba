#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "common/errors.h"
#include "game/game.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/ended_from_outside.h"
#include "ui/qt/display_check.h"
#include "ui/qt/main_window.h"
#include "ui/qt/photo_paths.h"
#include "ui/qt/qt_messages.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_words.h"
#include "ui/qt/single_game.h"
#include "ui/qt/window_watch.h"

namespace {

// How long a start waits for the player's running game to take its photo,
// and the running game for its own event loop to take a request: a game
// that does not answer in this time is stopped or hung, and the player hears
// so at once instead of staring at nothing.
constexpr int kHandOverPatienceMs = 2000;
// How long a start tries to reach the display it was given: a busy
// machine's X server may be slow to take a new client.
constexpr auto kDisplayPatience = std::chrono::milliseconds(3000);

const DisplayEnvironment* gOpeningOn = nullptr;   // while QApplication opens the display
QtMessageHandler gMessages = nullptr;

// Qt's fatal error while it opens the display (no platform plugin could
// start) aborts with an English explanation: the game's own line instead,
// and status 1.
void whileOpening(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg)
        return gMessages(type, context, text);
    std::fprintf(stderr, "%s\n", windowCannotOpen(*gOpeningOn).c_str());
    std::_Exit(1);
}

// Says why this start ends, where a terminal shows it and in a message box.
int endWith(const QString& message)
{
    std::fprintf(stderr, "puzzle: %s\n", message.toLocal8Bit().constData());
    QMessageBox::critical(nullptr, QStringLiteral("puzzle - errore"), message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // First, so that the window's pictures are decoded while Qt starts.
    QtPlatform platform;
    quietRuntimeFolderWarning();

    // No display to open the window on, or none that answers: said in
    // Italian, status 1 (Qt would abort).
    const DisplayEnvironment display = DisplayEnvironment::current(argc, argv);
    if (const std::string problem = displayProblem(display, kDisplayPatience); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    gOpeningOn = &display;
    gMessages = qInstallMessageHandler(whileOpening);
    QApplication app(argc, argv);
    qInstallMessageHandler(gMessages);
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
    SingleGame single(place.appDir, platform.stateFolder(), platform.runtimeFolder(),
                      place.installed ? QStringLiteral(PUZZLE_APP_ID) : QString());
    switch (single.start(request, kHandOverPatienceMs)) {
    case SingleGame::Start::HandedOver:
        return 0;
    case SingleGame::Start::NoAnswer:
        return endWith(QStringLiteral("Il puzzle è già aperto, ma non risponde. Chiudilo e riprova."));
    case SingleGame::Start::Refused:
        return endWith(QStringLiteral("Il puzzle è già aperto, ma non ha accettato questo avvio. Chiudilo e riprova."));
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
    // A signal, or the compositor gone, ends the game: the player's progress
    // on the puzzle is kept first.
    EndedFromOutside outside([&window] { window.keepProgressNow(); }, [&window] { window.leaveLastWords(); });
    window.show();   // the first show runs the start-up load
    // Queued after the load: until it is done, starts wait for it.
    QTimer::singleShot(0, &single, [&single] { single.answerPromptly(); });

    // The window destroyed by another program ends the game as the end of
    // the desktop session would; so does the display going away.
    WindowWatch watch(
        window,
        [&window] {
            window.saveForSessionEnd();
            appexit::request(0);
        },
        [&platform, &window] {
            std::fprintf(stderr, "puzzle: il collegamento con lo schermo si è interrotto.\n");
            platform.displayGone();
            window.saveForSessionEnd();
        });

    // The game may have ended before the event loop started.
    if (appexit::requested())
        return appexit::status();
    const int status = app.exec();
    return appexit::requested() ? appexit::status() : status;
}
