// The effect reports: what the game asked of particles, decals and lights.
#include "engine/effects/effects.h"

growarray<effectreport> effectreports;

enum { MAXEFFECTREPORTS = 1024 };

void noteeffect(const effectreport &r)
{
    // The older half goes at once, so a busy frame does not shift the list
    // for every effect.
    if(effectreports.length() >= MAXEFFECTREPORTS) effectreports.remove(0, MAXEFFECTREPORTS / 2);
    effectreports.add(r);
}
