// Decals. None is drawn yet: a placed one is counted and reported; the pass
// marks the frame's trace.
#include "engine/effects/effects.h"
#include "engine/render/render.h"

static int placed = 0;

void renderdecals(bool mainpass) { if(mainpass) notepass("renderdecals"); }

void placedecal(int kind, const vec3 &o, const vec3 &normal, float radius, uchar red, uchar green, uchar blue, int info)
{
    placed++;
    effectreport r;
    r.what = EFFECT_DECAL;
    r.type = kind;
    r.from = r.to = o;
    r.normal = normal;
    r.radius = radius;
    r.colour = (red << 16) | (green << 8) | blue;
    r.info = info;
    noteeffect(r);
}

int decalsplaced() { return placed; }
