#include "handlers.h"

// Not built yet.
void applyDisplayScaling(Game&) {}
