// Particles. None is emitted yet; the pass marks the frame's trace.
#include "engine/effects/effects.h"
#include "engine/render/render.h"

void drawparticles(bool mainpass) { if(mainpass) notepass("drawparticles"); }
void removetrackedparticles(const physbody *) {}
void addsplash(int, int, int, const vec3 &, int, float, int, int) {}
