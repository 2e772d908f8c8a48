// The single-player monsters: the least the game flow calls until they
// land. No monster is spawned, so the list stays empty.
#include "game/client/client.h"

int monstercount() { return 0; }
dynent *monsterat(int) { return nullptr; }
void clearmonsters() {}
void updatemonsters(int) {}
void showtimescore(int) {}
void monsterpain(dynent *, int, dynent *) {}
void monstersuicide(dynent *) {}
const char *monstername(const dynent *) { return "a monster"; }
