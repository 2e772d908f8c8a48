// The bots and their waypoints: the least the game core calls until they
// land. This client runs no bot, so there is no state to free.
#include "game/client/client.h"

void trackplayerwaypoints() {}
void updatebots() {}
void freebotstate(playerent *d) { d->botstate = nullptr; }
void botattacked(playerent *, dynent *) {}
void botkilled(playerent *, dynent *) {}
// No bot runs here, so there is nothing to show of their states and routes.
void drawbotdebug() {}
