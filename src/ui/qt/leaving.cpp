#include "ui/qt/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>

#include "game/progress.h"
#include "handlers.h"
#include "ui/qt/app_exit.h"

// Leaving the game: the question when the window is closed with pieces
// moved, the end of the desktop session, an end from outside, and the
// player's progress recorded a moment after pieces move, with the last
// words kept ready for a program ended behind the game's back.

namespace {

// How long after pieces move their progress is recorded: moves go on being
// recorded while the player plays, at most once in this time, and a crash
// or a power cut loses no more than this.
constexpr int kProgressAfterMs = 1000;

} // namespace

void MainWindow::setUpLeaving()
{
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { saveForSessionEnd(); });
#endif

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
}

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
