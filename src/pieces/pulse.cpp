#include "handlers.h"

// Not built yet.
void startPulse(Game&) {}
void Timer2_Timer(Game&) {}
