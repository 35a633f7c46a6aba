#pragma once
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "ui/qt/canvas.h"
#include "ui/qt/game_handlers.h"
#include "ui/qt/window_memory.h"

class QAction;
class QListWidget;
class QMessageBox;
class QTimer;
class PhotoChooser;
class PhotoDialog;

// The one window of the game. After every handler it brings Qt in line with
// the Form; it decides nothing about the game.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(Game& game, GameHandlers handlers = GameHandlers::real(),
                        std::function<void(int)> exitProgram = {});

    Game& game() { return game_; }
    Canvas* canvas() const { return canvas_; }
    QListWidget* list() const { return list_; }
    QTimer* timer1() const { return timer1_; }
    QTimer* timer2() const { return timer2_; }
    QAction* menuAction(int k) const { return actions_[k]; }
    double twipsPerPixelX() const { return tppX_; }
    double twipsPerPixelY() const { return tppY_; }

    // Runs one handler: a failure that ends the program is reported once
    // and ends it; otherwise Qt is brought in line with the Form.
    void run(const std::function<void()>& handler);
    // Brings the widgets, the captions, the scale and the timers in line with the Form.
    void sync();
    // Puts the list where the board's scale puts it, its font scaled alike.
    void placeList();
    // Keeps the window's size and whether it is maximised for the next
    // start, when they are not what is kept already.
    void rememberWindow();

    // Files offered to the game (dropped on the window, or named when it was
    // started): one photo opens the photo dialog, anything else is refused
    // with a word to the player, and while the game is busy nothing happens.
    void offerPhotos(const std::vector<std::string>& paths);
    // Files named on the command line, offered once the first load is done.
    void offerPhotosAtStart(std::vector<std::string> paths) { startPhotos_ = std::move(paths); }
    // Another start of the game by the player, handed over to this one: the
    // window comes to the front, and its photos are offered as soon as the
    // game is free to take them (after the first load, a load, a replay or
    // a snap pulse).
    void handOver(std::vector<std::string> photos);
    // The photo dialog while it is open.
    PhotoDialog* photoDialog() const;
    // The desktop's file chooser, once the player has asked for it.
    PhotoChooser* photoChooser() const { return photoChooser_; }

    // The question asked when the window is closed with pieces moved since
    // the last load or save, while it is open.
    QMessageBox* closeQuestion() const;
    // The desktop session is ending: moved pieces are saved without asking.
    void saveForSessionEnd();
    // The game is being ended from outside (a signal): the player's
    // progress on the puzzle is on disk when this returns.
    void keepProgressNow();
    // The program is being ended behind the game's back (the display gone),
    // on any thread: the record of the moves not yet recorded, made after
    // the last event, is on disk when this returns. Reads nothing of the game.
    void leaveLastWords();

protected:
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;
    // The window's size and place: remembered, and never fought over.
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void moveEvent(QMoveEvent*) override;

private:
    // Running handlers and bringing Qt in line with the Form (main_window.cpp).
    void fatal(const std::string& message);
    void highlightNextWithMnemonic(const QKeySequence& key);
    void tellPlayer(const std::string& message);
    void tellPlayerWhatTheGameSays();

    Game& game_;
    GameHandlers handlers_;
    std::function<void(int)> exitProgram_;
    double tppX_, tppY_;
    Canvas* canvas_ = nullptr;
    QListWidget* list_ = nullptr;
    QTimer* timer1_;
    QTimer* timer2_;
    std::array<QAction*, 6> actions_{};
    std::vector<std::string> listItems_;
    qint64 previewShown_ = 0;         // the preview picture of the last load (its cache key)
    bool activationDue_ = true;
    bool listRowChangedSincePress_ = false;   // the press on the list moved its selection
    bool stopped_ = false;
    std::vector<QPointer<QMessageBox>> messages_;   // what the game told the player, while open

    // The window's size and place (window_geometry.cpp).
    void placeAtStart();
    void followFormPlace();
    void restoreWindow();
    bool mayPlaceWindow() const;
    QPoint placeFor(QPoint formPlace) const;

    QTimer* rememberSoon_ = nullptr;
    std::optional<WindowMemory> remembered_;   // what the window memory holds
    double placedLeft_, placedTop_;   // the Form's outer position last followed
    QSize designSize_;                // the window at the design size: client area and menu bar
    QPoint askedPos_;                 // where the window was last asked to stand
    bool placedByOthers_ = false;     // the window manager or the player moved it

    // Photos offered to the game (photo_intake.cpp).
    void setUpPhotoIntake();
    void openPhotoDialog(const std::string& path);
    void openPhotoChooserWhenAsked();
    void offerChosenPhoto(const std::string& path);
    void offerHandedPhotos();
    bool somethingInTheWayOfAPhoto() const;

    QTimer* handedRetry_ = nullptr;    // handed-over photos wait for what stands in their way
    PhotoChooser* photoChooser_ = nullptr;
    std::vector<std::string> startPhotos_;
    std::deque<std::vector<std::string>> handedPhotos_;   // handed over, offered one start at a time
    QPointer<PhotoDialog> photoDialog_;

    // Leaving the game, and the progress recorded meanwhile (leaving.cpp).
    void setUpLeaving();
    void askToSaveBeforeClosing();
    void followProgress();
    void setLastWords(std::optional<std::pair<std::filesystem::path, std::string>> words);

    QTimer* progressSoon_ = nullptr;   // a moment after pieces move, their progress is recorded
    QPointer<QMessageBox> closeQuestion_;
    bool closeConfirmed_ = false;   // the player chose to leave without saving
    bool saveWhenFree_ = false;     // "Salva ed esci" chosen while the replay ran
    // The record a program ended behind the game's back leaves: the one due
    // after the last event, kept ready, since then nothing of the game may be read.
    std::mutex lastWordsMutex_;
    std::optional<std::pair<std::filesystem::path, std::string>> lastWords_;
};
