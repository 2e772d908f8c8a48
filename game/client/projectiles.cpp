// Projectiles, bouncers, explosions and the effects of shots: the least the
// shooting calls until they land. Nothing flies; a shot is only heard.
#include "game/client/client.h"
#include "game/protocol/protocol.h"

void updateprojectiles(int) {}
void updatebouncers(int) {}
void clearprojectiles() {}
void clearbouncers() {}
void removeownedprojectiles(playerent *) {}
void spawngibs(int, const vec3 &, dynent *) {}
void updateattacksounds(playerent *, bool) {}

void shotfx(int gun, const vec3 &from, const vec3 &, dynent *d, bool, int, int)
{
    if(gun < 0 || gun >= NUMGUNS || guns[gun].sound < 0) return;
    playgamesound(guns[gun].sound, d == player1 ? nullptr : &from);
}
