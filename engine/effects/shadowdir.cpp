// The shadow map's direction. Until the shadow map lands it stays zero, so no
// triangle faces it.
#include "engine/effects/effects.h"

vec3 shadowdir(0, 0, 0);

void setshadowdir() {}
