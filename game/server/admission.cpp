// A client's life on the server at both ends: the greeting when its slot is
// accepted, admission of its join request, the spawn state each mode hands
// out, the welcome that brings a joining client up to date, and the clean-up
// when it leaves.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "foundation/crypto.h"
#include "foundation/random.h"
#include "foundation/wire.h"

#include <algorithm>
#include <cstdio>

// Ammunition that one pickup of each gun's ammo item gives (guns 1..5).
static const int pickupammo[GUN_PISTOL] = { 0, 10, 20, 5, 5, 10 };

static void greetclient(int n, bool local)
{
    serverclient *c = serverclientof(n);
    if(!c) return;
    c->number = c->owner = n;
    c->connectmillis = serverelapsedmillis;
    c->sessionid = newsessionid();
    c->local = local;
    connectingclients.add(c);
}

void acceptlocalclient(int n)
{
    greetclient(n, true);
    if(serverclient *c = serverclientof(n)) sendserverhello(c);
}

int acceptremoteclient(int n)
{
    greetclient(n, false);
    serverclient *c = serverclientof(n);
    if(!c) return DISC_MSGERR;
    if(!validmode(servstate.mode) || modehas(servstate.mode, M_LOCALONLY)) return DISC_LOCAL;
    sendserverhello(c);
    return DISC_NONE;
}

// Compares without an early exit, so the time taken tells nothing about
// how much of a guess was right.
static bool sametextconstant(const char *a, const char *b)
{
    size_t la = strlen(a), lb = strlen(b), n = la > lb ? la : lb;
    uint diff = uint(la ^ lb);
    for(size_t i = 0; i < n; i++) diff |= uint(uchar(i < la ? a[i] : 0) ^ uchar(i < lb ? b[i] : 0));
    return diff == 0;
}

bool checksessionpass(serverclient *c, const char *password, const char *answer)
{
    char text[2 * TEXTBUFLEN];
    int len = snprintf(text, sizeof(text), "%d %d ", c->number, c->sessionid);
    copytext(text + len, password, TEXTBUFLEN);
    char hash[PASSWORDDIGESTLEN + 1];
    if(!hashpassword(text, hash, sizeof(hash))) return false;
    bool same = sametextconstant(hash, answer);
    memset(text, 0, sizeof(text));
    return same;
}

int admitclient(serverclient *c, const char *answer)
{
    if(c->local) return DISC_NONE;
    if(!validmode(servstate.mode) || modehas(servstate.mode, M_LOCALONLY)) return DISC_LOCAL;
    // An address refused for its guesses has no password checked, not even
    // a right one: else the guessing would go on.
    uint address = clientaddress(c->number);
    if(passwordrefused(address)) return DISC_IPBAN;
    if(serverpass[0])
    {
        if(checksessionpass(c, serverpass, answer)) return DISC_NONE;
        return wrongpassword(address) ? DISC_IPBAN : DISC_PASSWORD;
    }
    if(adminpass[0] && checksessionpass(c, adminpass, answer)) return DISC_NONE;
    int reason = DISC_NONE;
    if(countclients(-1, false, true) >= maxclients) reason = DISC_MAXCLIENTS;
    else if(isbanned(address)) reason = DISC_IPBAN;
    else if(servstate.mastermode >= MM_PRIVATE && allowedaddresses.find(address) < 0) reason = DISC_PRIVATE;
    // A password that would have let a refused join in was a guess at the admin password.
    if(reason && adminpass[0] && answer[0] && wrongpassword(address)) reason = DISC_IPBAN;
    return reason;
}

// One gun from 1..5, drawn uniformly.
static int randomgun() { return randomint(5) + 1; }

