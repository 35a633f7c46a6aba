#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

// The game ended from outside. By a signal: SIGTERM (what systemd and a
// Wayland session's logout send), SIGHUP (the terminal or session gone),
// SIGINT (Ctrl+C): `keep` runs on the event loop, then the signal takes its
// usual course (the program ends by it). Behind the game's back, when the
// Wayland compositor goes away: Qt says so, then leaves through _exit() from
// a thread of its own, and `lastWords` runs when it says so, on that thread;
// it must touch nothing but what is safe from any thread. (Qt leaves through
// exit() when the X server goes: that is WindowWatch's.) Whoever ends the
// program ordinarily destroys this first, and nothing runs then. One at a time.
class EndedFromOutside : public QObject {
public:
    EndedFromOutside(std::function<void()> keep, std::function<void()> lastWords);
    ~EndedFromOutside() override;

    // What runs when the program is ended behind the game's back, once.
    void sayLastWords();

private:
    void signalled();

    std::function<void()> keep_;
    std::function<void()> lastWords_;
    QSocketNotifier* notifier_ = nullptr;
};
