// The game client core: the players, the match and the game's map entities.
// What the engine calls of it is declared in engine/gamehooks/gamehooks.h.
#pragma once

#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "foundation/tools.h"

struct worldentity;
struct databuffer;

// A player, monster or movable object; its body's state 5 is the spectator's.
struct dynent : physbody
{
    int clientnum = -1;     // the server's number for it, -1 when unknown
    int lifesequence = 0;   // counts spawns; updates from an earlier life are dropped
};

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
    bool attacking = false;
    bool botowned = false;  // a bot this client runs
    // Real-clock time of the last position update and the mean interval between them.
    int lastupdate = 0, plag = 0;
};

// Makes the local player (made when missing) a spectator or an ordinary player.
void setlocalspectator(bool on);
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

// Sets the current map name (curmapname reads it).
void setcurmapname(const char *name);

// --- What map files carry of the game ---
struct mapentity;