void setupspawnstate(serverclient *c)
{
    gamestateblock &gs = c->state;
    int mode = servstate.mode;
    if(m_demo(mode)) gs.gunselect = GUN_FIST;
    else if(m_insta(mode))
    {
        gs.armour = 0;
        gs.health = 1;
        gs.gunselect = GUN_RIFLE;
        gs.ammo[GUN_RIFLE] = 100;
    }
    else if(m_regencapture(mode))
    {
        gs.armourtype = 0;
        gs.armour = 25;
        gs.gunselect = GUN_PISTOL;
        gs.ammo[GUN_PISTOL] = 40;
        gs.ammo[GUN_GL] = 1;
    }
    else if(m_tactics(mode))
    {
        gs.armourtype = 1;
        gs.armour = 100;
        gs.ammo[GUN_PISTOL] = 40;
        int g1 = randomgun(), g2 = randomgun();
        while(g2 == g1) g2 = randomgun();
        int times = m_noitems(mode) ? 2 : 1;
        gs.ammo[g1] = pickupammo[g1] * times;
        gs.ammo[g2] = pickupammo[g2] * times;
        if(m_noitems(mode)) gs.ammo[GUN_GL]++;
        gs.gunselect = g1;
    }
    else if(m_efficiency(mode))
    {
        gs.armourtype = 1;
        gs.armour = 100;
        gs.gunselect = GUN_CG;
        for(int gun = GUN_SG; gun <= GUN_GL; gun++) gs.ammo[gun] = 2 * pickupammo[gun];
        gs.ammo[GUN_CG] = pickupammo[GUN_CG];
    }
    else if(m_classicsp(mode))
    {
        gs.ammo[GUN_PISTOL] = 80;
        gs.ammo[GUN_GL] = 1;
    }
    else
    {
        gs.armourtype = 0;
        gs.armour = m_ctf(mode) || m_collect(mode) ? 50 : 25;
        gs.ammo[GUN_PISTOL] = m_dmsp(mode) ? 80 : 40;
        gs.ammo[GUN_GL] = 1;
    }
    gs.lifesequence = (gs.lifesequence + 1) & 0x7F;
}

void writeplayerinfo(serverclient *c, outpacket &p)
{
    if(c->state.bottype)
    {
        packint(p, msg::botinfo);
        packint(p, c->number);
        packint(p, c->owner);
        packint(p, c->state.bottype);
        packint(p, c->state.botskill);
        packint(p, c->playermodel);
        packstring(p, c->name);
        packstring(p, c->team);
    }
    else
    {
        packint(p, msg::playerinfo);
        packint(p, c->number);
        packstring(p, c->name);
        packstring(p, c->team);
        packint(p, c->playermodel);
    }
}

static void writeteamscore(const char *team, int score, void *arg)
{
    if(!score) return;
    outpacket &p = *static_cast<outpacket *>(arg);
    packstring(p, team);
    packint(p, score);
}

