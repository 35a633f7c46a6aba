#include "handlers.h"

// Not built yet.
void preparePiecePictures(Game&) {}
