// The game client core as the engine sees it: the names of the game's
// configuration files, the local player and the per-frame update.
#pragma once

#include "engine/physics/physics.h"
#include "foundation/tools.h"

struct worldentity;
struct databuffer;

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

// A player as the game keeps it: the local one, the others the server told
// about, and bots. Names hold at most 15 characters, teams at most 4.
enum { MAXPLAYERNAMELEN = 15, MAXPLAYERTEAMLEN = 4, NUMPLAYERGUNS = 7 };
struct playerent : dynent
{
    char name[MAXPLAYERNAMELEN + 1] = "";
    char team[MAXPLAYERTEAMLEN + 1] = "";
    int playermodel = 0, privilege = 0, ping = 0;
    int frags = 0, flags = 0, deaths = 0;
    int health = 100, maxhealth = 100, armour = 0, armourtype = 0, quadmillis = 0;
    int gunselect = 6, ammo[NUMPLAYERGUNS] = {};
    int lasttaunt = 0, editstate = 0;
    float aboveeye = 1;
    bool attacking = false;
    bool botowned = false;  // a bot this client runs
    // Real-clock time of the last position update and the mean interval between them.
    int lastupdate = 0, plag = 0;
};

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
extern playerent *player1;
// The player with that client number (the local one included), or null; never creates.
playerent *clientplayer(int cn);
// The record of a player, made when missing for 0..255; other numbers are an
// illegal message (reported, no disconnect) and give null.
playerent *newclientplayer(int cn);
// Removes another player, announcing "leave:" when asked.
void clientleft(int cn, bool announce);
// Forgets every other player (disconnect).
void clearotherplayers();
// The other players in client-number order (null entries skipped by callers).
const growarray<playerent *> &otherplayers();
// The local player as a fresh player: life sequence 0, alive, no privilege.
void resetlocalplayer();
// The player's name for messages: the name, with the client number beside it
// when another player has the same name; alt replaces the name when given.
const char *colouredname(const playerent *d, const char *alt = nullptr, const char *prefix = "", const char *suffix = "");
// The game's per-frame update: the server connection and what goes to it.
void updategame();

// --- The match (what the protocol calls of the game) ---
// Starts the match on the newly loaded map.
void beginmatch();
// Seconds left in the match; 0 starts the intermission.
void updateremainingtime(int secs);
extern int remainingseconds, intermission;
// A team's frag count in the table of team scores (added when new); -1 when unknown.
void setteamfrags(const char *team, int frags);
int getteamfrags(const char *team);
void clearteamfrags();
// Which items lie in the map at the start of a match (all when forced).
void setupitemspawns(bool forced);
void clearitemspawns();
// Writes itemstates: the index and type of every item the map holds, then -1.
void writeitemlist(databuffer &p);
// A player's state for a new life (health, armour, guns); the life sequence stays.
void resetplayerforlife(playerent *d);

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
void setcurmapname(const char *name);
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

// --- What the renderer's camera and frame ask of the game ---
// Called at the start of the camera update.
void followcamera();
// Whether the viewed player is dead (the camera then detaches).
bool viewerdead();
// Whether the third-person camera collides with the world.
bool cameracollides();
// The game's models; the first-person gun.
void drawgamemodels(bool mainpass);
void drawviewgun();
