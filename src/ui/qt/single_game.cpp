#include "ui/qt/single_game.h"

#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "ui/qt/photo_paths.h"

namespace {

// A request on the socket: its length, then the magic, the photos and the
// token. The game answers with one byte; after kTaken the start gives its
// go-ahead, kGo, and only then does the game take the request.
constexpr quint32 kMagic = 0x50555a32;   // "PUZ2"
constexpr char kTaken = 'k';             // the game: taken, on your word
constexpr char kGo = 'g';                // the start: still here, go ahead
constexpr char kTooLarge = 'b';          // the game: longer than any request
constexpr char kNotARequest = 'x';       // the game: not a request it reads
constexpr char kTooSlow = 't';           // the game: not whole within its time

// A start sends its request at once: one that is not whole by then (a half
// message, a peer that stalls) is answered and closed. The starts waiting
// for the game are a few at most; beyond this many, the oldest goes.
constexpr int kConnectionLimitMs = 3000;
constexpr size_t kMostConnections = 8;
constexpr int kBacklog = 16;
// How often a start looks again at a lock held by another start that is
// becoming the game.
constexpr int kLookAgainMs = 20;
// A D-Bus call dispatched this soon after the game was continued (after a
// stop) came while it was stopped, most likely long before: its caller may
// well have given up. (On a busy machine the door may take a while to get
// to it after the stop.)
constexpr qint64 kJustContinuedMs = 2000;

QString hexKey(const std::string& dataFolder)
{
    // One game per folder, whatever the path looks like (the socket's name
    // must stay short).
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256).toHex().left(16));
}

QByteArray body(const std::vector<std::string>& photos, size_t count, const QString& token)
{
    QList<QByteArray> list;
    for (size_t k = 0; k < count; ++k)
        list << QByteArray::fromStdString(photos[k]);
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << kMagic << list << token;
    return out;
}

// Photos travel as bytes: a name that is not UTF-8 must arrive as it left.
// A list too long for one request is cut: the game takes one photo at a
// time and refuses a list of several whatever its length, so the first
// names are all it needs.
QByteArray encode(const SingleGame::Request& r)
{
    size_t count = r.photos.size();
    QByteArray b = body(r.photos, count, r.activationToken);
    if (b.size() > SingleGame::kLargestRequest) {
        // Each name costs its bytes and four for its length.
        qsizetype over = b.size() - SingleGame::kLargestRequest;
        while (count > 0 && over > 0)
            over -= 4 + qsizetype(r.photos[--count].size());
        b = body(r.photos, count, r.activationToken);
    }
    QByteArray message;
    QDataStream framed(&message, QIODevice::WriteOnly);
    framed << quint32(b.size());
    return message + b;
}

