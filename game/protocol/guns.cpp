// The arsenal: one constant row per gun, which the client's shooting, the
// bots and the server all read, and the parsing of gun names.
#include "game/protocol/protocol.h"

#include <cstdlib>
#include <strings.h>

const gunstats guns[NUMGUNS] =
{
    // sound, attackdelay, damage, spread, projectilespeed, kick, range, rays, hitpush, blastradius, lifetime, name, modelfolder, trailparticle
    { 3, 250, 50, 0, 0, 0, 14, 1, 80, 0, 0, "fist", "fist", 0 },
    { 4, 1400, 10, 400, 0, 20, 1024, 20, 80, 0, 0, "shotgun", "shotg", 0 },
    { 5, 100, 30, 100, 0, 7, 1024, 1, 80, 0, 0, "chaingun", "chaing", 0 },
    { 6, 800, 120, 0, 320, 10, 1024, 1, 160, 40, 0, "rocketlauncher", "rocket", 0 },
    { 2, 1500, 100, 0, 0, 30, 2048, 1, 80, 0, 0, "rifle", "rifle", 0 },
    { 25, 600, 90, 0, 200, 10, 1024, 1, 250, 45, 1500, "grenadelauncher", "gl", 0 },
    { 51, 500, 35, 50, 0, 7, 1024, 1, 80, 0, 0, "pistol", "pistol", 0 },
    { 25, 200, 20, 0, 200, 1, 1024, 1, 80, 40, 0, "fireball", nullptr, 5 },
    { 48, 200, 40, 0, 120, 1, 1024, 1, 80, 40, 0, "iceball", nullptr, 6 },
    { 49, 200, 30, 0, 640, 1, 1024, 1, 80, 40, 0, "slimeball", nullptr, 7 },
    { 47, 250, 50, 0, 0, 1, 12, 1, 80, 0, 0, "bite", nullptr, 0 },
    { -1, 0, 120, 0, 0, 0, 0, 1, 80, 40, 0, "barrel", nullptr, 0 },
};

static const char *const guncodes[NUMPLAYERGUNS] = { "FI", "SG", "CG", "RL", "RI", "GL", "PI" };

int parsegunname(const char *name)
{
    uchar first = uchar(name[0]);
    // Only the ASCII digits: the game's own characters above 127 are letters.
    if(first < 128 && first >= '0' && first <= '9') return int(strtol(name, nullptr, 0));
    for(int gun = 0; gun < NUMPLAYERGUNS; gun++) if(!strcasecmp(name, guncodes[gun])) return gun;
    return -1;
}

int maxgunrays()
{
    int most = 0;
    for(const gunstats &g : guns) if(g.rays > most) most = g.rays;
    return most;
}
