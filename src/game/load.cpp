#include "handlers.h"

// Not built yet.
void Form_Activate(Game&) {}
void loadPuzzle(Game&) {}