bool decode(const QByteArray& bytes, SingleGame::Request& r)
{
    QDataStream in(bytes);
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

// Makes `folder` and the folders above it that are missing, each the
// player's alone.
bool makeFolder(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !makeFolder(folder.substr(0, slash)))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// A socket's address for the system's calls. A path longer than an address
// holds is reached through a descriptor of its folder (/proc/self/fd/N/name),
// so that a long home or state folder still has its socket.
class SocketName {
public:
    explicit SocketName(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        QByteArray reachable = name;
        if (size_t(name.size()) >= sizeof address_.sun_path) {
            const qsizetype slash = name.lastIndexOf('/');
            if (slash <= 0)
                return;
            folder_ = ::open(name.left(slash).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_ < 0)
                return;
            reachable = "/proc/self/fd/" + QByteArray::number(folder_) + name.mid(slash);
            if (size_t(reachable.size()) >= sizeof address_.sun_path)
                return;
        }
        address_.sun_family = AF_UNIX;
        std::copy(reachable.begin(), reachable.end(), address_.sun_path);
        valid_ = true;
    }
    ~SocketName()
    {
        if (folder_ >= 0)
            ::close(folder_);
    }
    SocketName(const SocketName&) = delete;
    SocketName& operator=(const SocketName&) = delete;

    bool valid() const { return valid_; }
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t length() const { return sizeof address_; }

private:
    sockaddr_un address_{};
    int folder_ = -1;
    bool valid_ = false;
};

// Whether the process at the other end of `fd` runs as this player: a game
// takes requests from its own player's starts alone, and a start hands its
// photos to its own player's game alone.
bool samePlayer(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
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

// The game's lock: a file the game holds locked while it runs, which names
// the socket it listens on.
class LockFile {
public:
    explicit LockFile(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
    }
    ~LockFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool opened() const { return fd_ >= 0; }
    enum class Take { Taken, HeldByAnother, Unusable };
    Take take()
    {
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return Take::HeldByAnother;
            if (errno != EINTR)
                return Take::Unusable;
        }
        return Take::Taken;
    }
    QString socketNamed() const
    {
        char text[4096];
        const ssize_t n = ::pread(fd_, text, sizeof text, 0);
        return n > 0 ? QFile::decodeName(QByteArray(text, int(n))) : QString();
    }
    // Hands the descriptor (and the lock with it) to the caller.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

enum class Reach { Connected, NoGame, Busy };

// A connection to a game listening at `path`.
Reach connectTo(const QString& path, int& fd)
{
    const SocketName name(path);
    fd = -1;
    if (!name.valid())
        return Reach::NoGame;
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Reach::NoGame;
    int result;
    do
        result = ::connect(fd, name.address(), name.length());
    while (result != 0 && errno == EINTR);
    if (result == 0 && samePlayer(fd))
        return Reach::Connected;
    // A game whose queue of connections is full (EAGAIN) takes this one in
    // a moment, or it is stopped; no socket, or nobody on it, is no game.
    const Reach reach = result != 0 && errno == EAGAIN ? Reach::Busy : Reach::NoGame;
    ::close(std::exchange(fd, -1));
    return reach;
}

// One go at handing a request to the game at the other end of `fd`.
SingleGame::Start handOver(int fd, const SingleGame::Request& request, const QDeadlineTimer& deadline)
{
    char answer = 0;
    if (!writeAll(fd, encode(request), deadline) || !ready(fd, POLLIN, deadline) || ::recv(fd, &answer, 1, 0) != 1)
        return SingleGame::Start::NoAnswer;
    switch (answer) {
    case kTaken:
        // The start's word that it still waits: the game takes the request
        // now, and this start reports it handed over.
        return ::send(fd, &kGo, 1, MSG_NOSIGNAL) == 1 ? SingleGame::Start::HandedOver : SingleGame::Start::NoAnswer;
    case kTooLarge:
    case kNotARequest:
        return SingleGame::Start::Refused;
    default:
        return SingleGame::Start::NoAnswer;
    }
}

// When the process was last continued after a stop (SIGCONT), on the
// monotonic clock, in milliseconds; and how many times.
std::atomic<qint64> gContinuedAt{-1};
std::atomic<int> gContinued{0};

qint64 monotonicMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void onContinue(int)
{
    gContinuedAt = monotonicMs();   // clock_gettime may be called from a signal handler
    ++gContinued;
}

} // namespace

// What the game's threads share.
struct SingleGame::Shared {
    std::atomic<bool> prompt{false};   // the first load is done
    int patienceMs = 2000;
    // The bus is joined by a thread of its own, which may wait long on a
    // bus that does not answer; it registers the door only while the game
    // is there.
    std::mutex bus;
    bool alive = true;
    QString objectPath;
};

// One start that connected to the running game: its request is read as it
// comes, answered, and the connection closed.
class SingleGame::Connection : public QObject {
public:
    Connection(Door& door, int fd, int id);
    ~Connection() override { ::close(fd_); }
    int id() const { return id_; }
    // The game's event loop is free for the request: it is taken, on the start's word.
    void gameFree();
    // Too many wait: the oldest one goes.
    void evict() { end(state_ == State::Reading ? kTooSlow : 0); }

private:
    enum class State { Reading, WaitingForTheGame, WaitingForTheGo, Done };
    void readSome();
    void end(char answer);

    Door& door_;
    int fd_, id_;
    State state_ = State::Reading;
    QSocketNotifier notifier_;
    QTimer limit_;
    QByteArray received_;
    Request request_;
};

// A call of the desktop's on D-Bus, answered either by the game's event
// loop (taken) or by the door when the loop does not take it in time.
struct BusCall {
    QDBusMessage message;
    int continued = gContinued;
    std::atomic<int> state{0};   // 0 waiting, 1 taken, 2 given up
    // A stop of the game while the call waited leaves it to its caller's
    // own patience, which may have run out: it is not taken.
    bool take() { int waiting = 0; return gContinued == continued && state.compare_exchange_strong(waiting, 1); }
    bool giveUp() { int waiting = 0; return state.compare_exchange_strong(waiting, 2); }
};

// org.freedesktop.Application, as the desktop calls it on a D-Bus-activatable
// program: Activate to show it, Open with files, ActivateAction (the game
// declares no actions).
class SingleGame::BusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    BusAdaptor(QObject* parent, std::function<void(const Request&, const QDBusMessage&)> offer)
        : QDBusAbstractAdaptor(parent), offer_(std::move(offer))
    {
    }

public Q_SLOTS:
    void Activate(const QVariantMap& platformData, const QDBusMessage& call) { offer_({{}, token(platformData)}, call); }
    void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& call)
    {
        Request r{{}, token(platformData)};
        for (const QString& uri : uris)
            r.photos.push_back(localFilePath(QUrl(uri)));
        offer_(r, call);
    }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData, const QDBusMessage& call)
    {
        offer_({{}, token(platformData)}, call);
    }

