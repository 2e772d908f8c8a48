// Game flow: the start of a match, spawning and respawning, the per-frame
// game update with its fixed order of work, the motion of the other players
// between their updates, single-player slow motion, and the intermission.
// Also the small questions the engine asks of the game: the names of the
// configuration files, the width the mode keeps beside the console, and
// what happens on entering edit mode.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "game/bots/bots.h"
#include "engine/model/model.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/physics/physics.h"
#include "foundation/wire.h"

#include <algorithm>
#include <cstdint>
#include <limits>

const char *userconfigpath() { return "config.cfg"; }
const char *restorepointpath() { return "restore.cfg"; }
const char *defaultspath() { return "data/defaults.cfg"; }
const char *startupscriptpath() { return "autoexec.cfg"; }
const char *serverlistpath() { return "servers.cfg"; }

void execauthconfig() { runscriptfile("auth.cfg", false); }
// The game client takes no command-line option of its own: the server's
// parser gets every one.
bool parseclientarg(const char *) { return false; }

bool localplayerspectating() { return player1 && player1->state == CS_SPECTATOR; }
void setlocalspectator(bool on)
{
    createlocalplayer();
    bool was = player1->state == CS_SPECTATOR;
    player1->state = on ? CS_SPECTATOR : CS_ALIVE;
    if(was != on) leavefollow();
}

int modeconsoleclip(int w, int h)
{
    clientmode *m = currentclientmode();
    return m ? m->consoleclipwidth(w, h) : 0;
}

// Entering edit mode: nothing that flies stays, and in the classic
// single-player mode the monsters and movable objects go and the level's
// triggers start again.
void prepareedit()
{
    if(m_classicsp(currentmode))
    {
        clearmovables();
        clearmonsters();
        resettriggers();
    }
    clearprojectiles();
    clearbouncers();
}

// The local player's side of an edit-mode switch.
void playereditmode(bool on)
{
    createlocalplayer();
    if(on)
    {
        player1->savedstate = player1->state;
        player1->state = CS_EDITING;
        return;
    }
    player1->state = player1->savedstate;
    // From the eye to the feet: placing raises it again.
    player1->position.z -= player1->eyeheight;
    placeentity(*player1, false);
}

// After the player switched edit mode itself: the server learns it, a
// player that entered dead leaves dead, one that edits after dying sees no
// scoreboard, and a spawn request or self-kill may be sent again.
void edittoggled(bool on)
{
    createlocalplayer();
    queuemessage(msg::editmodeswitch, "ri", on ? 1 : 0);
    if(player1->state == CS_DEAD) setdead(player1, true);
    else if(player1->state == CS_EDITING && player1->savedstate == CS_DEAD) setscoreboard(false);
    resetzoom();
    player1->lastspawnrequest = player1->lastsuicidesent = -2;
}

// --- The match state ---------------------------------------------------------------
int intermission = 0, matchstart = 0, matchstartreal = 0, matchend = -1, respawnpoint = -1, lasthittime = 0,
    respawnwaitstart = 0, lastregentime = 0;
int deathammo[NUMGUNS] = {};

INTVARF(smoothmove, 0, 75, 100, IDF_PERSISTENT);
INTVARF(smoothdist, 0, 32, 64, IDF_PERSISTENT);
// Turning slow motion off in a single-player game gives the normal speed back at once.
INTVARFN(slowmosp, 0, 0, 1, IDF_PERSISTENT, { if(m_sp(currentmode) && !slowmosp) setclientspeed(100); });
INTVARF(spawnwait, 0, 0, 1000, IDF_PERSISTENT);
INTVARF(showmodeinfo, 0, 1, 1, IDF_PERSISTENT);

// Local-only modes, and an invalid mode number, spawn without the server.
static bool spawnslocally() { return !validmode(currentmode) || modehas(currentmode, M_LOCALONLY); }

int spawnrequestkey(const playerent *d)
{
    // Unsigned: the life counter is -1 after a match start, and the bits
    // must be those of the shifted value all the same.
    uint seconds = uint(gamemillis / 1000) & 0xFFFF;
    return int((uint(d->lifeserial) << 16) | seconds);
}

