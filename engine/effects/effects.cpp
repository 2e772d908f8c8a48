// The effect reports: what the game asked of particles, decals and lights.
// Map emitters are not kept yet: there is nothing to rebuild or describe.
#include "engine/effects/effects.h"

void clearemitters() {}
bool particleentinfo(const worldentity &, char *) { return false; }

growarray<effectreport> effectreports;

enum { MAXEFFECTREPORTS = 1024 };

void noteeffect(const effectreport &r)
{
    // The older half goes at once, so a busy frame does not shift the list
    // for every effect.
    if(effectreports.length() >= MAXEFFECTREPORTS) effectreports.remove(0, MAXEFFECTREPORTS / 2);
    effectreports.add(r);
}
