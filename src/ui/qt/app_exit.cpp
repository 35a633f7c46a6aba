#include "ui/qt/app_exit.h"

#include <QCoreApplication>

namespace appexit {
namespace {
bool gRequested = false;
int gStatus = 0;
} // namespace

void request(int status)
{
    if (!gRequested) {
        gRequested = true;
        gStatus = status;
    }
    // Does nothing while no event loop runs; main checks requested() before
    // entering it.
    QCoreApplication::exit(gStatus);
}

bool requested() { return gRequested; }
int status() { return gStatus; }

void reset()
{
    gRequested = false;
    gStatus = 0;
}

} // namespace appexit
