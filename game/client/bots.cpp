// The bots: the least the game core calls until the bots think for
// themselves. No bot thinks, shows its state or minds being hurt yet.
#include "game/client/client.h"

void updatebots() {}
void botattacked(playerent *, dynent *) {}
// No bot runs here, so there is nothing to show of their states and routes.
void drawbotdebug() {}