private:
    static QString token(const QVariantMap& data) { return data.value(QStringLiteral("activation-token")).toString(); }

    std::function<void(const Request&, const QDBusMessage&)> offer_;
};

// The game's door: its socket and its D-Bus object, answered on a thread of
// their own. What it takes goes to the game's event loop.
class SingleGame::Door : public QObject {
public:
    Door(SingleGame& game, std::shared_ptr<Shared> shared, int listening, bool onBus)
        : game_(game), shared_(std::move(shared)), listening_(listening)
    {
        if (onBus)
            new BusAdaptor(this, [this](const Request& r, const QDBusMessage& call) { offerFromBus(r, call); });
    }

    // On the door's thread.
    void open()
    {
        if (listening_ < 0)
            return;
        auto* notifier = new QSocketNotifier(listening_, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { acceptAll(); });
    }

    // A connection's request is whole: it waits for the game's event loop,
    // or, while the first load runs, for nothing (it is kept for the load's end).
    void askTheGame(Connection& c)
    {
        if (!shared_->prompt)
            return c.gameFree();
        const int id = c.id();
        QMetaObject::invokeMethod(
            &game_,
            [door = this, id] { QMetaObject::invokeMethod(door, [door, id] { door->gameIsFree(id); }); },
            Qt::QueuedConnection);
    }
    void deliver(const Request& r)
    {
        QMetaObject::invokeMethod(&game_, [game = &game_, r] { game->receive(r); }, Qt::QueuedConnection);
    }
    void forget(Connection* c) { connections_.remove(c); }

private:
    void acceptAll()
    {
        for (int fd; (fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
            if (!samePlayer(fd)) {
                ::close(fd);
                continue;
            }
            if (connections_.size() >= kMostConnections)
                connections_.front()->evict();
            connections_.push_back(new Connection(*this, fd, ++lastId_));
        }
    }
    void gameIsFree(int id)
    {
        for (Connection* c : connections_)
            if (c->id() == id)
                return c->gameFree();
    }

    void offerFromBus(const Request& r, const QDBusMessage& message)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        message.setDelayedReply(true);
        auto call = std::make_shared<BusCall>();
        call->message = message;
        const qint64 continuedAt = gContinuedAt;
        if (continuedAt >= 0 && monotonicMs() - continuedAt < kJustContinuedMs) {
            refuse(*call);
            return;
        }
        if (!shared_->prompt) {
            bus.send(message.createReply());
            deliver(r);
            return;
        }
        QMetaObject::invokeMethod(
            &game_,
            [game = &game_, call, r] {
                if (call->take()) {
                    QDBusConnection::sessionBus().send(call->message.createReply());
                    game->receive(r);
                }
            },
            Qt::QueuedConnection);
        QTimer::singleShot(shared_->patienceMs, this, [call] {
            if (call->giveUp())
                refuse(*call);
        });
    }
    static void refuse(const BusCall& call)
    {
        // The desktop may show this to the player (a file manager does, for
        // a photo opened with the game).
        QDBusConnection::sessionBus().send(call.message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
            QStringLiteral("Il puzzle è già aperto, ma non risponde. Chiudilo e riprova.")));
    }

    SingleGame& game_;
    std::shared_ptr<Shared> shared_;
    int listening_;
    std::list<Connection*> connections_;   // oldest first
    int lastId_ = 0;
};

SingleGame::Connection::Connection(Door& door, int fd, int id)
    : QObject(&door), door_(door), fd_(fd), id_(id), notifier_(fd, QSocketNotifier::Read, this)
{
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { readSome(); });
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] { end(state_ == State::Reading ? kTooSlow : 0); });
    limit_.start(kConnectionLimitMs);
}

