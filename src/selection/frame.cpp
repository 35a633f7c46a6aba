#include "handlers.h"

// Not built yet.
void Form_MouseDown(Game&, int, int, double, double) {}
void Form_MouseMove(Game&, int, int, double, double) {}
void Form_MouseUp(Game&, int, int, double, double) {}
