// The game client core as the engine sees it: the names of the game's
// configuration files, the local player and the per-frame update.
#pragma once

struct dynent;

// Names of the game's configuration files.
const char *userconfigpath();      // "config.cfg", the saved configuration
const char *restorepointpath();    // "restore.cfg", written after the defaults ran
const char *defaultspath();        // "data/defaults.cfg"
const char *startupscriptpath();   // "autoexec.cfg"
const char *serverlistpath();      // "servers.cfg"
// Runs "auth.cfg" silently when present.
void execauthconfig();

// Whether the local player is a spectator (chooses the spectator bindings).
bool localplayerspectating();
// Makes the local player (made when missing) a spectator or an ordinary player.
void setlocalspectator(bool on);
// Width the game mode keeps free at the right of the console on a w x h screen.
int modeconsoleclip(int w, int h);
// Makes the local player record (start-up).
void createlocalplayer();
// Players, then monsters, then movable objects; 0 is the local player.
dynent *dynentat(int i);
// The local player.
extern dynent *player1;
// The game's per-frame update.
void updategame();
