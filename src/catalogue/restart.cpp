#include "handlers.h"

// Not built yet.
void mnuRicomincia_Click(Game&) {}
