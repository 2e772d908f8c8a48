// Particles. None is emitted or drawn yet: what is asked for is reported;
// the pass marks the frame's trace.
#include "engine/effects/effects.h"
#include "engine/render/render.h"
#include "foundation/random.h"

void drawparticles(bool mainpass) { if(mainpass) notepass("drawparticles"); }
void removetrackedparticles(const physbody *) {}

void addsplash(int type, int count, int fade, const vec3 &o, int colour, float size, int radius, int gravity)
{
    effectreport r;
    r.what = EFFECT_SPLASH;
    r.type = type;
    r.count = count;
    r.fade = fade;
    r.from = r.to = o;
    r.colour = colour;
    r.size = size;
    r.radius = float(radius);
    r.gravity = gravity;
    noteeffect(r);
}

// Every frame emits until the particle renderers keep their own clock; the
// draw is the chance's.
void addsplashchance(int type, int count, int fade, const vec3 &o, int colour, float size, int radius, int gravity,
                     int chance)
{
    if(chance > 1 && randomint(chance)) return;
    addsplash(type, count, fade, o, colour, size, radius, gravity);
}

void addtrailparticles(int type, int fade, const vec3 &from, const vec3 &to, int colour, float size, int gravity)
{
    effectreport r;
    r.what = EFFECT_TRAIL;
    r.type = type;
    r.fade = fade;
    r.from = from;
    r.to = to;
    r.colour = colour;
    r.size = size;
    r.gravity = gravity;
    noteeffect(r);
}

void addlineparticle(const vec3 &from, const vec3 &to, int fade, int type, int colour, float size, const physbody *owner)
{
    effectreport r;
    r.what = EFFECT_LINE;
    r.type = type;
    r.fade = fade;
    r.from = from;
    r.to = to;
    r.colour = colour;
    r.size = size;
    r.owner = owner;
    noteeffect(r);
}

void addfireball(const vec3 &o, float maxsize, int type, int fade, int colour, float startsize)
{
    effectreport r;
    r.what = EFFECT_FIREBALL;
    r.type = type;
    r.fade = fade;
    r.from = r.to = o;
    r.colour = colour;
    r.radius = maxsize;
    r.size = startsize;
    noteeffect(r);
}