void SingleGame::Connection::readSome()
{
    char buffer[65536];
    while (state_ != State::Done) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0)
            return end(0);   // the start ended, or gave up
        if (state_ == State::WaitingForTheGo) {
            // Taken on the start's word alone; anything else drops it.
            if (buffer[0] == kGo)
                door_.deliver(request_);
            return end(0);
        }
        if (state_ != State::Reading)
            return end(0);   // a start sends nothing more before the game's answer
        received_.append(buffer, n);
        if (received_.size() < 4)
            continue;
        quint32 length = 0;
        QDataStream(received_.left(4)) >> length;
        if (length > quint32(kLargestRequest))
            return end(kTooLarge);
        if (received_.size() < qsizetype(4 + length))
            continue;
        if (received_.size() > qsizetype(4 + length) || !decode(received_.mid(4, length), request_))
            return end(kNotARequest);
        received_.clear();
        state_ = State::WaitingForTheGame;
        door_.askTheGame(*this);
    }
}

void SingleGame::Connection::gameFree()
{
    if (state_ != State::WaitingForTheGame)
        return;
    state_ = State::WaitingForTheGo;
    if (::send(fd_, &kTaken, 1, MSG_NOSIGNAL) != 1)
        end(0);
}

void SingleGame::Connection::end(char answer)
{
    if (state_ == State::Done)
        return;
    state_ = State::Done;
    if (answer)
        ::send(fd_, &answer, 1, MSG_NOSIGNAL);
    notifier_.setEnabled(false);
    limit_.stop();
    door_.forget(this);
    deleteLater();
}

SingleGame::SingleGame(const std::string& dataFolder, const std::string& stateFolder, const std::string& runtimeFolder,
                       const QString& appId)
    : appId_(appId), stateFolder_(stateFolder), runtimeFolder_(runtimeFolder), key_(hexKey(dataFolder).toStdString()),
      shared_(std::make_shared<Shared>())
{
    const QStringList places = socketPlaces();
    socketPath_ = places.isEmpty() ? QString() : places.front();
    const QStringList locks = lockPlaces();
    lockPath_ = locks.isEmpty() ? QString() : locks.front();
}

QString SingleGame::inState(const char* suffix) const
{
    if (stateFolder_.empty())
        return {};
    return QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(stateFolder_))) + QStringLiteral("/.puzzle-")
           + QString::fromStdString(key_) + QLatin1String(suffix);
}

QString SingleGame::inRuntime(const char* suffix) const
{
    const QString runtime = QFile::decodeName(QByteArray::fromStdString(runtimeFolder_));
    if (runtime.isEmpty())
        return {};
    return QDir::cleanPath(runtime) + QStringLiteral("/puzzle-") + QString::fromStdString(key_) + QLatin1String(suffix);
}

QStringList SingleGame::lockPlaces() const
{
    // The state folder first: the player's own wherever the game runs, so
    // that starts with different runtime folders (or none) meet all the same.
    QStringList out;
    for (const QString& p : {inState(".lock"), inRuntime(".lock")})
        if (!p.isEmpty())
            out << p;
    return out;
}

QStringList SingleGame::socketPlaces() const
{
    // The runtime folder, meant for sockets, when it can hold this one;
    // else beside the lock.
    QStringList out;
    if (const QString p = inRuntime(".socket"); !p.isEmpty() && size_t(QFile::encodeName(p).size()) < sizeof(sockaddr_un::sun_path))
        out << p;
    if (const QString p = inState(".socket"); !p.isEmpty())
        out << p;
    return out;
}

SingleGame::~SingleGame()
{
    {
        std::lock_guard lock(shared_->bus);
        shared_->alive = false;
        if (!shared_->objectPath.isEmpty())
            QDBusConnection::sessionBus().unregisterObject(shared_->objectPath);
    }
    if (doorThread_) {
        doorThread_->quit();
        // A door stuck past this is left to the end of the process.
        if (doorThread_->wait(2000))
            delete doorThread_;
    }
    if (listening_ >= 0) {
        ::unlink(QFile::encodeName(socketPath_).constData());
        ::close(listening_);
    }
    if (lock_ >= 0)
        ::close(lock_);   // also lets the lock go
}

