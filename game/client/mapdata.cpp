// What map files carry of the game: the least until the game's entities land.
// The game stores no data of its own per entity or per map.
#include "game/client/client.h"
#include "engine/world/world.h"

int entextrasize() { return 0; }
void upgradegameentity(mapentity &, const uchar *, int) {}
void readmapextras(const uchar *, int) {}
void writemapextras(bytevector &) {}
void writeentextras(const mapentity &, uchar *) {}
const char *modeinfotext() { return nullptr; }
void loadgameassets() {}
