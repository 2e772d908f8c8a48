// The skull collector modes on the server: the bases of the map, the skulls
// lying in the world, the two team scores, what deaths and departures drop
// or take away, expiry, and the clients' pickups, deliveries and thefts.
#include "game/server/serverimpl.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "foundation/random.h"

#include <algorithm>

// Skulls lie in one array, each with an id, a team, a creation time and a dropper, which is a
// client number, SKULLGONE once that client has left, or ~b for one stolen from base b. A death
// replaces the victim's tokens with new skulls, takeskull turns skulls into tokens, and
// deliverskulls turns tokens into score at the other team's base or steals a point back.
// modeupdate removes skulls that have lain too long. While awaitingbases is set, drops, pickups
// and deliveries are all refused.
enum { SKULLPACKET = 300, MAXGONESKULLS = 15 };

static void sendpacket(outpacket &p)
{
    ENetPacket *packet = p.finish();
    if(!packet) return;
    sendtoclients(-1, CHAN_MESSAGE, packet);
    // A packet that no peer queued has no references in ENet and must be freed here.
    if(!packet->referenceCount) enet_packet_destroy(packet);
}

int collectservmode::nextskullid()
{
    // Starts again at 1 instead of overflowing. Ids stay positive, which lets -1 end the id lists
    // in the messages.
    lastskullid = lastskullid < INT_MAX ? lastskullid + 1 : 1;
    return lastskullid;
}

// The order of the array is not kept, so loops that remove skulls run from the end down and hold
// no index across the call.
void collectservmode::removeskull(int i)
{
    skulls.removeunordered(i);
}

// Opens the expiry list in p before the first removed id.
static void noteexpired(outpacket &p, bool &opened, int id)
{
    if(!opened) packint(p, msg::skullsexpired);
    opened = true;
    packint(p, id);
}

void collectservmode::dropskulls(serverclient *victim, bool teamkilled)
{
    if(awaitingbases) return;
    int t = teamnumber(victim->team), carried = victim->state.tokens;
    outpacket p(SKULLPACKET, SKULLPACKET, true);
    // The victim's earlier drops: at most five of its own team's and five
    // others lie at a time, the new own skull counted.
    int own = 1, other = teamkilled ? 0 : carried;
    bool expired = false;
    for(int i = skulls.length() - 1; i >= 0; i--)
    {
        skullstate &s = skulls[i];
        if(s.dropper != victim->number) continue;
        // With a limit of 5, own starts at 1 for the new skull, so the fifth older one makes 6 and
        // goes. Others start at the number carried: 3 carried leave room for 2 older ones.
        bool over = s.team == t ? ++own > MAXCARRIEDSKULLS : ++other > MAXCARRIEDSKULLS;
        if(!over) continue;
        noteexpired(p, expired, s.id);
        removeskull(i);
    }
    // The list is closed only if noteexpired opened it; a stray -1 would garble the message that
    // follows.
    if(expired) packint(p, -1);

    // A team kill drops just the victim's own skull and what it carried is lost. Otherwise 3
    // carried skulls make 4.
    int n = teamkilled ? 1 : carried + 1;
    int yaw = randomint(360);
    const float *o = victim->state.o;
    packint(p, msg::skullsdropped);
    packint(p, victim->number);
    for(int k = 0; k < 3; k++) packint(p, sixteenths(o[k]));
    for(int i = 0; i < n; i++)
    {
        skullstate &s = skulls.add(skullstate());
        s.id = nextskullid();
        // The first skull is of the victim's team; -t marks one of the opposing team. With t = 1,
        // a taker of team 1 carries a skull marked -1, while one of team 2 puts it back.
        s.team = i ? -t : t;
        s.created = servergamemillis;
        for(int k = 0; k < 3; k++) s.o[k] = o[k];
        s.dropper = victim->number;
        // Spreads the skulls evenly in a circle: four of them lie 0, 90, 180 and 270 degrees from
        // the random start.
        s.yaw = yaw + (i * 360) / n;
        packint(p, s.id);
        packint(p, s.team);
        packint(p, s.yaw);
    }
    packint(p, -1);
    sendpacket(p);
    victim->state.tokens = 0;
}

void collectservmode::leaveplay(serverclient *c, bool disconnecting)
{
    // Carried skulls are lost, not dropped, whenever someone leaves play; the older drops are
    // touched only on a disconnect.
    c->state.tokens = 0;
    if(!disconnecting) return;
    // Skulls of players who left stay until fifteen of a kind lie.
    int t = teamnumber(c->team), own = 0, other = 0;
    outpacket p(SKULLPACKET, SKULLPACKET, true);
    bool expired = false;
    for(int i = skulls.length() - 1; i >= 0; i--)
    {
        skullstate &s = skulls[i];
        // Cuts the tie to the client number, so that a later client with the same number does not
        // have these counted as its own drops.
        if(s.dropper == c->number) s.dropper = SKULLGONE;
        if(s.dropper != SKULLGONE) continue;
        // Counts the skulls of everybody who has left, divided by whether they bear the leaver's
        // team number.
        bool over = s.team == t ? ++own > MAXGONESKULLS : ++other > MAXGONESKULLS;
        if(!over) continue;
        noteexpired(p, expired, s.id);
        removeskull(i);
    }
    if(!expired) return;
    packint(p, -1);
    sendpacket(p);
}

