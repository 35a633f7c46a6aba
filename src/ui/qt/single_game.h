#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One game per player: one game for each folder of the player's data, so
// that two games never save over each other's layout nor fill the folder
// together.
//
// The player's game holds a lock for as long as it runs: a file lock in the
// player's state folder, which is the player's own wherever the game runs,
// named after the data folder. A start that takes the lock is the player's
// game; one that cannot, hands its photos to the game that holds it, through
// a local socket the game names in the lock file (in the player's runtime
// folder, or in the state folder when the runtime folder cannot be used), and
// ends. Two starts at the same moment: one takes the lock, the other hands
// over to it.
//
// A start waits a short time for the game's answer: a game stopped or hung
// gets the start's word that it does not answer, and a request whose start
// has given up is never taken later (the game takes it only on the start's
// go-ahead, given while the start still waits). The game answers from a
// thread of its own, so a game busy with its first load takes requests all
// the same (they wait for the load), and a connection that sends too little,
// too slowly or too much is answered and closed.
//
// The installed game also answers the desktop's own way of starting it a
// second time: D-Bus activation of its desktop entry (the interface
// org.freedesktop.Application on the session bus, under the game's
// application id), with which a desktop starts no second program at all. A
// call the game does not take in the same short time is answered with an
// Italian error, which a desktop may show.
class SingleGame : public QObject {
public:
    // What a later start (or the desktop) asks of the running game.
    struct Request {
        std::vector<std::string> photos;   // files offered; "" for one not on this computer
        QString activationToken;           // lets a Wayland compositor bring the game to the front
    };

    // `dataFolder`: the folder the game will work in (its appDir).
    // `stateFolder`: the player's state folder, where the lock lies (made
    // when missing); "" when none can be told, and then the runtime folder
    // holds it. `runtimeFolder`: the player's runtime folder when the game
    // may keep its socket there, else "" (Platform tells both). `appId`: the
    // desktop entry's name, which the desktop calls on D-Bus; empty for a
    // game that is not installed (a build folder or a portable copy).
    SingleGame(const std::string& dataFolder, const std::string& stateFolder, const std::string& runtimeFolder,
               const QString& appId);
    ~SingleGame() override;

    enum class Start {
        First,        // this start is the player's game: requests reach the handler from now on
        HandedOver,   // the player's running game took the request: this start ends
        NoAnswer,     // a game holds the lock but took nothing within the patience
        Refused,      // the running game answered that it cannot take such a request
    };
    // Settles who plays, within `patience` milliseconds; the game answers
    // its later starts within the same time.
    Start start(const Request& request, int patience);

    // Who receives the requests once this start is the player's game. Those
    // that came before wait for it.
    void onRequest(std::function<void(const Request&)> handler);
    // The game's first load is done: from now on a request its event loop
    // does not take within the patience is refused (before, requests wait
    // for the load, however long it takes).
    void answerPromptly();

    // Where the game listens (or, before start(), would listen), and its
    // lock; "" when there is none.
    QString socketPath() const { return socketPath_; }
    QString lockPath() const { return lockPath_; }

    // The largest request the game reads; a start cuts its list of photos
    // to fit (the game takes one photo at a time, and refuses any list of
    // several alike).
    static constexpr int kLargestRequest = 4 << 20;

private:
    struct Shared;
    class Door;
    class Connection;
    class BusAdaptor;

    QString inState(const char* suffix) const;
    QString inRuntime(const char* suffix) const;
    QStringList lockPlaces() const;
    QStringList socketPlaces() const;
    bool becomeTheGame(int lock);
    void openDoor();
    void listenOnBus();
    void receive(const Request& request);

    QString socketPath_, lockPath_, appId_;
    std::string stateFolder_, runtimeFolder_, key_;
    int lock_ = -1;                        // held while the game runs
    int listening_ = -1;                   // the game's socket, once it listens
    std::shared_ptr<Shared> shared_;
    class QThread* doorThread_ = nullptr;  // where the socket and the bus are answered
    Door* door_ = nullptr;
    std::function<void(const Request&)> handler_;
    std::vector<Request> early_;
};
