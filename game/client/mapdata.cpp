// What map files carry of the game. The game stores no data of its own per
// entity or per map; entities of older maps get their yaws fixed up.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/world/world.h"

int entextrasize() { return 0; }

void upgradegameentity(mapentity &e, const uchar *, int version)
{
    int t = e.type;
    // Maps up to version 30 stored these yaws half a turn round.
    if(version <= 30 && (t == TELEDEST || t == MONSTER || (t >= RESPAWNPOINT && t <= FLAG)))
        e.attr1 = short((e.attr1 + 180) % 360);
    // Before version 32 the movable objects' yaws were free; now they snap to 15 degrees.
    if(version < 32 && t >= BOX && t <= ELEVATOR) e.attr1 = short(((e.attr1 % 360 + 360) % 360 + 7) / 15 * 15);
}
void readmapextras(const uchar *, int) {}
void writemapextras(bytevector &) {}
void writeentextras(const mapentity &, uchar *) {}
const char *modeinfotext() { return nullptr; }
// The item models and the teleport and pad sounds the map needs.
void loadgameassets() { preloadentities(); }