bool collectservmode::mayspawn(serverclient *c, bool connecting)
{
    if(connecting || !c->state.lastdeath) return true;
    // The wait is 5000 milliseconds with the current frame added in: a death at 20000 allows a
    // spawn once the sum reaches 25000.
    return servstate.servermillis + framemillis - c->state.lastdeath > 4999;
}

void collectservmode::playerdied(serverclient *victim, serverclient *actor)
{
    // A suicide names no actor or the victim itself: both are team kills.
    bool teamkilled = !actor || (m_teammode(servstate.mode) && !strcmp(actor->team, victim->team));
    dropskulls(victim, teamkilled);
}

bool collectservmode::mayswitchteam(serverclient *, const char *, const char *newteam)
{
    // Scores and bases exist for two sides only, so no other team name is accepted.
    return !strcmp(newteam, "good") || !strcmp(newteam, "evil");
}

void collectservmode::writemodestate(serverclient *, outpacket &p, bool)
{
    packint(p, msg::skulllist);
    packint(p, scores[0]);
    packint(p, scores[1]);
    packint(p, skulls.length());
    for(const skullstate &s : skulls)
    {
        packint(p, s.id);
        packint(p, s.team);
        packint(p, s.yaw);
        for(float v : s.o) packint(p, sixteenths(v));
    }
    // The carriers come without a count in front, so -1 after the last one ends the list.
    for(serverclient *c : joinedclients)
    {
        if(c->state.state != CS_ALIVE || c->state.tokens <= 0) continue;
        packint(p, c->number);
        packint(p, c->state.tokens);
    }
    packint(p, -1);
}

void collectservmode::modeupdate()
{
    serverstate &s = servstate;
    if(s.servermillis >= s.serverlimit || awaitingbases) return;
    outpacket p(SKULLPACKET, SKULLPACKET, true);
    bool expired = false;
    for(int i = skulls.length() - 1; i >= 0; i--)
    {
        if(servergamemillis - skulls[i].created < SKULLLIFEMILLIS) continue;
        noteexpired(p, expired, skulls[i].id);
        removeskull(i);
    }
    if(!expired) return;
    packint(p, -1);
    sendpacket(p);
}

void collectservmode::clearmode()
{
    bases.shrink(0);
    skulls.shrink(0);
    scores[0] = scores[1] = 0;
    lastskullid = 0;
    awaitingbases = true;
}

// Clears the wait that clearmode sets, so skulls are dropped and taken even without bases.
void collectservmode::emptymapmode()
{
    clearmode();
    awaitingbases = false;
}

void collectservmode::setupmode()
{
    clearmode();
    const growarray<mapentity> &ents = servermapentities();
    // Returning here leaves awaitingbases set, and a client's list can then supply the bases.
    if(servstate.itemsunknown || ents.empty()) return;
    for(const mapentity &e : ents)
    {
        if(e.type != FLAG || (e.attr2 != 1 && e.attr2 != 2)) continue;
        if(bases.length() >= MAXSKULLBASES) break;
        skullbasestate &b = bases.add(skullbasestate());
        b.index = bases.length() - 1;
        b.team = e.attr2;
        b.o[0] = e.o.x;
        b.o[1] = e.o.y;
        b.o[2] = e.o.z;
    }
    awaitingbases = false;
}

int collectservmode::serverteamscore(const char *team) { return pairedteamscore(scores, team); }
void collectservmode::listteamscores(growarray<teamscoreentry> &list) { listpairedteamscores(scores, list); }

// --- The skull messages -------------------------------------------------------------

static bool collectmodeactive() { return servstate.servmodeobject == &collectobject; }

// Whether the source may act on skulls now.
static bool mayactonskulls(parsecontext &ctx)
{
    serverclient *c = ctx.source;
    if(!c || !collectmodeactive() || collectobject.awaitingbases) return false;
    // Lets a privileged or local spectator through, but takeskull and deliverskulls still require
    // the source to be alive.
    return c->state.state != CS_SPECTATOR || c->privilege || c->local;
}

