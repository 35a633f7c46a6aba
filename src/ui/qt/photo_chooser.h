#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <string>

class QDBusServiceWatcher;
class QFileDialog;
class QWidget;

// The player's pictures folder (XDG_PICTURES_DIR, as the desktop's
// user-dirs.dirs names it); the home folder when there is none.
QString picturesFolder();

// The filters of Qt's file dialog: the photo types the game opens, by their
// files' suffixes in either case (a camera writes IMG_0001.JPG), then every
// file (the game knows a photo by its content, whatever its name).
QStringList photoNameFilters();

// The desktop's file chooser, for a photo of the player's own: opened on the
// pictures folder and filtered to the photo types the game opens. Through the
// desktop's portal (xdg-desktop-portal's FileChooser) where the session has
// one, so the player meets the desktop's own chooser on any desktop; where
// there is none, Qt's file dialog (GTK's own where Qt's platform theme
// offers it, Qt's widgets elsewhere).
class PhotoChooser : public QObject {
    Q_OBJECT
public:
    explicit PhotoChooser(QWidget* window);
    ~PhotoChooser() override;

    // Opens the chooser unless one is open already. `chosen` gets the path of
    // the file the player chose, in the bytes of its name; it is not called
    // when the player closes the chooser without one.
    void open(std::function<void(const std::string&)> chosen);
    bool isOpen() const { return state_ != State::Closed; }
    // Qt's file dialog while it is the chooser that is open.
    QFileDialog* dialog() const;
    // Whether the portal shows the chooser now.
    bool throughPortal() const { return state_ == State::Portal; }

private slots:
    void portalResponse(uint response, const QVariantMap& results);

private:
    enum class State { Closed, AskingPortal, Portal, Dialog };
    void openPortalChooser();
    void openDialog();
    void listen(const QString& request, bool on);
    void finish(const std::string& path);

    QWidget* window_;
    State state_ = State::Closed;
    std::function<void(const std::string&)> chosen_;
    QPointer<QFileDialog> dialog_;
    QString request_;   // the portal's request object while its chooser is open
    QDBusServiceWatcher* portalGone_ = nullptr;
};
