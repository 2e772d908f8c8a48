// Text particles: the least the game's messages need until the particle
// renderers draw text. A text rising above a player is shown nowhere yet.
#include "engine/effects/effects.h"

void addtextparticle(const vec3 &, const char *, int, int, int, float, int) {}
