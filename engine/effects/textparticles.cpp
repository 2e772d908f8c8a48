// Text and icon particles: the least the game's messages need until the
// particle renderers draw them. A text or icon rising above a player is
// shown nowhere yet.
#include "engine/effects/effects.h"

void addtextparticle(const vec3 &, const char *, int, int, int, float, int) {}
void addiconparticle(const vec3 &, int, int, int, int, int, float, int) {}
