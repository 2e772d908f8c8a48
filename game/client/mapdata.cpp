// What map files carry of the game, and the mode's text for the loading
// screen. The game stores no data of its own per entity or per map;
// entities of older maps get their yaws fixed up.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/sound/sound.h"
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
// The game's own block of a map file: this game stores nothing there, so it
// writes an empty block and ignores what a map of this game holds.
void readmapextras(const uchar *, int) {}
void writemapextras(bytevector &) {}
void writeentextras(const mapentity &, uchar *) {}

// The loading screen shows the description of the mode being loaded.
const char *modeinfotext()
{
    if(!showmodeinfo || !validmode(currentmode)) return nullptr;
    return modedescriptionof(currentmode);
}
// Right after a map loads, everything a match on it may draw or play: the
// guns, projectiles and players, the game sounds, the items and teleport
// and pad sounds, and the monsters of the single-player modes.
void loadgameassets()
{
    if(hudgun) preloadhudguns();
    preloadweaponmodels();
    preloadplayermodels();
    static const int sounds[][2] = { { 0, 28 }, { 50, 51 }, { 55, 58 }, { 65, 68 } };
    for(const auto &range : sounds)
        for(int n = range[0]; n <= range[1]; n++) precachesound(n);
    preloadentities();
    if(m_dmsp(currentmode) || m_classicsp(currentmode)) preloadmonsters();
}
