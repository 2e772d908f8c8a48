// Caustics under water. (Being built: the settings the frame reads.)
#include "engine/render/passesimpl.h"
#include "engine/script/script.h"

INTVARF(caustics, 0, 1, 1, IDF_PERSISTENT);
INTVARF(causticscale, 0, 50, 10000, IDF_OVERRIDE);
INTVARF(causticmillis, 0, 75, 1000, IDF_OVERRIDE);

void readcaustics(bool force) { (void)force; }
void cleanupcaustics() {}
