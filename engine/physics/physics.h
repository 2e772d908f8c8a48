// Physics and collision: the parts the world code calls.
#pragma once

#include "foundation/geom.h"

struct clipshape;

// Whether p lies within the shape's box and on the inner side (up to 0.001) of
// every plane in use.
bool insideclipplanes(const clipshape &s, const vec3 &p);
