// Changing the map and mode. Only the local player's direct change exists
// so far; votes, the map rotation and demos take part in a change once they
// exist.
#include "game/server/serverimpl.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"

enum { MATCHLENGTH = 600000 };

// What a client keeps of the last map: nothing but its scores' history is
// gone, and its life sequence goes on.
static void resetformap(serverclient *c)
{
    gamestateblock &gs = c->state;
    c->mapvote[0] = '\0';
    c->modevote = INVALIDMODE;
    if(gs.state != CS_SPECTATOR) gs.state = gs.editstate = CS_DEAD;
    gs.maxhealth = 100;
    gs.respawn(100);
    gs.lastdeath = 0;
    gs.frags = gs.flags = gs.deaths = gs.teamkills = gs.shotdamage = gs.damage = 0;
    gs.timeplayed = 0;
    gs.effectiveness = 0;
    gs.lasttimeplayed = gamemillis;
    c->pushed = c->exceeded = 0;
    c->gameclip = false;
    c->clientmap[0] = '\0';
    c->mapcrc = 0;
    clearclientevents(c);
}

void switchmap(const char *name, int mode)
{
    serverstate &s = servstate;
    setpaused(false, nullptr);
    setgamespeed(100, nullptr);
    if(s.servmodeobject) s.servmodeobject->clearmode();
    deleteallbots();
    s.mode = mode;
    s.servermillis = 0;
    s.serverlimit = MATCHLENGTH;
    s.intermissionend = 0;
    s.nextexceeded = 0;
    copytext(s.mapname, name, sizeof(s.mapname));
    // The server reads no maps: the clients report the items.
    s.itemsunknown = true;
    clearserveritems();
    for(serverclient *c : joinedclients) c->state.timeplayed += gamemillis - c->state.lasttimeplayed;
    if(!validmode(mode) || modehas(mode, M_LOCALONLY)) dropremoteclients(DISC_LOCAL);
    sendformatted(-1, CHAN_MESSAGE, "risii", msg::mapswitch, s.mapname, mode, 1);
    clearteamscores();
    keptscores.clear();
    if(m_teammode(mode)) autoassignteams();
    selectservmode();
    if(m_timed(mode) && s.mapname[0]) sendformatted(-1, CHAN_MESSAGE, "ri2", msg::timeleft, MATCHLENGTH / 1000);
    bool spawns = validmode(mode) && !modehas(mode, M_LOCALONLY);
    for(serverclient *c : joinedclients)
    {
        resetformap(c);
        if(spawns && c->state.state != CS_SPECTATOR) sendspawnstate(c);
    }
    resetbotbalance();
    if(s.servmodeobject) s.servmodeobject->setupmode();
}

void forcelocalmap(const char *name, int mode)
{
    // Without a map rotation an empty name outside edit modes names no map.
    if(!name[0] && !m_edit(mode)) return;
    if(anyremoteclients())
        broadcasttextf("local player forced %s on map %s", modenameof(mode, "unknown"), name[0] ? name : "[new map]");
    switchmap(name, mode);
}

// Votes are counted once the map rotation exists; until then a vote is
// only kept with the client.
void mapvote(serverclient *c, const char *map, int mode)
{
    copytext(c->mapvote, map, sizeof(c->mapvote));
    c->modevote = mode;
}

// The server has no map of its own to compare against until maps can be
// uploaded; until then there is nothing to compare.
void checkmapcrcs(serverclient *c) {}
