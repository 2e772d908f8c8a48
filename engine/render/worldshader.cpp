// World shader choice, the depth-effects world pass and the shadow receivers. (Being built.)
#include "engine/render/passesimpl.h"

void drawdepthfxworld(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *offsets, int numoffsets)
{
    (void)bbmin; (void)bbmax; (void)scale; (void)offsets; (void)numoffsets;
}

void drawshadowreceivers() {}
