#include "ui/qt/single_game.h"

#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVariantMap>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

SingleGame::~SingleGame() = default;

SingleGame::Start SingleGame::start(const Request& request, int patience)
{
    if (socketPath_.isEmpty())
        return Start::First;   // no runtime folder: nothing to meet on
    FileLock lock(lockPath_, kLockPatienceMs);

    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(2000)) {
        // The player's game runs: it gets the request, and this start ends.
        lock.release();
        socket.write(encode(request));
        QDeadlineTimer deadline(patience);
        while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState
               && !deadline.hasExpired())
            socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        char answer = 0;
        return socket.read(&answer, 1) == 1 && answer == kTaken ? Start::HandedOver : Start::NoAnswer;
    }

    // This start is the player's game. A socket left by a game that ended
    // without closing it goes.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(16);
    if (server_->listen(socketPath_)) {
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* client = server_->nextPendingConnection()) {
                client->setParent(this);
                connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
                connect(client, &QLocalSocket::readyRead, client, [this, client] {
                    const QByteArray head = client->peek(4);
                    if (head.size() < 4)
                        return;
                    quint32 length = 0;
                    QDataStream(head) >> length;
                    if (length > kLargestRequest) {
                        client->abort();
                        return;
                    }
                    if (client->bytesAvailable() < qint64(4 + length))
                        return;
                    client->read(4);
                    Request r;
                    if (decode(client->read(length), r)) {
                        receive(r);
                        client->write(&kTaken, 1);
                        client->flush();
                    }
                    client->disconnectFromServer();
                });
            }
        });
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
