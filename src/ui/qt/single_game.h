#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QSocketNotifier;

// One game per player: one game for each folder of the player's data, so
// that two games never save over each other's layout nor fill the folder
// together.
//
// A start first takes a lock of the player's (a file lock beside a local
// socket in the player's runtime folder, named after the data folder). When
// a game answers on the socket, the start hands it its photos and ends;
// otherwise it becomes the player's game and listens on the socket. Two
// starts at the same moment take the lock one after the other, so one of
// them hands over to the other.
//
// The installed game also answers the desktop's own way of starting it a
// second time: D-Bus activation of its desktop entry (the interface
// org.freedesktop.Application on the session bus, under the game's
// application id), with which a desktop starts no second program at all.
class SingleGame : public QObject {
public:
    // What a later start (or the desktop) asks of the running game.
    struct Request {
        std::vector<std::string> photos;   // files offered; "" for one not on this computer
        QString activationToken;           // lets a Wayland compositor bring the game to the front
    };

    // `dataFolder`: the folder the game will work in (its appDir). `appId`:
    // the desktop entry's name, which the desktop calls on D-Bus; empty for
    // a game that is not installed (a build folder or a portable copy).
    SingleGame(const std::string& dataFolder, const QString& appId);
    ~SingleGame() override;

    enum class Start { First, HandedOver, NoAnswer };
    // Settles who plays: First (this start is the player's game: requests
    // reach the handler from now on), HandedOver (the player's running game
    // took the request: this start ends), NoAnswer (a game holds the lock
    // but took nothing within `patience`).
    Start start(const Request& request, int patience);

    // Who receives the requests once this start is the player's game. Those
    // that came before wait for it.
    void onRequest(std::function<void(const Request&)> handler);

    QString socketPath() const { return socketPath_; }

private:
    void receive(const Request& request);
    void listenOnBus();

    QString socketPath_, lockPath_, appId_;
    class Client;
    int listening_ = -1;                  // the game's socket, once it listens
    QSocketNotifier* server_ = nullptr;
    std::function<void(const Request&)> handler_;
    std::vector<Request> early_;
};
