#include "ui/qt/single_game.h"

#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVariantMap>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ui/qt/main_window.h"

namespace {

// A request on the socket: its length, then the magic, the photos and the token.
constexpr quint32 kMagic = 0x50555a31;          // "PUZ1"
constexpr quint32 kLargestRequest = 1 << 20;    // a request is a few paths
constexpr char kTaken = 'k';                    // the game's answer: taken
// How long a start waits for another start to settle who plays.
constexpr int kLockPatienceMs = 15000;

// Photos travel as bytes: a name that is not UTF-8 must arrive as it left.
QByteArray encode(const SingleGame::Request& r)
{
    QList<QByteArray> photos;
    for (const std::string& p : r.photos)
        photos << QByteArray::fromStdString(p);
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << photos << r.activationToken;
    QByteArray message;
    QDataStream framed(&message, QIODevice::WriteOnly);
    framed << quint32(body.size());
    return message + body;
}

bool decode(const QByteArray& body, SingleGame::Request& r)
{
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    QList<QByteArray> photos;
    in >> magic >> photos >> r.activationToken;
    if (in.status() != QDataStream::Ok || magic != kMagic)
        return false;
    for (const QByteArray& p : photos)
        r.photos.push_back(p.toStdString());
    return true;
}

// An exclusive lock on a file, held while it lives; taken within a time.
class FileLock {
public:
    FileLock(const QString& path, int patienceMs)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        const QDeadlineTimer deadline(patienceMs);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                release();
                return;
            }
            QThread::msleep(20);
        }
        held_ = true;
    }
    ~FileLock() { release(); }
    bool held() const { return held_; }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);   // also lets the lock go
        fd_ = -1;
        held_ = false;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

// The game's local socket, spoken with the system's own calls: Qt's local
// sockets would bring its network library, with Kerberos and proxy support,
// to every start (some 5 ms before the window shows).
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    return true;
}

// Waits until `fd` is ready for `events`, at most until `deadline`.
bool ready(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// A connection to the game listening at `path`, or -1 when none listens.
int connectTo(const QString& path, int patienceMs)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    // A game whose queue of connections is full takes this one in a moment.
    const QDeadlineTimer deadline(patienceMs);
    while (errno == EAGAIN && !deadline.hasExpired()) {
        QThread::msleep(20);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

bool writeAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EAGAIN) {
            if (!ready(fd, POLLOUT, deadline))
                return false;
        } else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

// One start that connected to the running game: its request is read as it
// comes, answered once whole, and the connection closed.
class SingleGame::Client : public QObject {
public:
    Client(SingleGame& game, int fd) : QObject(&game), game_(game), fd_(fd), notifier_(fd, QSocketNotifier::Read, this)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { readSome(); });
    }
    ~Client() override { ::close(fd_); }

private:
    void readSome()
    {
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0)
            return finish();
        received_.append(buffer, n);
        if (received_.size() < 4)
            return;
        quint32 length = 0;
        QDataStream(received_.left(4)) >> length;
        if (length > kLargestRequest)
            return finish();
        if (received_.size() < qsizetype(4 + length))
            return;
        Request r;
        if (decode(received_.mid(4, length), r)) {
            game_.receive(r);
            ::send(fd_, &kTaken, 1, MSG_NOSIGNAL);
        }
        finish();
    }
    void finish()
    {
        notifier_.setEnabled(false);
        deleteLater();
    }

    SingleGame& game_;
    int fd_;
    QSocketNotifier notifier_;
    QByteArray received_;
};

namespace {

} // namespace

// org.freedesktop.Application, as the desktop calls it on a D-Bus-activatable
// program: Activate to show it, Open with files, ActivateAction (the game
// declares no actions).
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    ApplicationAdaptor(QObject* parent, std::function<void(const SingleGame::Request&)> deliver)
        : QDBusAbstractAdaptor(parent), deliver_(std::move(deliver))
    {
    }

public Q_SLOTS:
    void Activate(const QVariantMap& platformData) { deliver_({{}, token(platformData)}); }
    void Open(const QStringList& uris, const QVariantMap& platformData)
    {
        SingleGame::Request r{{}, token(platformData)};
        for (const QString& uri : uris) {
            r.photos.push_back(localFilePath(QUrl(uri)));
        }
        deliver_(r);
    }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData)
    {
        deliver_({{}, token(platformData)});
    }

private:
    static QString token(const QVariantMap& data) { return data.value(QStringLiteral("activation-token")).toString(); }

    std::function<void(const SingleGame::Request&)> deliver_;
};

SingleGame::SingleGame(const std::string& dataFolder, const QString& appId) : appId_(appId)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return;
    // Named after the data folder: one game per folder, whatever the path
    // looks like (the socket's path must stay short).
    const QByteArray key =
        QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256).toHex().left(16);
    const QString base = QDir(runtime).filePath(QStringLiteral("puzzle-") + QString::fromLatin1(key));
    socketPath_ = base + QStringLiteral(".socket");
    lockPath_ = base + QStringLiteral(".lock");
}

SingleGame::~SingleGame()
{
    if (listening_ >= 0) {
        ::close(listening_);
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
}

SingleGame::Start SingleGame::start(const Request& request, int patience)
{
    if (socketPath_.isEmpty())
        return Start::First;   // no runtime folder: nothing to meet on
    FileLock lock(lockPath_, kLockPatienceMs);

    if (const int fd = connectTo(socketPath_, 2000); fd >= 0) {
        // The player's game runs: it gets the request, and this start ends.
        lock.release();
        const QDeadlineTimer deadline(patience);
        char answer = 0;
        const bool taken = writeAll(fd, encode(request), deadline) && ready(fd, POLLIN, deadline)
                           && ::recv(fd, &answer, 1, 0) == 1 && answer == kTaken;
        ::close(fd);
        return taken ? Start::HandedOver : Start::NoAnswer;
    }

    // This start is the player's game. A socket left by a game that ended
    // without closing it goes.
    sockaddr_un address;
    const QByteArray name = QFile::encodeName(socketPath_);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::unlink(name.constData());
    if (fd >= 0 && socketAddress(socketPath_, address)
        && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::chmod(name.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(fd, 16) == 0) {
        listening_ = fd;
        server_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(server_, &QSocketNotifier::activated, this, [this] {
            for (int client; (client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
                new Client(*this, client);
        });
    } else if (fd >= 0) {
        ::close(fd);
    }
    listenOnBus();
    return Start::First;
}

void SingleGame::listenOnBus()
{
    if (appId_.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    new ApplicationAdaptor(this, [this](const Request& r) { receive(r); });
    const QString path = QLatin1Char('/') + QString(appId_).replace(QLatin1Char('.'), QLatin1Char('/'));
    // The object first, so a call that the name brings finds it. A name held
    // by another game (of another data folder) is left to it.
    if (bus.registerObject(path, this, QDBusConnection::ExportAdaptors))
        bus.registerService(appId_);
}

void SingleGame::onRequest(std::function<void(const Request&)> handler)
{
    handler_ = std::move(handler);
    for (const Request& r : std::exchange(early_, {}))
        handler_(r);
}

void SingleGame::receive(const Request& request)
{
    if (handler_)
        handler_(request);
    else
        early_.push_back(request);
}

#include "single_game.moc"