int buildjoinstate(outpacket &p, serverclient *c)
{
    serverstate &s = servstate;
    packint(p, msg::welcomestart);
    packint(p, msg::mapswitch);
    packstring(p, s.mapname);
    packint(p, s.mode);
    packint(p, s.itemsunknown ? 1 : 0);
    if(!c || (m_timed(s.mode) && s.mapname[0]))
    {
        int left = 0;
        if(s.servermillis < s.serverlimit && !s.intermissionend) left = std::max(secondstolimit(), 1);
        packint(p, msg::timeleft);
        packint(p, left);
    }
    writeitemstates(p);
    bool privileged = false;
    for(serverclient *o : joinedclients) if(o->privilege) privileged = true;
    if(s.mastermode != MM_OPEN || privileged)
    {
        packint(p, msg::privilegelist);
        packint(p, s.mastermode);
        for(serverclient *o : joinedclients)
        {
            if(o->privilege <= 0) continue;
            packint(p, o->number);
            packint(p, o->privilege);
        }
        packint(p, -1);
    }
    if(s.paused)
    {
        packint(p, msg::pausestate);
        packint(p, 1);
        packint(p, -1);
    }
    if(s.speed != 100)
    {
        packint(p, msg::speedstate);
        packint(p, s.speed);
        packint(p, -1);
    }
    if(m_teammode(s.mode))
    {
        packint(p, msg::teamscores);
        forteamscores(writeteamscore, &p);
        packstring(p, "");
    }
    if(c)
    {
        gamestateblock &gs = c->state;
        packint(p, msg::teamchange);
        packint(p, c->number);
        packstring(p, c->team);
        packint(p, -1);
        bool playable = validmode(s.mode) && (m_demo(s.mode) || !modehas(s.mode, M_LOCALONLY));
        if(gs.state == CS_SPECTATOR)
        {
            packint(p, msg::spectatechange);
            packint(p, c->number);
            packint(p, 1);
            sendformatted(-1, CHAN_MESSAGE, "rxi3", c->number, msg::spectatechange, c->number, 1);
        }
        else if(playable)
        {
            if(!s.servmodeobject || s.servmodeobject->mayspawn(c, true))
            {
                setupspawnstate(c);
                packint(p, msg::spawnloadout);
                packint(p, c->number);
                writegamestate(p, gs);
                gs.lastspawn = s.servermillis;
            }
            else
            {
                gs.state = CS_DEAD;
                packint(p, msg::forcedkill);
                packint(p, c->number);
                sendformatted(-1, CHAN_MESSAGE, "rxi2", c->number, msg::forcedkill, c->number);
            }
        }
        if(countclients() < 2)
        {
            if(s.servmodeobject) s.servmodeobject->writemodestate(c, p, true);
            return CHAN_MESSAGE;
        }
    }
    packint(p, msg::stateresume);
    for(serverclient *o : joinedclients)
    {
        if(o == c) continue;
        const gamestateblock &gs = o->state;
        packint(p, o->number);
        packint(p, gs.state);
        packint(p, gs.frags);
        packint(p, gs.flags);
        packint(p, gs.quadmillis);
        writegamestate(p, gs);
    }
    packint(p, -1);
    for(serverclient *o : joinedclients) if(o != c) writeplayerinfo(o, p);
    if(s.servmodeobject) s.servmodeobject->writemodestate(c, p, true);
    return CHAN_MESSAGE;
}

void sendjoinstate(serverclient *c)
{
    outpacket p(5000, 5000, true);
    int channel = buildjoinstate(p, c);
    ENetPacket *packet = p.finish();
    if(!packet) return;
    sendtoclients(c->number, channel, packet);
    if(!packet->referenceCount) enet_packet_destroy(packet);
}

// The joined client's record as the others see it.
static void sendinitclient(serverclient *c)
{
    outpacket p(MAXSERVERTEXT, MAXSERVERTEXT, true);
    writeplayerinfo(c, p);
    ENetPacket *packet = p.finish();
    if(!packet) return;
    sendtoclients(-1, CHAN_MESSAGE, packet, c->number);
    if(!packet->referenceCount) enet_packet_destroy(packet);
}

// Whether the map being played is one to join: an edit map while somebody
// is on it (or for the local player), or a named map whose match still
// runs, or that others still play in its intermission.
static bool servermapfor(serverclient *c)
{
    const serverstate &s = servstate;
    if(m_edit(s.mode) && (joinedclients.length() || c->local)) return true;
    if(!s.mapname[0]) return false;
    if(!m_timed(s.mode) || s.servermillis < s.serverlimit) return true;
    if(c->state.state == CS_SPECTATOR && !c->privilege && !c->local) return true;
    for(serverclient *o : joinedclients)
    {
        if(o == c || o->state.bottype || o->number >= BOTNUMBASE) continue;
        if(o->state.state != CS_SPECTATOR || o->local || o->privilege) return true;
    }
    return false;
}

