// Game client core: the least the engine needs until the game itself lands.
#include "game/client/client.h"
#include "engine/script/script.h"

const char *userconfigpath() { return "config.cfg"; }
const char *restorepointpath() { return "restore.cfg"; }
const char *defaultspath() { return "data/defaults.cfg"; }
const char *startupscriptpath() { return "autoexec.cfg"; }
const char *serverlistpath() { return "servers.cfg"; }

void execauthconfig() { runscriptfile("auth.cfg", false); }

dynent *player1 = nullptr;

// State 5 is the spectator's.
bool localplayerspectating() { return player1 && player1->state == 5; }

void createlocalplayer() { if(!player1) player1 = new dynent; }
dynent *dynentat(int i) { return i == 0 ? player1 : nullptr; }
void updategame() {}
