#include "handlers.h"

// Not built yet.
void buildCatalogue(Game&) {}
std::string bundleFileName(const std::string&) { return {}; }
std::string solutionFileName(const std::string&) { return {}; }
void readSolutionFile(Game&) {}
