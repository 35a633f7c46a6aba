#include "ui/qt/ended_from_outside.h"

#include <QSocketNotifier>
#include <QString>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signal handler only writes the signal's number down: everything else
// runs on the event loop, where the game's state may be read.
int gPipe[2] = {-1, -1};
std::atomic<EndedFromOutside*> gCurrent = nullptr;
bool gHookInstalled = false;
QtMessageHandler gQtHandler = nullptr;

void onSignal(int signo)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

// Held while the last words are said: a second thread that finds the
// display gone (Qt's event thread and the main thread both may) waits here
// for them before it ends the program.
std::mutex gLastWords;

void lastWordsOfCurrent()
{
    const std::lock_guard lock(gLastWords);
    if (EndedFromOutside* current = gCurrent.exchange(nullptr))
        current->sayLastWords();
}

// Qt says, in these words, that the compositor is gone, just before it ends
// the program without running anything more (_exit from its event thread).
// The last words are said then.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The Wayland connection")))
        lastWordsOfCurrent();
    if (gQtHandler)
        gQtHandler(type, context, message);
}

} // namespace

EndedFromOutside::EndedFromOutside(std::function<void()> keep, std::function<void()> lastWords)
    : keep_(std::move(keep)), lastWords_(std::move(lastWords))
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
    if (!gHookInstalled) {
        gHookInstalled = true;
        gQtHandler = qInstallMessageHandler(onQtMessage);
    }
}

EndedFromOutside::~EndedFromOutside()
{
    EndedFromOutside* self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
    for (int signo : kSignals)
        ::signal(signo, SIG_DFL);
}

void EndedFromOutside::sayLastWords()
{
    if (lastWords_)
        lastWords_();
}

void EndedFromOutside::signalled()
{
    unsigned char byte = 0;
    if (::read(gPipe[0], &byte, 1) != 1)
        return;
    gCurrent = nullptr;
    if (keep_)
        keep_();
    // Ended by the signal after all, as whoever sent it expects.
    const int signo = byte;
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}
