// Game client core: the least the engine needs until the game itself lands.
#include "game/client/client.h"
#include "engine/script/script.h"
#include "engine/net/net.h"
#include "game/protocol/protocol.h"
#include "foundation/wire.h"

const char *userconfigpath() { return "config.cfg"; }
const char *restorepointpath() { return "restore.cfg"; }
const char *defaultspath() { return "data/defaults.cfg"; }
const char *startupscriptpath() { return "autoexec.cfg"; }
const char *serverlistpath() { return "servers.cfg"; }

void execauthconfig() { runscriptfile("auth.cfg", false); }

playerent *player1 = nullptr;

// State 5 is the spectator's.
enum { STATE_SPECTATOR = 5 };
bool localplayerspectating() { return player1 && player1->state == STATE_SPECTATOR; }
void setlocalspectator(bool on)
{
    createlocalplayer();
    player1->state = on ? STATE_SPECTATOR : 0;
}

void createlocalplayer()
{
    if(player1) return;
    player1 = new playerent;
    copytext(player1->name, "unnamed", sizeof(player1->name));
}
physbody *dynentat(int i) { return i == 0 ? player1 : nullptr; }
physbody *localplayer() { return player1; }
void updategame()
{
    pollconnection();
    // The connection may have gone while it was serviced.
    if(sessionconnected) sendupdates(false);
}
// No game mode draws beside the console yet.
int modeconsoleclip(int w, int h) { return 0; }
// The scoreboard is not built yet: it adds no window.
void addscoreboardgui() {}

// --- The match -------------------------------------------------------------
// The clock and the team scores; the modes and items arrive with the game.
int remainingseconds = 0, intermission = 0;

void beginmatch()
{
    intermission = 0;
    clearteamfrags();
}

void updateremainingtime(int secs)
{
    remainingseconds = secs > 0 ? secs : 0;
    if(!secs) intermission = 1;
}

struct teamfrags
{
    char team[MAXPLAYERTEAMLEN + 1];
    int frags;
};
static growarray<teamfrags> teamscores;
// A server names the teams; one that names ever more of them is not followed.
enum { MAXTEAMSCORES = 64 };

void setteamfrags(const char *team, int frags)
{
    for(teamfrags &t : teamscores) if(!strcmp(t.team, team)) { t.frags = frags; return; }
    if(teamscores.length() >= MAXTEAMSCORES) return;
    teamfrags &t = teamscores.add();
    copytext(t.team, team, sizeof(t.team));
    t.frags = frags;
}

int getteamfrags(const char *team)
{
    for(const teamfrags &t : teamscores) if(!strcmp(t.team, team)) return t.frags;
    return -1;
}

void clearteamfrags() { teamscores.shrink(0); }

// The map holds no items of the game yet.
void setupitemspawns(bool) {}
void clearitemspawns() {}
void writeitemlist(databuffer &p)
{
    packint(p, msg::itemstates);
    packint(p, -1);
}

void resetplayerforlife(playerent *d)
{
    d->vel = d->falling = vec3(0, 0, 0);
    d->move = d->strafe = 0;
    d->health = d->maxhealth;
    d->armour = d->armourtype = d->quadmillis = 0;
    d->gunselect = 6;
    for(int &a : d->ammo) a = 0;
    d->ammo[0] = 1;
    d->attacking = false;
    d->lasttaunt = 0;
}
