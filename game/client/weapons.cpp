// The guns, projectiles and bouncers: the least the game flow calls until
// the weapons land. Nothing is fired, so nothing flies.
#include "game/client/client.h"

void updateweapons(int) {}
void clearprojectiles() {}
void clearbouncers() {}
void removeownedprojectiles(playerent *) {}