void beginmatch()
{
    clearmovables();
    clearmonsters();
    clearprojectiles();
    clearbouncers();
    clearragdolls();
    clearteamfrags();
    for(playerent *d : players)
    {
        d->frags = d->flags = d->deaths = d->totaldamage = d->totalshots = 0;
        d->maxhealth = 100;
        d->lifeserial = -1;
        d->lastsuicidesent = d->lastspawnrequest = -2;
    }
    selectclientmode();
    intermission = 0;
    matchstartreal = matchstart = 0;
    matchend = -1;
    if(clientmode *m = currentclientmode())
    {
        m->loadmodeassets();
        m->startmodemap();
    }
    consoleprint(CON_GAMEINFO, "\f2game mode is %s", modenameof(currentmode, "unknown"));
    if(validmode(currentmode))
    {
        if(m_sp(currentmode))
        {
            deftextbuf(alias, "bestscore_%s", curmapname());
            const char *best = aliastext(alias);
            if(best[0]) consoleprint(CON_GAMEINFO, "\f2try to beat your best score so far: %s", best);
        }
        else if(showmodeinfo && modedescriptionof(currentmode))
            consoleprint(CON_GAMEINFO, "\f0%s", modedescriptionof(currentmode));
    }
    createlocalplayer();
    if(playermodel != player1->playermodel) sendplayermodel(playermodel);
    setscoreboard(false);
    resetzoom();
    lasthittime = 0;
    if(hasident("mapstart")) evalint("mapstart");
}

// The state a player takes on a spawn: the local player edits while edit
// mode is on and stays a spectator; everybody else lives.
static void spawnstate(playerent *d)
{
    if(d != player1) d->state = CS_ALIVE;
    else if(editing) d->state = CS_EDITING;
    else if(d->state != CS_SPECTATOR) d->state = CS_ALIVE;
}

// Puts a player at a start: the mode's choice, else a player start (the
// local player's respawn point when it has touched one).
static void placeforspawn(playerent *d, bool userespawnpoint)
{
    if(clientmode *m = currentclientmode()) m->choosespawn(d);
    else placeatstart(*d, userespawnpoint && d == player1 && respawnpoint >= 0 ? respawnpoint : -1, 0);
}

void spawnplayer(playerent *d)
{
    placeforspawn(d, true);
    resetforspawn(d);
    spawnstate(d);
}

void onmapload(const char *name)
{
    writewaypointfile(false, curmapname());
    wipewaypoints(true);
    respawnpoint = -1;
    createlocalplayer();
    if(spawnslocally())
    {
        placeforspawn(player1, false);
        resetforspawn(player1);
        spawnstate(player1);
    }
    else placeatstart(*player1, -1, 0);
    clearitemspawns();
    setcurmapname(name);
}

void respawnself()
{
    if(clientpaused()) return;
    createlocalplayer();
    if(spawnslocally())
    {
        spawnplayer(player1);
        setscoreboard(false);
        lasthittime = 0;
        if(clientmode *m = currentclientmode()) m->onrespawn(player1);
        return;
    }
    int key = spawnrequestkey(player1);
    if(key == player1->lastspawnrequest) return;
    queuemessage(msg::spawnrequest, "rc", player1);
    player1->lastspawnrequest = key;
}

void tryrespawn()
{
    if(!player1 || player1->state != CS_DEAD) return;
    player1->attackheld = false;
    clientmode *m = currentclientmode();
    if(m && m->spawndelay(player1) > 0)
    {
        respawnwaitstart = gamemillis;
        return;
    }
    if(gamemillis < player1->lastpaintime + spawnwait) return;
    if(m_dmsp(currentmode))
    {
        requestmapmode(curmapname(), currentmode);
        return;
    }
    respawnself();
    if(m_classicsp(currentmode))
    {
        consoleprint(CON_GAMEINFO, "\f2You wasted another life! The monsters stole your armour and some ammo...");
        for(int gun = 0; gun < NUMGUNS; gun++)
        {
            if(gun == GUN_PISTOL) continue;
            int c = deathammo[gun];
            player1->ammo[gun] = c > 5 ? std::max(5, c / 3) : c;
        }
    }
}

void setattack(bool on)
{
    if(intermission) return;
    createlocalplayer();
    player1->attackheld = on;
    if(on) tryrespawn();
}

bool mayjump()
{
    if(!intermission) tryrespawn();
    return player1 && player1->state != CS_DEAD && !intermission;
}

// --- Each frame ------------------------------------------------------------------
// Single-player slow motion: the game runs at the player's health, and
// health comes back the slower the lower it is.
static void slowmotion()
{
    if(!slowmosp) return;
    setclientspeed(intermission ? 100 : clampvalue(player1->health, 25, 200));
    if(player1->health >= player1->maxhealth) return;
    int health = player1->health;
    if(gamemillis - std::max(lastregentime, matchstart) > health * health / 2)
    {
        lastregentime = gamemillis;
        player1->health++;
    }
}

static void updatelocalplayer(int frametime)
{
    if(player1->state == CS_DEAD)
    {
        if(player1->ragdoll) advanceragdoll(player1);
        else if(gamemillis - player1->lastpaintime < 2000)
        {
            player1->move = player1->strafe = 0;
            moveentity(*player1, 10, true);
        }
        return;
    }
    if(intermission) return;
    if(player1->ragdoll) freeragdoll(player1);
    moveentity(*player1, 10, true);
    swayhudgun(frametime);
    touchmapitems(player1);
    if(m_sp(currentmode))
    {
        slowmotion();
        if(m_classicsp(currentmode)) checktriggers();
    }
    else if(clientmode *m = currentclientmode()) m->touchmodeitems(player1);
}

