// The server tick: the game clock runs while somebody has joined, clients
// that never join are let go, clients that ran ahead of the speed their
// knockbacks explain are dropped, and the intermission starts on time.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

enum { JOINTIMEOUT = 15000, PUSHALLOWANCE = 2500, PEERLESSALLOWANCE = 3000, INTERMISSIONTIME = 10000 };

// Who may pause the game and change its speed: with these on, only
// administrators (and the local player); off, masters too.
INTVAR(restrictpausegame, 0, 1, 1);
INTVAR(restrictgamespeed, 0, 1, 1);

bool privilegedjoined(int privilege)
{
    for(serverclient *c : joinedclients) if(c->local || c->privilege >= privilege) return true;
    return false;
}

void checkpause()
{
    if(servstate.paused && !privilegedjoined(restrictpausegame ? PRIV_ADMIN : PRIV_MASTER)) setpaused(false, nullptr);
}

int pushrange(serverclient *c)
{
    ENetPeer *peer = clientpeer(c->owner);
    return peer ? int(peer->roundTripTime + peer->roundTripTimeVariance) + PUSHALLOWANCE : PEERLESSALLOWANCE;
}

void setpushed(serverclient *c)
{
    servertime now = servstate.servermillis;
    int range = pushrange(c);
    if(now > c->pushed) c->pushed = now;
    if(c->exceeded && c->exceeded >= c->pushed - range && c->exceeded <= c->pushed + range) c->exceeded = 0;
}

bool matchover()
{
    const serverstate &s = servstate;
    return m_timed(s.mode) && s.mapname[0] && s.servermillis >= s.serverlimit;
}

void startintermission()
{
    serverstate &s = servstate;
    if(s.servermillis < s.serverlimit) s.serverlimit = s.servermillis;
    if(s.intermissionend) return;
    sendformatted(-1, CHAN_MESSAGE, "ri2", msg::timeleft, 0);
    if(s.servmodeobject) s.servmodeobject->modeintermission();
    setgamespeed(100, nullptr);
    s.intermissionend = s.servermillis + INTERMISSIONTIME;
}

// Drops every living player whose fast movement no knockback explains
// within its allowance; remembers when the next one falls due.
static void checkexceeded()
{
    serverstate &s = servstate;
    s.nextexceeded = 0;
    for(int i = joinedclients.length() - 1; i >= 0; i--)
    {
        serverclient *c = joinedclients[i];
        if(c->state.bottype || c->state.state != CS_ALIVE || !c->exceeded) continue;
        servertime due = c->exceeded + pushrange(c);
        if(due < s.servermillis) dropclient(c->number, DISC_MSGERR);
        else if(!s.nextexceeded || due < s.nextexceeded) s.nextexceeded = due;
    }
}

void servertick()
{
    serverstate &s = servstate;
    bool running = s.stepping && !s.paused;
    if(running)
    {
        s.servermillis += framemillis;
        if(m_demo(s.mode)) readdemorecords();
        else if(!matchover())
        {
            processevents();
            updateitems(framemillis);
            if(joinedclients.length() && !m_demo(s.mode))
            {
                maintainbots();
                if(s.servmodeobject) s.servmodeobject->modeupdate();
            }
        }
    }
    // From the last so that a drop does not skip the next one.
    for(int i = connectingclients.length() - 1; i >= 0; i--)
    {
        serverclient *c = connectingclients[i];
        if(!c->local && serverelapsedmillis - c->connectmillis > JOINTIMEOUT) dropclient(c->number, DISC_TIMEOUT);
    }
    if(s.nextexceeded && s.nextexceeded < s.servermillis && (!m_timed(s.mode) || s.servermillis < s.serverlimit))
        checkexceeded();
    if(running)
    {
        if(m_timed(s.mode) && s.mapname[0] && s.servermillis - framemillis > 0 && s.servermillis >= s.serverlimit &&
           !s.intermissionend)
            startintermission();
        // The intermission is over: the votes decide, else the rotation.
        if(s.intermissionend > 0 && s.intermissionend < s.servermillis)
        {
            s.intermissionend = -1;
            stopdemorecording();
            countvotes(true);
        }
    }
    expirebans();
    updateeditpace();
    if(s.teamkillspending) enforceteamkills();
    s.stepping = joinedclients.length() > 0;
}
