// Movable objects and platforms: the least the game flow calls until they
// land. The map places none yet.
#include "game/client/client.h"

int movablecount() { return 0; }
dynent *movableat(int) { return nullptr; }
void clearmovables() {}
void updatemovables(int) {}
void movablehit(dynent *, int, dynent *, const vec3 &, int) {}
void movablesuicide(dynent *) {}

void drawmovables() {}
