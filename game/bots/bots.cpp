// Bots: what the game tells the bots of items and spawns.
#include "game/bots/bots.h"

void botnoticeitem(int index) {}

void resetbotonspawn(playerent *d) {}
