// Dynamic lights. None is kept yet: an added one is reported, and a frame
// only asks the game for the lights of what flies; no vertex array is lit
// by one.
#include "engine/effects/effects.h"
#include "engine/gamehooks/gamehooks.h"

void tickdynlights() { projectilelights(); }
int finddynlights() { return 0; }
bool getdynlight(int n, vec3 &o, float &radius, vec3 &colour)
{
    (void)n; (void)o; (void)radius; (void)colour;
    return false;
}
unsigned int dynlightmask(const vertexarray *va) { (void)va; return 0; }
int setdynlightparams(const vertexarray *va) { (void)va; return 0; }
void removetrackeddynlights(const physbody *) {}
void dynlightatpoint(const vec3 &p, vec3 &colour, vec3 &dir, bool secondpos)
{
    (void)p; (void)colour; (void)dir; (void)secondpos;
}

void adddynamiclight(const vec3 &o, float radius, const vec3 &colour, int fade, int peak, int flags, float initradius,
                     const vec3 &initcolour, const physbody *owner)
{
    effectreport r;
    r.what = EFFECT_LIGHT;
    r.from = r.to = o;
    r.radius = radius;
    r.lightcolour = colour;
    r.fade = fade;
    r.peak = peak;
    r.flags = flags;
    r.initradius = initradius;
    r.initcolour = initcolour;
    r.owner = owner;
    noteeffect(r);
}
