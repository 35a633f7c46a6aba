#include "ui/qt/ended_from_outside.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signal handler only writes the signal's number down: everything else
// runs on the event loop, where the game's state may be read.
int gPipe[2] = {-1, -1};
EndedFromOutside* gCurrent = nullptr;
bool gAtExitRegistered = false;

void onSignal(int signo)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

void keepAtExit()
{
    // exit() behind the game's back: the game's state is whole (the event
    // loop was between handlers), and what it keeps is written on the way out.
    if (EndedFromOutside* current = gCurrent) {
        gCurrent = nullptr;
        current->keep();
    }
}

} // namespace

EndedFromOutside::EndedFromOutside(std::function<void()> keep) : keep_(std::move(keep))
{
    if (gPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0)
        gPipe[0] = gPipe[1] = -1;
    if (gPipe[0] >= 0) {
        notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &EndedFromOutside::signalled);
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signo : kSignals)
            ::sigaction(signo, &action, nullptr);
    }
    gCurrent = this;
    if (!gAtExitRegistered) {
        gAtExitRegistered = true;
        std::atexit(keepAtExit);
    }
}

EndedFromOutside::~EndedFromOutside()
{
    if (gCurrent == this)
        gCurrent = nullptr;
    for (int signo : kSignals)
        ::signal(signo, SIG_DFL);
}

void EndedFromOutside::keep()
{
    if (keep_)
        keep_();
}

void EndedFromOutside::signalled()
{
    unsigned char byte = 0;
    if (::read(gPipe[0], &byte, 1) != 1)
        return;
    gCurrent = nullptr;
    keep();
    // Ended by the signal after all, as whoever sent it expects.
    const int signo = byte;
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}
