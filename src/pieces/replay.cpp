#include "handlers.h"

// Not built yet.
void mnuSoluzione_Click(Game&) {}
void Timer1_Timer(Game&) {}
