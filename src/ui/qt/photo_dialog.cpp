#include "ui/qt/photo_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>

#include "ui/qt/qt_text.h"

namespace fs = std::filesystem;

namespace {

const QSize kPreviewBox(480, 360);
// Making a puzzle is usually quicker than this; beyond it the dialog says
// that it is working.
constexpr int kWorkingAfterMs = 250;

} // namespace

std::string titleFromFileName(const fs::path& photoPath)
{
    const std::string name = photomaker::readableFileName(photoPath);
    const std::string title = photomaker::usableTitle(QFileInfo(qt(name)).completeBaseName().toStdString());
    return title.empty() ? "La mia foto" : title;
}

PhotoDialog::PhotoDialog(QWidget* parent, const fs::path& photoPath, const fs::path& data, uint64_t seed,
                         Maker maker, Reader reader)
    : QDialog(parent),
      photoPath_(photoPath),
      data_(data),
      seed_(seed),
      maker_(std::move(maker)),
      styles_(photomaker::styles())
{
    setWindowTitle("Gioca con la tua foto");
    setModal(true);

    preview_ = new QLabel("Sto leggendo la foto...", this);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setMinimumSize(kPreviewBox);

    title_ = new QLineEdit(this);
    title_->setMaxLength(80);
    title_->setText(qt(titleFromFileName(photoPath)));
    titleProblem_ = new QLabel(this);
    titleProblem_->setWordWrap(true);
    titleProblem_->setStyleSheet("color: #b00000");
    titleProblem_->hide();

    pieces_ = new QComboBox(this);
    style_ = new QComboBox(this);
    for (const auto& s : styles_) {
        style_->addItem(qt(s.caption), qt(s.key));
        style_->setItemData(style_->count() - 1, qt(s.about), Qt::ToolTipRole);
    }
    styleCaption_ = new QLabel("Taglio", this);
    styleNote_ = new QLabel(this);
    styleNote_->setWordWrap(true);
    styleNote_->hide();
    countNote_ = new QLabel(this);
    countNote_->setWordWrap(true);
    countNote_->hide();

    auto* form = new QFormLayout;
    form->addRow("Titolo", title_);
    form->addRow("", titleProblem_);
    // The style first: the counts on offer depend on it.
    form->addRow(styleCaption_, style_);
    form->addRow("", styleNote_);
    form->addRow("Pezzi", pieces_);
    form->addRow("", countNote_);
    // One style is no choice.
    const bool severalStyles = styles_.size() > 1;
    styleCaption_->setVisible(severalStyles);
    style_->setVisible(severalStyles);

    workingLabel_ = new QLabel("Sto leggendo la foto...", this);
    workingBar_ = new QProgressBar(this);
    workingBar_->setRange(0, 0);   // moving to and fro: how long it takes is not known
    workingBar_->setTextVisible(false);
    workingLabel_->hide();
    workingBar_->hide();

    buttons_ = new QDialogButtonBox(this);
    create_ = buttons_->addButton("Crea e gioca", QDialogButtonBox::AcceptRole);
    cancel_ = buttons_->addButton("Annulla", QDialogButtonBox::RejectRole);
    create_->setDefault(true);
    create_->setAutoDefault(true);
    cancel_->setAutoDefault(false);
    setTabOrder(title_, style_);
    setTabOrder(style_, pieces_);
    setTabOrder(pieces_, create_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &PhotoDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &PhotoDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(preview_);
    layout->addLayout(form);
    layout->addWidget(workingLabel_);
    layout->addWidget(workingBar_);
    layout->addWidget(buttons_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    workingDelay_ = new QTimer(this);
    workingDelay_->setSingleShot(true);
    workingDelay_->setInterval(kWorkingAfterMs);
    connect(workingDelay_, &QTimer::timeout, this, [this] {
        workingLabel_->show();
        workingBar_->show();
    });
    connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, &PhotoDialog::finishMaking);
    connect(&reading_, &QFutureWatcher<Read>::finished, this, &PhotoDialog::finishReading);

    connect(pieces_, &QComboBox::currentIndexChanged, this, [this] { updatePreview(); });
    connect(style_, &QComboBox::currentIndexChanged, this, [this] { fillPieceCounts(); });
    connect(title_, &QLineEdit::textChanged, this, [this] { updateTitleProblem(); });
    updateTitleProblem();
    title_->setFocus();
    title_->selectAll();

    pieces_->setEnabled(false);
    style_->setEnabled(false);
    workingDelay_->start();
    // The read owns all it touches: the reader, the path and the stop flag.
    reading_.setFuture(QtConcurrent::run([reader = std::move(reader), photoPath, stop = stopReading_] {
        Read read;
        std::string why = photomaker::damagedPhoto();
        try {
            read.photo = reader(photoPath, stop.get());
        } catch (const std::exception& e) {
            why = photomaker::messageOf(e);
        }
        if (read.photo.isNull())
            read.failure =
                "Non riesco a leggere la foto \"" + photomaker::readableFileName(photoPath) + "\": " + why + ".";
        return read;
    }));
}

PhotoDialog::~PhotoDialog()
{
    // A read still running is told to stop and left to end on its own; the
    // making, once begun, runs to its end (a puzzle is never left half
    // written), and the dialog waits for it.
    stopReading_->store(true);
    watcher_.waitForFinished();
}

void PhotoDialog::finishReading()
{
    if (!isVisible())
        return;   // cancelled while the photo was read
    const Read read = reading_.result();
    workingDelay_->stop();
    workingLabel_->hide();
    workingBar_->hide();
    if (!read.failure.empty()) {
        failure_ = read.failure;
        QDialog::done(QDialog::Rejected);
        return;
    }
    // Only the cut styles the photo allows are offered; a photo too narrow or
    // too small for all of them makes no puzzle.
    std::string narrowFor, smallFor;
    {
        const QSignalBlocker block(style_);
        for (int k = style_->count() - 1; k >= 0; --k) {
            const std::string key = style_->itemData(k).toString().toStdString();
            if (!photomaker::pieceCounts(read.photo.size(), key).empty())
                continue;
            std::string& list = photomaker::tooSmallFor(read.photo.size(), key) ? smallFor : narrowFor;
            list = style_->itemText(k).toStdString() + (list.empty() ? "" : ", ") + list;
            style_->removeItem(k);
        }
    }
    if (style_->count() == 0) {
        failure_ = "Non si può fare un puzzle dalla foto \"" + photomaker::readableFileName(photoPath_) + "\": " +
                   photomaker::shapeProblem(read.photo.size(), styles_.front().key) + ".";
        QDialog::done(QDialog::Rejected);
        return;
    }
    auto tooMuch = [](const char* what, const std::string& styles) {
        if (styles.empty())
            return std::string();
        const bool several = styles.find(',') != std::string::npos;
        return std::string("La foto è troppo ") + what + " per " + (several ? "i tagli " : "il taglio ") + styles + ".";
    };
    const std::string note = tooMuch("stretta", narrowFor) + (narrowFor.empty() || smallFor.empty() ? "" : " ") +
                             tooMuch("piccola", smallFor);
    if (!note.empty()) {
        styleNote_->setText(qt(note));
        styleNote_->show();
    }
    photo_ = read.photo;
    // The preview is drawn from a small copy: redrawing it as the choices
    // change stays quick whatever the photo's size. It shows the photo as
    // the puzzle will: see-through parts on white.
    small_ = photomaker::asPuzzleShowsIt(photo_.scaled(kPreviewBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pieces_->setEnabled(true);
    style_->setEnabled(true);
    fillPieceCounts();
    updateTitleProblem();
    if (acceptWhenRead_)
        accept();
}

std::string PhotoDialog::styleKey() const
{
    return style_->currentData().toString().toStdString();
}

bool PhotoDialog::showsWorking() const
{
    return workingBar_->isVisible();
}

void PhotoDialog::fillPieceCounts()
{
    if (!ready())
        return;
    // A new style keeps the count nearest to the one chosen before.
    const int before = pieces_->count() ? pieces_->currentData().toInt() : 0;
    const std::vector<int> counts = photomaker::pieceCounts(photo_.size(), styleKey());
    const int wanted = before ? before : photomaker::defaultPieceCount(counts);
    int chosen = 0;
    {
        const QSignalBlocker block(pieces_);
        pieces_->clear();
        for (size_t i = 0; i < counts.size(); ++i) {
            pieces_->addItem(QString::number(counts[i]), counts[i]);
            if (std::abs(counts[i] - wanted) < std::abs(counts[size_t(chosen)] - wanted))
                chosen = int(i);
        }
        pieces_->setCurrentIndex(chosen);
    }
    const std::string note = photomaker::smallPhotoNote(photo_.size(), styleKey());
    countNote_->setText(qt(note));
    countNote_->setVisible(!note.empty());
    updatePreview();
}

void PhotoDialog::updatePreview()
{
    const int pieces = pieces_->currentData().toInt();
    if (pieces <= 0)
        return;
    plan_ = photomaker::plan(photo_.size(), styleKey(), pieces, seed_);
    // A fresh picture every time: the label ignores a pixmap it takes for the one it shows.
    QImage drawn = small_.convertToFormat(QImage::Format_RGB32).copy();
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform toPreview = QTransform::fromScale(double(small_.width()) / plan_.picture.width(),
                                                       double(small_.height()) / plan_.picture.height());
    QPainterPath cut;
    for (const auto& outline : plan_.outlines) {
        cut.addPolygon(QPolygonF(QList<QPointF>(outline.begin(), outline.end())));
        cut.closeSubpath();
    }
    // Dark under light: the cut shows on bright and on dark photos alike.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 150), 0));
    painter.setTransform(toPreview * QTransform::fromTranslate(0.6, 0.6));   // a shadow, in preview pixels
    painter.drawPath(cut);
    painter.setPen(QPen(QColor(255, 255, 255, 220), 0));
    painter.setTransform(toPreview);
    painter.drawPath(cut);
    painter.end();
    preview_->setPixmap(QPixmap::fromImage(drawn));
}

void PhotoDialog::updateTitleProblem()
{
    const std::string problem = photomaker::titleProblem(title_->text().toStdString());
    titleProblem_->setText(qt(problem));
    titleProblem_->setVisible(!problem.empty());
    create_->setEnabled(problem.empty() && !working_);
}

void PhotoDialog::accept()
{
    if (working_ || !photomaker::titleProblem(title_->text().toStdString()).empty())
        return;
    if (!ready()) {
        // Return before the photo was read: accepted as soon as it is.
        acceptWhenRead_ = true;
        return;
    }
    photomaker::Request request;
    request.photo = photo_;
    request.style = styleKey();
    request.pieces = pieces_->currentData().toInt();
    request.seed = seed_;
    request.title = title_->text().trimmed().toStdString();

    working_ = true;
    title_->setEnabled(false);
    pieces_->setEnabled(false);
    style_->setEnabled(false);
    create_->setEnabled(false);
    cancel_->setEnabled(false);
    workingLabel_->setText("Sto preparando il puzzle...");
    workingDelay_->start();
    watcher_.setFuture(QtConcurrent::run([maker = maker_, data = data_, request] {
        Outcome outcome;
        try {
            outcome.key = maker(data, request);
        } catch (const std::exception& e) {
            outcome.failure = e.what();
        }
        return outcome;
    }));
}

void PhotoDialog::finishMaking()
{
    const Outcome outcome = watcher_.result();
    working_ = false;
    workingDelay_->stop();
    workingLabel_->hide();
    workingBar_->hide();
    madeKey_ = outcome.key;
    failure_ = outcome.failure;
    QDialog::done(madeKey_.empty() ? QDialog::Rejected : QDialog::Accepted);
}

void PhotoDialog::reject()
{
    // Once the making has begun it runs to its end: half a puzzle is never left.
    if (working_)
        return;
    stopReading_->store(true);
    QDialog::reject();
}

void PhotoDialog::closeEvent(QCloseEvent* e)
{
    if (working_)
        e->ignore();
    else
        QDialog::closeEvent(e);
}
