// The game client core as the engine sees it: the names of the game's
// configuration files, the local player and the per-frame update.
#pragma once

#include "foundation/geom.h"
#include "foundation/tools.h"

// The least of a moving entity that the engine reads until the game's own
// records land: position, view angles in degrees, and the state (5 spectator).
struct dynent
{
    vec3 o;
    float yaw = 0, pitch = 0, roll = 0;
    int state = 0;
};

// A map entity as the game keeps it. Sound entities (type 6) name their map
// sound in attr1, their radius in attr2 and their size in attr3;
// soundplaying is set while a channel plays the entity's sound.
enum { ET_SOUND = 6 };
struct worldentity
{
    vec3 o;
    short attr1 = 0, attr2 = 0, attr3 = 0, attr4 = 0, attr5 = 0;
    uchar type = 0, reserved = 0;
    bool soundplaying = false;
};
// The game's one list of map entities.
growarray<worldentity *> &mapentities();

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
// Makes the local player record (start-up).
void createlocalplayer();
// Players, then monsters, then movable objects; 0 is the local player.
dynent *dynentat(int i);
// The local player.
extern dynent *player1;
// The game's per-frame update.
void updategame();
