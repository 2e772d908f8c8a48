// GL detection inside the gl folder: the driver strings detection reads, the
// detection over them and the entry-point loader.
#pragma once

#include "engine/gl/gl.h"

// The driver's identity as detection reads it; tests hand in their own.
struct gldriverstrings
{
    const char *vendor, *renderer, *version, *extensions, *glslversion;
};

// The detection over given strings (what detectglfeatures runs); glsltest
// is the GLSL compile test, asked only for a GL 2.0 context.
void detectglcaps(const gldriverstrings &s, bool (*glsltest)());

// How detection looks up an entry point (SDL's loader; tests hide names).
extern void *(*glprocaddress)(const char *name);
