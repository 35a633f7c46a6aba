#include "ui/qt/main_window.h"

#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "catalogue/photo.h"
#include "handlers.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/photo_chooser.h"
#include "ui/qt/photo_dialog.h"
#include "ui/qt/photo_paths.h"

// Photos offered to the game: dropped on the window, named at the start,
// handed over by another start or chosen in the desktop's file chooser;
// one at a time to the photo dialog, while nothing stands in its way.

namespace {

// How often a handed-over photo looks whether its way is clear.
constexpr int kHandedRetryMs = 100;

} // namespace

void MainWindow::setUpPhotoIntake()
{
    setAcceptDrops(true);   // a photo dropped anywhere on the window
    handedRetry_ = new QTimer(this);
    handedRetry_->setSingleShot(true);
    handedRetry_->setInterval(kHandedRetryMs);
    connect(handedRetry_, &QTimer::timeout, this, &MainWindow::offerHandedPhotos);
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
    // Each start's photos in turn: a second start never pushes the first
    // one's out of the queue.
    handedPhotos_.push_back(std::move(photos));
    offerHandedPhotos();
}

// Whether a photo offered now would be lost or get in the way: the game is
// busy, or the photo dialog, a message or the close question is open.
bool MainWindow::somethingInTheWayOfAPhoto() const
{
    if (game_.state.busy == 1 || game_.state.pulseActive == 1 || photoDialog_ || closeQuestion_)
        return true;
    return std::any_of(messages_.begin(), messages_.end(), [](const QPointer<QMessageBox>& m) { return !m.isNull(); });
}

void MainWindow::offerHandedPhotos()
{
    if (handedPhotos_.empty() || stopped_ || appexit::requested())
        return;
    // A drop while the game is busy does nothing; a photo handed over by
    // another start waits, since that start has ended and cannot try again.
    if (somethingInTheWayOfAPhoto()) {
        handedRetry_->start();
        return;
    }
    std::vector<std::string> next = std::move(handedPhotos_.front());
    handedPhotos_.pop_front();
    offerPhotos(next);
    // The rest wait for the dialog or the message this one opened.
    if (!handedPhotos_.empty())
        handedRetry_->start();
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

void MainWindow::openPhotoChooserWhenAsked()
{
    if (!std::exchange(game_.form.photoChooserAsked, false) || photoDialog_)
        return;
    if (!photoChooser_)
        photoChooser_ = new PhotoChooser(this);
    photoChooser_->open([this](const std::string& path) { offerChosenPhoto(path); });
}

void MainWindow::offerChosenPhoto(const std::string& path)
{
    if (stopped_ || appexit::requested())
        return;
    // The portal's chooser leaves the game playing: a replay or a snap pulse
    // may have begun meanwhile, and the photo waits its turn as a handed-over one does.
    handedPhotos_.push_back({path});
    offerHandedPhotos();
}
