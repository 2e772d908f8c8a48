// Dynamic lights. None exists yet, so a frame has nothing to advance and no
// vertex array is lit by one.
#include "engine/effects/effects.h"

void tickdynlights() {}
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
