// Occlusion queries. None is issued until the world passes draw, so no query
// has an owner to forget.
#include "engine/render/render.h"

void clearqueryowners() {}
