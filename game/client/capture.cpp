// The capture modes' bases as the client knows them, and where a player
// stands among them.
#include "game/client/client.h"

growarray<capturebase> capturebases;

bool validbase(const capturebase &b) { return b.ammotype >= 1 && b.ammotype <= 6; }

bool insidebase(const capturebase &b, const playerent *d)
{
    vec3 feet = d->position;
    feet.z -= d->eyeheight;
    float dx = b.o.x - feet.x, dy = b.o.y - feet.y;
    return dx * dx + dy * dy <= 64.0f * 64.0f && fabsf(b.o.z - feet.z) <= 24.0f;
}
