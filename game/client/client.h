// The game client core as the engine sees it: the names of the game's
// configuration files, the local player and the per-frame update.
#pragma once

#include "engine/physics/physics.h"
#include "foundation/tools.h"

struct worldentity;

// A player, monster or movable object; state 5 is the spectator's.
struct dynent : physbody
{
    int state = 0;
    int clientnum = -1;     // the server's number for it, -1 when unknown
    int lifesequence = 0;   // counts spawns; updates from an earlier life are dropped
};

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
// The player with that client number (the local one included), or null.
dynent *clientplayer(int cn);
// The record of another player, made when missing (null for a number out of range).
dynent *newclient(int cn);
void removeclient(int cn);
// Forgets every other player (disconnect).
void clearotherplayers();
// The game's per-frame update.
void updategame();

// --- The game's map entities (the engine's entity store works on this list) ---
// The list of map entity records; indices are the entities' names everywhere.
growarray<worldentity *> &mapentities();
// A new record: flags clear, white light from above, no partner.
worldentity *newmapentity();
void freemapentity(worldentity *e);
// Frees every map entity and empties the list (map reset).
void clearmapentities();
// Type names: the engine's 0..7, the game's from 8; empty past the last.
const char *enttypename(int type);
// Whether a game entity looks for a partner, and which candidates it takes.
bool entattaches(const worldentity &e);
bool entattachtarget(const worldentity &e, const worldentity &candidate);
// Adjusts an entity placed in edit mode.
void orientnewentity(worldentity &e);
// The game's own description of an entity; false to use the generic text.
bool describegameentity(const worldentity &e, char *buf);
// Extra text shown after an entity's type name.
const char *entinfotext(const worldentity &e);
// The model the game shows for an entity, or none.
const char *entmodelname(const worldentity &e);
// The game's own markers of an entity in edit mode.
void drawentityguides(const worldentity &e, bool colours);
// An entity changed; local changes are sent to the other players.
void onentityedit(int index, bool local);
// The current map name (empty when none) and the hook after a map started.
const char *curmapname();
void onmapload(const char *name);

// --- What map files carry of the game ---
struct mapentity;
// Bytes of game data stored after each entity (0 in this game).
int entextrasize();
// The game's own upgrade of an entity read from a map of that version;
// extras are its entextrasize bytes, or none.
void upgradegameentity(mapentity &e, const uchar *extras, int version);
// The game's own block of a map file.
void readmapextras(const uchar *data, int len);
// What the game writes of its own into a map: the block, and the
// entextrasize bytes of one entity.
void writemapextras(bytevector &out);
void writeentextras(const mapentity &e, uchar *out);
// The game mode's text for the loading screen, or none; loads the game's
// models and sounds for a new map.
const char *modeinfotext();
void loadgameassets();
