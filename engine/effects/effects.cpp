// Effects: the least that start-up, the main loop and a GL reset need of the
// particles until their code lands. What the game asks of particles, decals
// and lights is kept as reports.
#include "engine/effects/effects.h"

void initparticles() {}
void updateemitters() {}
void cleanupparticles() {}
void clearparticles() {}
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
