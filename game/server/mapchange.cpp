// Changing the map and mode: everything a new match resets, and the local
// player's direct change.
#include "game/server/serverimpl.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"

#include <algorithm>
#include <cstring>

enum { MATCHLENGTH = 600000 };

// What a client keeps of the last map: nothing but its life sequence.
static void resetformap(serverclient *c)
{
    gamestateblock &gs = c->state;
    c->mapvote[0] = '\0';
    c->modevote = INVALIDMODE;
    if(gs.state != CS_SPECTATOR) gs.state = gs.editstate = CS_DEAD;
    gs.maxhealth = 100;
    gs.respawn(100);
    gs.lastdeath = 0;
    gs.frags = gs.flags = gs.deaths = gs.teamkills = gs.shotdamage = gs.damage = gs.tokens = 0;
    gs.timeplayed = 0;
    gs.effectiveness = 0;
    gs.lasttimeplayed = servergamemillis;
    c->pushed = c->exceeded = 0;
    c->gameclip = false;
    c->clientmap[0] = '\0';
    c->mapcrc = 0;
    c->mapwarned = false;
    clearclientevents(c);
    // Entering edit mode counts as activity once more on the new map.
    c->editmodecounted = false;
}

// Every joined client made what it sends until it reports the new map on
// the old one (mapmessages.cpp): its edits are dropped until then. One
// whose report of the map its welcome named may still be on its way skips
// that one.
static void markmapsstale()
{
    for(serverclient *c : joinedclients)
    {
        c->mapstale = true;
        c->stalewelcome = !c->mapreported && strcmp(c->welcomemap, servstate.mapname) != 0;
    }
}

void switchmap(const char *name, int mode)
{
    serverstate &s = servstate;
    // What was relayed on the old map reaches everyone before the switch.
    flushserverpackets(true);
    if(m_demo(s.mode)) stopdemoplayback();
    else stopdemorecording();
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
    loaditemspawns();
    coopworldstart();
    keptscores.clear();
    teamkillrecords.clear();
    s.teamkillspending = false;
    for(serverclient *c : joinedclients) c->state.timeplayed += servergamemillis - c->state.lasttimeplayed;
    if(!validmode(mode) || modehas(mode, M_LOCALONLY)) dropremoteclients(DISC_LOCAL);
    markmapsstale();
    sendformatted(-1, CHAN_MESSAGE, "risii", msg::mapswitch, s.mapname, mode, 1);
    clearteamscores();
    if(m_teammode(mode)) autoassignteams();
    selectservmode();
    if(m_timed(mode) && s.mapname[0])
    {
        int left = s.servermillis < s.serverlimit && !s.intermissionend ? std::max(1, secondstolimit()) : 0;
        sendformatted(-1, CHAN_MESSAGE, "ri2", msg::timeleft, left);
    }
    bool spawns = validmode(mode) && !modehas(mode, M_LOCALONLY);
    for(serverclient *c : joinedclients)
    {
        resetformap(c);
        if(spawns && c->state.state != CS_SPECTATOR) sendspawnstate(c);
    }
    resetbotbalance();
    // Coop edit: everyone learns its share of the pace of edits.
    telleditshares();
    // A new recording starts before the mode sets up, so that it keeps
    // what the set-up tells the players.
    if(m_demo(mode))
    {
        if(joinedclients.length()) startdemoplayback();
    }
    else if(s.demonextmatch)
    {
        s.demonextmatch = false;
        startdemorecording();
    }
    if(s.servmodeobject) s.servmodeobject->setupmode();
}

void forcelocalmap(const char *name, int mode)
{
    textbuf map;
    copytext(map, name, sizeof(map));
    if(!map[0] && !m_edit(mode) && !rotationmapfor(mode, map)) return;
    if(anyremoteclients())
        broadcasttextf("local player forced %s on map %s", modenameof(mode, "unknown"), map[0] ? map : "[new map]");
    switchmap(map, mode);
}
