// Decals. None is drawn yet: a placed one is only counted; the pass marks
// the frame's trace.
#include "engine/effects/effects.h"
#include "engine/render/render.h"

static int placed = 0;

void renderdecals(bool mainpass) { if(mainpass) notepass("renderdecals"); }
void placedecal(int, const vec3 &, const vec3 &, float, uchar, uchar, uchar, int) { placed++; }
int decalsplaced() { return placed; }