void clientjoined(serverclient *c)
{
    // A demo being played starts again for the newcomer too.
    if(m_demo(servstate.mode)) stopdemoplayback();
    // Otherwise the rotation starts the map it stands at.
    if(!servermapfor(c)) rotatemap(false);
    servstate.stepping = true;
    int i = connectingclients.find(c);
    if(i >= 0) connectingclients.remove(i);
    joinedclients.add(c);
    c->connectreason = 0;
    c->authrequestid = 0;
    c->joined = true;
    c->clipboardwanted = serverelapsedmillis ? serverelapsedmillis : 1;
    if(servstate.mastermode >= MM_LOCKED) c->state.state = CS_SPECTATOR;
    resumescore(c);
    c->state.lasttimeplayed = servergamemillis;

    const char *team = m_teammode(servstate.mode) ? pickteam(c) : nullptr;
    copytext(c->team, team ? team : "good", 5);

    // Its welcome names the map: its edits are made on it (mapmessages.cpp).
    copytext(c->welcomemap, servstate.mapname, sizeof(c->welcomemap));
    sendjoinstate(c);
    sendinitclient(c);
    // In coop edit, its share of the pace of edits.
    telleditshares(c);
    // A newcomer may take a share of the bots.
    markbotrefresh(c);
    if(servermotd[0]) sendformatted(c->number, CHAN_MESSAGE, "ris", msg::servertext, servermotd);
    if(m_demo(servstate.mode)) startdemoplayback();
}

void clientleaving(int n)
{
    serverclient *c = serverclientof(n);
    if(!c) return;
    // What it sent that was relayed goes on before its buffers go with it:
    // the server's coop world ran its edits already.
    if(c->joined && !c->messages.empty()) flushserverpackets(true);
    leaveeditpace(c);
    coopworldleave(c);
    for(serverclient *o : joinedclients)
    {
        if(o->authkicktarget != n) continue;
        o->authrequestid = 0;
        o->authkicktarget = -1;
    }
    if(!c->joined)
    {
        int i = connectingclients.find(c);
        if(i >= 0) connectingclients.remove(i);
        return;
    }
    // A privilege is given up aloud; the master mode and a pause go when
    // nobody able to keep them is left.
    if(c->privilege) setprivilege(c, false, "", nullptr, nullptr, PRIV_MASTER, false, false);
    c->state.timeplayed += servergamemillis - c->state.lasttimeplayed;
    c->state.lasttimeplayed = servergamemillis;
    keepscore(c);
    if(servstate.servmodeobject) servstate.servmodeobject->leaveplay(c, true);
    sendformatted(-1, CHAN_MESSAGE, "rxi2", n, msg::playerleft, n);
    int i = joinedclients.find(c);
    if(i >= 0) joinedclients.remove(i);
    c->joined = false;
    handoverbots(c);
    markbotrefresh(c);
    if(!countclients(-1, false, true)) deleteallbots();
    if(!privilegedjoined(PRIV_MASTER))
    {
        servstate.mastermode = MM_OPEN;
        allowedaddresses.clear();
    }
    checkpause();
}

void localclientleaving(int n)
{
    // Demo playback stops with its viewer.
    if(m_demo(servstate.mode)) stopdemoplayback();
    clientleaving(n);
}

void suicide(serverclient *c)
{
    gamestateblock &gs = c->state;
    if(gs.state != CS_ALIVE) return;
    servmode *m = servstate.servmodeobject;
    int value = m ? m->fragvalueof(c, c) : fragvalue(c, c);
    gs.frags += value;
    gs.deaths++;
    int teamfrags = 0;
    if(m_teammode(servstate.mode) && teamhasscore(c->team))
    {
        teamfrags = teamscore(c->team) + value;
        setteamscore(c->team, teamfrags);
    }
    sendformatted(-1, CHAN_MESSAGE, "ri5", msg::fragged, c->number, c->number, gs.frags, teamfrags);
    c->position.clear();
    if(m) m->playerdied(c, nullptr);
    gs.state = CS_DEAD;
    gs.lastdeath = servstate.servermillis;
    gs.respawn(gs.maxhealth);
}
