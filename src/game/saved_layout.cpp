#include "handlers.h"

// Not built yet.
void readSavedLayout(Game&) {}
void writeSavedLayout(Game&) {}
void mnuSalvaSchema_Click(Game&) {}
