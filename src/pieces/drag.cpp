#include "handlers.h"

// Not built yet.
void Image1_MouseDown(Game&, int, int, int, double, double) {}
void Image1_MouseMove(Game&, int, int, int, double, double) {}
void Image1_MouseUp(Game&, int, int, int, double, double) {}
