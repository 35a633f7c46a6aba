#pragma once
#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/photo_maker.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// The dialog that turns a photo into a puzzle: a preview of the photo with the
// cut drawn over it, the title, the piece count and the cut style. Accepting
// makes the puzzle into the data folder off the event loop; the dialog then
// closes with the new puzzle's key, or with the reason it was not made.
class PhotoDialog : public QDialog {
public:
    // Makes the puzzle and returns its key; throws std::runtime_error with an
    // Italian message. The real one is photomaker::make.
    using Maker = std::function<std::string(const std::filesystem::path&, const photomaker::Request&)>;
    // Reads the photo; throws std::runtime_error, whose what() tells the
    // player why in Italian. It should end early once `stop` turns true. The
    // real one is photomaker::readPhoto.
    using Reader = std::function<QImage(const std::filesystem::path&, const std::atomic<bool>* stop)>;

    // The photo is read off the event loop too: a camera's photo takes a
    // moment. Until it is read the choices wait. Cancelled meanwhile, the
    // dialog goes at once: the read is told to stop and left to end on its
    // own, touching nothing of the dialog.
    PhotoDialog(QWidget* parent, const std::filesystem::path& photoPath, const std::filesystem::path& data,
                uint64_t seed, Maker maker = photomaker::make, Reader reader = photomaker::readPhoto);
    ~PhotoDialog() override;

    // Whether the photo has been read.
    bool ready() const { return !photo_.isNull(); }

    // After the dialog closed: the new puzzle's key, or why it was not made.
    const std::string& madeKey() const { return madeKey_; }
    const std::string& failure() const { return failure_; }

    // Whether the making runs now, and whether the dialog says so.
    bool working() const { return working_; }
    bool showsWorking() const;

    // The widgets, for the tests.
    QLineEdit* titleEdit() const { return title_; }
    QLabel* titleProblemLabel() const { return titleProblem_; }
    QComboBox* piecesBox() const { return pieces_; }
    QComboBox* styleBox() const { return style_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* previewLabel() const { return preview_; }
    // Which cut styles the photo is too narrow or too small for, in words; hidden when none.
    QLabel* styleNoteLabel() const { return styleNote_; }
    // That the photo's pixels keep the counts down, in words; hidden when they do not.
    QLabel* countNoteLabel() const { return countNote_; }
    // The cut the preview shows now.
    const photomaker::Plan& shownPlan() const { return plan_; }

    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent*) override;

private:
    std::string styleKey() const;
    void fillPieceCounts();
    void updatePreview();
    void updateTitleProblem();
    void finishReading();
    void finishMaking();

    std::filesystem::path photoPath_, data_;
    QImage photo_, small_;
    uint64_t seed_;
    Maker maker_;
    std::vector<photomaker::Style> styles_;
    photomaker::Plan plan_;

    QLabel* preview_;
    QLineEdit* title_;
    QLabel* titleProblem_;
    QComboBox* pieces_;
    QLabel* styleCaption_;
    QComboBox* style_;
    QLabel* styleNote_;
    QLabel* countNote_;
    QLabel* workingLabel_;
    QProgressBar* workingBar_;
    QDialogButtonBox* buttons_;
    QPushButton* create_;
    QPushButton* cancel_;
    QTimer* workingDelay_;

    struct Read {
        QImage photo;
        std::string failure;
    };
    QFutureWatcher<Read> reading_;
    std::shared_ptr<std::atomic<bool>> stopReading_ = std::make_shared<std::atomic<bool>>(false);
    struct Outcome {
        std::string key, failure;
    };
    QFutureWatcher<Outcome> watcher_;
    bool working_ = false;
    bool acceptWhenRead_ = false;
    std::string madeKey_, failure_;
};

// The title a photo's file name suggests: its name without the extension,
// read as UTF-8 or else Windows-1252, kept to what the game's files can hold
// (usableTitle), so that Return takes it at once; "La mia foto" when nothing
// of the name is left.
std::string titleFromFileName(const std::filesystem::path& photoPath);
