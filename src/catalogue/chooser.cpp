#include "handlers.h"

// Not built yet.
void mnuNuovo_Click(Game&) {}
void List1_Click(Game&) {}
