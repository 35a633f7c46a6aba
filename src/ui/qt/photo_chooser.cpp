#include "ui/qt/photo_chooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QList>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <utility>

#include "maker/photo_types.h"
#include "ui/qt/photo_paths.h"

namespace {

const QString kTitle = QStringLiteral("Una tua foto");
const QString kPhotos = QStringLiteral("Foto");
const QString kEveryFile = QStringLiteral("Tutti i file");

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// A portal that does not answer this soon is taken for none.
constexpr int kPortalPatienceMs = 10000;

// The portal's filters, a(sa(us)): a name and its rules, each a glob (0) or
// a MIME type (1).
struct FilterRule {
    uint kind = 1;
    QString pattern;
};
struct Filter {
    QString name;
    QList<FilterRule> rules;
};

} // namespace

Q_DECLARE_METATYPE(FilterRule)
Q_DECLARE_METATYPE(Filter)

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const FilterRule& rule)
{
    arg.beginStructure();
    arg << rule.kind << rule.pattern;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, FilterRule& rule)
{
    arg.beginStructure();
    arg >> rule.kind >> rule.pattern;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const Filter& filter)
{
    arg.beginStructure();
    arg << filter.name << filter.rules;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, Filter& filter)
{
    arg.beginStructure();
    arg >> filter.name >> filter.rules;
    arg.endStructure();
    return arg;
}

// The photo types as the portal's first filter, every file as its second.
QList<Filter> portalFilters()
{
    Filter photos{kPhotos, {}};
    for (const PhotoType& type : photoTypes())
        photos.rules.push_back({1, QString::fromLatin1(type.mimeType)});
    return {photos, Filter{kEveryFile, {FilterRule{0, QStringLiteral("*")}}}};
}

// The window the portal's chooser belongs to, as the portal names windows:
// only X11 windows have a name it takes without more ado.
QString parentWindow(const QWidget* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return QString();
    return QStringLiteral("x11:") + QString::number(window->window()->winId(), 16);
}

} // namespace

QString picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QStringList photoNameFilters()
{
    const QMimeDatabase mime;
    QStringList globs;
    for (const PhotoType& type : photoTypes())
        for (const QString& suffix : mime.mimeTypeForName(QString::fromLatin1(type.mimeType)).suffixes())
            for (const QString& glob : {QStringLiteral("*.") + suffix.toLower(), QStringLiteral("*.") + suffix.toUpper()})
                if (!globs.contains(glob))
                    globs.push_back(glob);
    return {kPhotos + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')'),
            kEveryFile + QStringLiteral(" (*)")};
}

PhotoChooser::PhotoChooser(QWidget* window) : QObject(window), window_(window)
{
    qDBusRegisterMetaType<FilterRule>();
    qDBusRegisterMetaType<QList<FilterRule>>();
    qDBusRegisterMetaType<Filter>();
    qDBusRegisterMetaType<QList<Filter>>();
}

PhotoChooser::~PhotoChooser()
{
    // The game goes away: so does the portal's chooser it asked for.
    if (state_ == State::Portal)
        QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(kPortal, request_, kRequest, QStringLiteral("Close")));
}

QFileDialog* PhotoChooser::dialog() const
{
    return dialog_;
}

void PhotoChooser::open(std::function<void(const std::string&)> chosen)
{
    if (isOpen())
        return;
    chosen_ = std::move(chosen);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openDialog();
        return;
    }
    // Whether the session has a portal with a file chooser: asking for its
    // version starts the portal when it is installed but not running yet.
    state_ = State::AskingPortal;
    QDBusMessage ask = QDBusMessage::createMethodCall(kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << kFileChooser << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kPortalPatienceMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (state_ != State::AskingPortal)
            return;
        if (reply.isError() || reply.value().variant().toUInt() == 0)
            openDialog();
        else
            openPortalChooser();
    });
}

void PhotoChooser::openPortalChooser()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The portal names the request after the caller and a token of its
    // choosing: the answer is listened for before the question is asked, so
    // that it cannot come first.
    const QString token = QStringLiteral("puzzle%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char('_'));
    request_ = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    listen(request_, true);
    state_ = State::Portal;
    // A portal that goes away never answers: its chooser counts as closed.
    portalGone_ = new QDBusServiceWatcher(kPortal, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(portalGone_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (state_ == State::Portal) {
            listen(request_, false);
            finish(std::string());
        }
    });

    const QList<Filter> filters = portalFilters();
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("multiple"), false);
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.front()));
    // Taken by the portals that know it (version 4 on); the others open where they like.
    options.insert(QStringLiteral("current_folder"), QFile::encodeName(picturesFolder()) + '\0');
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kFileChooser, QStringLiteral("OpenFile"));
    call << parentWindow(window_) << kTitle << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (state_ != State::Portal)
            return;
        if (reply.isError()) {
            // A portal that cannot show its chooser: Qt's dialog instead.
            listen(request_, false);
            openDialog();
            return;
        }
        // A portal older than the naming rule answers on a path of its own.
        if (const QString path = reply.value().path(); path != request_) {
            listen(request_, false);
            request_ = path;
            listen(request_, true);
        }
    });
}

void PhotoChooser::listen(const QString& request, bool on)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const char* slot = SLOT(portalResponse(uint,QVariantMap));
    if (on)
        bus.connect(kPortal, request, kRequest, QStringLiteral("Response"), this, slot);
    else
        bus.disconnect(kPortal, request, kRequest, QStringLiteral("Response"), this, slot);
}

void PhotoChooser::portalResponse(uint response, const QVariantMap& results)
{
    if (state_ != State::Portal)
        return;
    listen(request_, false);
    std::string path;
    // 0: chosen; 1: the player cancelled; 2: the chooser ended otherwise.
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    if (response == 0 && !uris.isEmpty())
        path = localFilePath(QUrl::fromEncoded(uris.front().toUtf8()));
    finish(path);
}

void PhotoChooser::openDialog()
{
    state_ = State::Dialog;
    auto* d = new QFileDialog(window_, kTitle, picturesFolder());
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setFileMode(QFileDialog::ExistingFile);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setOption(QFileDialog::HideNameFilterDetails);
    d->setNameFilters(photoNameFilters());
    // Qt's own dialog speaks English unless told.
    d->setLabelText(QFileDialog::LookIn, QStringLiteral("Cerca in:"));
    d->setLabelText(QFileDialog::FileName, QStringLiteral("Nome del file:"));
    d->setLabelText(QFileDialog::FileType, QStringLiteral("Tipo di file:"));
    d->setLabelText(QFileDialog::Accept, QStringLiteral("Apri"));
    d->setLabelText(QFileDialog::Reject, QStringLiteral("Annulla"));
    connect(d, &QFileDialog::finished, this, [this, d](int result) {
        const QList<QUrl> urls = d->selectedUrls();
        finish(result == QDialog::Accepted && !urls.isEmpty() ? localFilePath(urls.front()) : std::string());
    });
    dialog_ = d;
    d->open();
}

void PhotoChooser::finish(const std::string& path)
{
    state_ = State::Closed;
    request_.clear();
    if (portalGone_)
        std::exchange(portalGone_, nullptr)->deleteLater();
    auto chosen = std::exchange(chosen_, {});
    if (!path.empty() && chosen)
        chosen(path);
}
