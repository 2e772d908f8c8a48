// Dynamic lights. None exists yet, so a frame has nothing to advance.
#include "engine/effects/effects.h"

void tickdynlights() {}