SingleGame::Start SingleGame::start(const Request& request, int patience)
{
    shared_->patienceMs = patience;
    const QDeadlineTimer deadline(patience);
    if (!stateFolder_.empty())
        makeFolder(stateFolder_);
    std::optional<LockFile> lock;
    for (const QString& place : lockPlaces()) {
        lock.emplace(place);
        if (lock->opened()) {
            lockPath_ = place;
            break;
        }
        lock.reset();
    }
    if (!lock) {
        // Nowhere to meet: this start plays (and it still answers the desktop).
        listenOnBus();
        return Start::First;
    }
    const QString expected[] = {QStringLiteral("/puzzle-%1.socket").arg(QString::fromStdString(key_)),
                                QStringLiteral("/.puzzle-%1.socket").arg(QString::fromStdString(key_))};
    for (;;) {
        switch (lock->take()) {
        case LockFile::Take::Taken:
            becomeTheGame(lock->release());
            listenOnBus();
            return Start::First;
        case LockFile::Take::Unusable:
            // A file system without locks: one game per player cannot hold here.
            listenOnBus();
            return Start::First;
        case LockFile::Take::HeldByAnother:
            break;
        }
        // The player's game holds the lock: the socket it names. (Named
        // after this data folder: a lock file that names anything else is
        // not the game's.)
        const QString socket = lock->socketNamed();
        if (socket.startsWith(QLatin1Char('/'))
            && (socket.endsWith(expected[0]) || socket.endsWith(expected[1]))) {
            int fd = -1;
            if (connectTo(socket, fd) == Reach::Connected) {
                const Start outcome = handOver(fd, request, deadline);
                ::close(fd);
                return outcome;
            }
        }
        // Not listening yet (a start becoming the game this moment), or so
        // many connections wait that it takes no more now: a moment later.
        if (deadline.hasExpired())
            return Start::NoAnswer;
        QThread::msleep(std::min<qint64>(kLookAgainMs, std::max<qint64>(1, deadline.remainingTime())));
    }
}

bool SingleGame::becomeTheGame(int lock)
{
    lock_ = lock;
    // Where this start listens, in order: the runtime folder when it can
    // hold the socket, then the state folder. A socket file there is one a
    // game left when it ended without closing it (no game holds the lock).
    const QStringList places = socketPlaces();
    for (const QString& path : places) {
        const QByteArray name = QFile::encodeName(path);
        const SocketName address(path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::unlink(name.constData());
        if (fd >= 0 && address.valid() && ::bind(fd, address.address(), address.length()) == 0
            && ::chmod(name.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(fd, kBacklog) == 0) {
            listening_ = fd;
            socketPath_ = path;
            break;
        }
        if (fd >= 0)
            ::close(fd);
    }
    // The lock file names the socket for the starts to come (a file it
    // cannot be written in, say on a full disk, leaves them to report that
    // the game does not answer; the game plays on all the same).
    const QByteArray named = listening_ >= 0 ? QFile::encodeName(socketPath_) : QByteArray();
    const bool written = ::ftruncate(lock_, 0) == 0
                         && ::pwrite(lock_, named.constData(), size_t(named.size()), 0) == named.size();
    openDoor();
    return written && listening_ >= 0;
}

void SingleGame::openDoor()
{
    door_ = new Door(*this, shared_, listening_, !appId_.isEmpty());
    doorThread_ = new QThread;
    doorThread_->setObjectName(QStringLiteral("porta del gioco"));
    door_->moveToThread(doorThread_);
    // Ended on its own thread, where its objects live.
    connect(doorThread_, &QThread::finished, door_, &QObject::deleteLater);
    doorThread_->start();
    QMetaObject::invokeMethod(door_, [door = door_] { door->open(); });
}

void SingleGame::listenOnBus()
{
    if (appId_.isEmpty())
        return;
    if (!door_)
        openDoor();   // no lock to hold, yet the desktop's calls are answered
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = onContinue;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGCONT, &action, nullptr);
    });
    // Joining the bus may wait long on a bus that does not answer: never
    // on the game's own thread, and never holding the door up.
    const QString path = QLatin1Char('/') + QString(appId_).replace(QLatin1Char('.'), QLatin1Char('/'));
    std::thread([shared = shared_, door = door_, path, appId = appId_] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        std::lock_guard lock(shared->bus);
        if (!shared->alive)
            return;
        // The object first, so a call that the name brings finds it. A name
        // held by another game (of another data folder) is left to it.
        if (bus.registerObject(path, door, QDBusConnection::ExportAdaptors)) {
            shared->objectPath = path;
            bus.registerService(appId);
        }
    }).detach();
}

void SingleGame::onRequest(std::function<void(const Request&)> handler)
{
    handler_ = std::move(handler);
    for (const Request& r : std::exchange(early_, {}))
        handler_(r);
}

void SingleGame::answerPromptly() { shared_->prompt = true; }

void SingleGame::receive(const Request& request)
{
    if (handler_)
        handler_(request);
    else
        early_.push_back(request);
}

#include "single_game.moc"
