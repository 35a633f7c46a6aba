#include "handlers.h"

// Not built yet.
void placementCheck(Game&, int) {}
void checkCompletion(Game&) {}
