// The single-player monsters: the least the game flow calls until they
// land. No monster is spawned, so the list stays empty.
#include "game/client/client.h"
#include "engine/script/script.h"

int monstercount() { return 0; }
dynent *monsterat(int) { return nullptr; }
void clearmonsters() {}
void updatemonsters(int) {}
void showtimescore(int) {}
void monsterpain(dynent *, int, dynent *) {}
void monstersuicide(dynent *) {}
const char *monstername(const dynent *) { return "a monster"; }

// The end of a single-player level: until the monsters' time score lands,
// the exit is announced and the server told.
void endsp(bool)
{
    consoleprint(CON_GAMEINFO, "\f2you reached the exit!");
    queuemessage(msg::endmission, "r");
}

void drawmonsters() {}
void preloadmonsters() {}
