#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

// The game ended from outside: SIGTERM (what systemd and a Wayland session's
// logout send), SIGHUP (the terminal or session gone), SIGINT (Ctrl+C), or
// the program leaving through exit() behind the game's back (Qt does that when
// the X server goes away). `keep` runs on the event loop for a signal, then the
// signal takes its usual course (the program ends by it); for an exit() it
// runs on the way out. Whoever ends the program ordinarily destroys this first,
// and nothing runs then. One at a time.
class EndedFromOutside : public QObject {
public:
    explicit EndedFromOutside(std::function<void()> keep);
    ~EndedFromOutside() override;

    // Runs `keep` now.
    void keep();

private:
    void signalled();

    std::function<void()> keep_;
    QSocketNotifier* notifier_ = nullptr;
};