static void takeskull(serverclient *c, int id)
{
    collectservmode &m = collectobject;
    if(c->state.state != CS_ALIVE || !c->team[0]) return;
    int i = 0;
    while(i < m.skulls.length() && m.skulls[i].id != id) i++;
    // An unknown id is normal: when two players reach a skull together, the second request finds
    // it gone.
    if(i >= m.skulls.length()) return;
    int t = teamnumber(c->team), team = m.skulls[i].team;
    // An own team's skull goes back; the other team's is carried.
    if(team != t && (team > 0 || team + t == 0))
        c->state.tokens = std::min(c->state.tokens + 1, int(MAXCARRIEDSKULLS));
    // Removed even from under a player with a full load, whose count then simply stays at the
    // limit.
    m.removeskull(i);
    sendformatted(-1, CHAN_MESSAGE, "ri4", msg::skulltaken, c->number, id, c->state.tokens);
}

static void deliverskulls(serverclient *c, int b)
{
    collectservmode &m = collectobject;
    serverstate &s = servstate;
    if(b < 0 || b >= m.bases.length() || c->state.state != CS_ALIVE || !c->team[0]) return;
    skullbasestate &base = m.bases[b];
    int t = teamnumber(c->team);
    // Skulls are delivered at the other team's base; the player's own base does nothing.
    if((base.team != 1 && base.team != 2) || base.team == t) return;
    if(c->state.tokens > 0)
    {
        int carried = c->state.tokens;
        // A delivery also restarts the wait before anyone can steal at this base.
        base.lasttheft = s.servermillis;
        c->state.flags += carried;
        int *score = m.scoreof(t);
        if(score) *score += carried;
        sendformatted(-1, CHAN_MESSAGE, "ri7", msg::skullsdelivered, c->number, b, carried, t, score ? *score : 0,
                      c->state.flags);
        c->state.tokens = 0;
        // Comes after the message, so that clients have the final score before the intermission
        // starts.
        if(score && *score >= SKULLLIMIT) startintermission();
        return;
    }
    // Empty hands ask to steal one of the base team's skulls back.
    int *victimscore = m.scoreof(base.team);
    if(s.servermillis - base.lasttheft < SKULLTHEFTMILLIS || *victimscore <= 0) return;
    int stolen = 0;
    // ~b is -1 for base 0 and -2 for base 1, so it cannot meet a client number from 0 up, and it
    // tells which base a skull was stolen from.
    for(const skullstate &k : m.skulls) if(k.dropper == ~b) stolen++;
    if(stolen >= MAXSTOLENSKULLS) return;
    base.lasttheft = s.servermillis;
    (*victimscore)--;
    skullstate &k = m.skulls.add(skullstate());
    k.id = m.nextskullid();
    // The stolen skull bears the thief's team: that side can only put it back, while the other
    // side can carry it off and score again.
    k.team = t;
    k.created = servergamemillis;
    for(int j = 0; j < 3; j++) k.o[j] = base.o[j];
    k.yaw = randomint(360);
    k.dropper = ~b;
    sendformatted(-1, CHAN_MESSAGE, "ri9i3", msg::skullsstolen, c->number, t, b, base.team, *victimscore,
                  sixteenths(base.o[0]), sixteenths(base.o[1]), sixteenths(base.o[2]), k.id, k.yaw, -1);
}

// A base list from a client that has the map: the bases when the server
// has none of its own.
static void readskullbases(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    serverclient *c = ctx.client;
    collectservmode &m = collectobject;
    bool accepted = collectmodeactive() && c && (c->state.state != CS_SPECTATOR || c->privilege || c->local) &&
                    !strcmp(c->clientmap, servstate.mapname);
    // A permitted sender ends the wait below, but its bases are stored only if the server was
    // still waiting for them.
    bool awaited = accepted && m.awaitingbases;
    int n = unpackint(p);
    for(int k = 0; k < n && !p.overread(); k++)
    {
        int team = unpackint(p);
        float o[3];
        for(float &v : o) v = std::max(unpackint(p), 0) / 16.0f;
        // Bases that are not wanted are skipped without leaving the loop, so the whole list is
        // still read.
        if(p.overread() || !awaited || k >= MAXSKULLBASES) continue;
        while(m.bases.length() <= k) m.bases.add(skullbasestate());
        skullbasestate &b = m.bases[k];
        b.index = k;
        b.team = team;
        for(int j = 0; j < 3; j++) b.o[j] = o[j];
    }
    // Even an empty list ends the wait, and play goes on without bases.
    if(accepted) m.awaitingbases = false;
}

int parseskullmessage(parsecontext &ctx, int type)
{
    databuffer &p = ctx.p;
    switch(type)
    {
        case msg::skulltaken:
        {
            // The argument is read before the permission test, so a refused request still leaves
            // the buffer at the next message.
            int id = unpackint(p);
            if(!p.overread() && mayactonskulls(ctx)) takeskull(ctx.source, id);
            return PARSE_OK;
        }
        case msg::skullsdelivered:
        {
            int b = unpackint(p);
            if(!p.overread() && mayactonskulls(ctx)) deliverskulls(ctx.source, b);
            return PARSE_OK;
        }
        case msg::skulllist:
            readskullbases(ctx);
            return PARSE_OK;
        default: return PARSE_UNHANDLED;
    }
}