void updategame()
{
    createlocalplayer();
    if(!matchstart)
    {
        matchstart = gamemillis;
        matchstartreal = elapsedmillis;
        return;
    }
    int frametime = framemillis;
    if(!frametime)
    {
        pollconnection();
        if(player1->cn >= 0) sendupdates(false);
        return;
    }
    advancephysics();
    trackplayerwaypoints();
    if(player1->state != CS_DEAD && !intermission && player1->quadleft) quadcountdown(frametime, player1);
    updateweapons(frametime);
    updateotherplayers(frametime);
    updatebots();
    moveragdolls();
    pollconnection();
    // The connection may have gone while it was serviced, and the players with it.
    updatemovables(frametime);
    updatemonsters(frametime);
    updatelocalplayer(frametime);
    if(player1->cn >= 0) sendupdates(false);
}

// Brings a yaw back into 0..360 after a step.
static float wrapyaw(float yaw)
{
    if(yaw >= 360) yaw -= 360;
    else if(yaw < 0) yaw += 360;
    return yaw;
}

// Moves a remote player towards its last received position: the move
// predicted from there, plus what is left of the correction.
static void predictplayer(playerent *d)
{
    if(!smoothmove || d->smoothstart <= 0)
    {
        moveentity(*d, 1, false);
        return;
    }
    d->position = d->stepposition;
    d->yaw = d->netyaw;
    d->pitch = d->netpitch;
    d->roll = d->netroll;
    moveentity(*d, 1, false);
    d->stepposition = d->position;
    float k = 1.0f - float(gamemillis - d->smoothstart) / smoothmove;
    if(k <= 0) return;
    d->position += d->drawoffset * k;
    d->yaw = wrapyaw(d->yaw + d->yawstep * k);
    d->pitch += d->pitchstep * k;
    d->roll += d->rollstep * k;
}

void updateotherplayers(int frametime)
{
    for(playerent *d : players)
    {
        if(d == player1 || d->botbrain) continue;
        if(d->state == CS_DEAD && d->ragdoll) advanceragdoll(d);
        else if(!intermission)
        {
            if(gamemillis - d->lastshottime >= d->shotwait) d->shotwait = 0;
            if(d->quadleft) quadcountdown(frametime, d);
        }
        int lag = elapsedmillis - d->lastposupdate;
        if(!lag || intermission) continue;
        if(lag > 1000 && d->state == CS_ALIVE)
        {
            d->state = CS_LAGGED;
            continue;
        }
        if(d->state == CS_ALIVE || d->state == CS_EDITING) predictplayer(d);
        else if(d->state == CS_DEAD && !d->ragdoll && gamemillis - d->lastpaintime < 2000) moveentity(*d, 1, true);
    }
}

// --- The end of a match ---------------------------------------------------------------
void updateremainingtime(int secs)
{
    if(secs > 0)
    {
        // The server's count can be anything: the end saturates at the
        // last millisecond the clock holds.
        int64_t end = int64_t(gamemillis) + int64_t(secs) * 1000;
        matchend = int(std::min<int64_t>(end, std::numeric_limits<int>::max()));
        return;
    }
    intermission = 1;
    createlocalplayer();
    player1->attackheld = false;
    if(clientmode *m = currentclientmode()) m->onmatchend();
    const playerent *d = player1;
    consoleprint(CON_GAMEINFO, "\f2intermission:");
    consoleprint(CON_GAMEINFO, "\f2game has ended!");
    if(m_ctf(currentmode)) consoleprint(CON_GAMEINFO, "\f2player frags: %d, flags: %d, deaths: %d", d->frags, d->flags, d->deaths);
    else if(m_collect(currentmode))
        consoleprint(CON_GAMEINFO, "\f2player frags: %d, skulls: %d, deaths: %d", d->frags, d->flags, d->deaths);
    else consoleprint(CON_GAMEINFO, "\f2player frags: %d, deaths: %d", d->frags, d->deaths);
    int accuracy = d->totaldamage * 100 / std::max(1, d->totalshots);
    consoleprint(CON_GAMEINFO, "\f2player total damage dealt: %d, damage wasted: %d, accuracy(%%): %d", d->totaldamage,
                 d->totalshots - d->totaldamage, accuracy);
    if(m_sp(currentmode)) timescore(accuracy);
    setscoreboard(true);
    resetzoom();
    if(hasident("intermission")) evalint("intermission");
}
