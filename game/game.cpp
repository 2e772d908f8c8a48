// Game client core: the least the engine needs until the game itself lands.
#include "game/game.h"

const char *userconfigpath() { return "config.cfg"; }
const char *restorepointpath() { return "restore.cfg"; }
const char *defaultspath() { return "data/defaults.cfg"; }
const char *startupscriptpath() { return "autoexec.cfg"; }
const char *serverlistpath() { return "servers.cfg"; }

// Stand-in: no player exists yet, so nobody spectates.
bool localplayerspectating() { return false; }
