// Particles. None is emitted or drawn yet: what is asked for is reported;
// the pass marks the frame's trace.
#include "engine/effects/effects.h"
#include "engine/render/render.h"
#include "foundation/random.h"

void drawparticles(bool mainpass) { if(mainpass) notepass("drawparticles"); }
void removetrackedparticles(const physbody *) {}

// No fireball or soft particle is kept alive yet: the lists stay empty.
static growarray<const fireballparticle *> fireballs[2];
growarray<const fireballparticle *> &fireballlist(int kind) { return fireballs[kind & 1]; }
bool softparticlebounds(vec3 &, vec3 &) { return false; }

static effectreport particle(int what, int type, int fade, const vec3 &from, const vec3 &to, int colour, float size)
{
    effectreport r;
    r.what = what;
    r.type = type;
    r.fade = fade;
    r.from = from;
    r.to = to;
    r.colour = colour;
    r.size = size;
    return r;
}

void addsplash(int type, int count, int fade, const vec3 &o, int colour, float size, int radius, int gravity)
{
    effectreport r = particle(EFFECT_SPLASH, type, fade, o, o, colour, size);
    r.count = count;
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
    effectreport r = particle(EFFECT_TRAIL, type, fade, from, to, colour, size);
    r.gravity = gravity;
    noteeffect(r);
}

void addlineparticle(const vec3 &from, const vec3 &to, int fade, int type, int colour, float size, const physbody *owner)
{
    effectreport r = particle(EFFECT_LINE, type, fade, from, to, colour, size);
    r.owner = owner;
    noteeffect(r);
}

void addfireball(const vec3 &o, float maxsize, int type, int fade, int colour, float startsize)
{
    effectreport r = particle(EFFECT_FIREBALL, type, fade, o, o, colour, startsize);
    r.radius = maxsize;
    noteeffect(r);
}
