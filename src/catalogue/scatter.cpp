#include "handlers.h"

// Not built yet.
void scatterPieces(Game&) {}
