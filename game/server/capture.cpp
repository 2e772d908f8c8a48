// The capture modes on the server: bases converted by standing in them,
// held for points, refilling their owners' ammunition (capture) or tending
// them (regen capture); owning every base wins the match.
#include "game/server/serverimpl.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "foundation/random.h"

#include <algorithm>

namespace
{
// Where a client without a position stands: inside no base.
const float nowhere[3] = { -1e10f, -1e10f, -1e10f };

// Occupancy, scoring and refills skip a base whose type fails this test.
bool validammotype(int type) { return type >= 1 && type <= 6; }

bool basecontains(const capturebasestate &b, const float *o)
{
    // A base is an upright cylinder: 64 units in radius, as 64 * 64 = 4096, and 24 units up and
    // down from its point.
    float dx = b.o[0] - o[0], dy = b.o[1] - o[1];
    return dx * dx + dy * dy <= 4096.0f && fabsf(b.o[2] - o[2]) <= 24.0f;
}

bool teamplays(const serverclient *c, const char *team)
{
    // The test for an empty team keeps a teamless client from matching the empty owner of a
    // neutral base.
    return c->joined && c->state.state == CS_ALIVE && c->team[0] && !strcmp(c->team, team);
}

// A random ammo type that is never the pistol's.
int randomammotype() { return 1 + randomint(5); }
} // namespace

// Creates the tally on first use; serverteamscore searches without creating one.
capturetally &captureservmode::tallyof(const char *team)
{
    for(capturetally &t : tallies) if(!strcmp(t.team, team)) return t;
    capturetally &t = tallies.add();
    copytext(t.team, team, sizeof(t.team));
    return t;
}

// A type from 1 to 6 is taken as it is, 0 or anything above 6 asks for a random one, and a
// negative number is a tag shared between bases. Bases beyond MAXBASES are dropped.
void captureservmode::addbase(int ammotype, const float *o)
{
    if(bases.length() >= MAXBASES) return;
    if(ammotype > 6) ammotype = 0;
    capturebasestate &b = bases.add();
    for(int k = 0; k < 3; k++) b.o[k] = o[k];
    if(ammotype > 0)
    {
        b.ammotype = ammotype;
        return;
    }
    b.tag = ammotype;
    if(!b.tag)
    {
        b.ammotype = randomammotype();
        return;
    }
    // Bases of one tag share a type; a new tag takes one of the types the
    // fewest earlier tags use.
    int uses[6] = {};
    growarray<int> seen;
    // The new base is already the last entry, so the loop stops short of it.
    for(int i = 0; i < bases.length() - 1; i++)
    {
        const capturebasestate &e = bases[i];
        if(!e.tag) continue;
        if(e.tag == b.tag)
        {
            b.ammotype = e.ammotype;
            return;
        }
        // Each tag counts once however many bases carry it.
        if(seen.find(e.tag) >= 0) continue;
        seen.add(e.tag);
        if(e.ammotype >= 1 && e.ammotype <= 5) uses[e.ammotype]++;
    }
    // If earlier tags -1, -1 and -2 have types 3, 3 and 1, then types 1 and 3 have one use each,
    // the least is 0, and the choice falls among 2, 4 and 5.
    int least = uses[1];
    for(int t = 2; t <= 5; t++) least = std::min(least, uses[t]);
    int choices[5], n = 0;
    for(int t = 1; t <= 5; t++) if(uses[t] == least) choices[n++] = t;
    b.ammotype = choices[randomint(n)];
}

void captureservmode::sendbasestatus(int i)
{
    // Conversion is sent as 0 without an enemy and ammunition as 0 without an owner, whatever the
    // fields hold.
    const capturebasestate &b = bases[i];
    sendformatted(-1, CHAN_MESSAGE, "riissii", msg::basestatus, i, b.owner, b.enemy, b.enemy[0] ? b.converted : 0,
                  b.owner[0] ? b.ammo : 0);
}

// Works on the difference between two positions: a base left loses a member of the team, a base
// entered gains one. A caller passes nowhere with its clip flag set for a side on which the client
// does not exist. Each entry needs a matching exit under the same team, or the counts drift.
void captureservmode::updatebaseoccupancy(const char *team, const float *oldpos, bool oldclip, const float *newpos,
                                          bool newclip)
{
    if(!team[0] || servstate.servermillis >= servstate.serverlimit) return;
    for(int i = 0; i < bases.length(); i++)
    {
        capturebasestate &b = bases[i];
        if(!validammotype(b.ammotype)) continue;
        // A clipped client counts as outside every base, wherever it is.
        bool left = !oldclip && basecontains(b, oldpos), entered = !newclip && basecontains(b, newpos);
        if(left && !entered)
        {
            // The tests for a positive count keep someone who was not counted on entry from
            // driving it below zero.
            if(!strcmp(b.owner, team) && b.owners > 0) b.owners--;
            else if(!strcmp(b.enemy, team) && b.enemies > 0)
            {
                // b.enemy stays set when the last enemy leaves; modeupdate wears the conversion
                // down and then clears the name.
                if(!--b.enemies) sendbasestatus(i);
            }
        }
        else if(entered && !left)
        {
            // Only one enemy team is counted at a time, so members of a third team change nothing
            // while enemies stand here.
            if(!strcmp(b.owner, team)) b.owners++;
            else if(!b.enemies)
            {
                // A team that returns before its conversion has worn off goes on from the old
                // value, while a different team starts from 0.
                if(strcmp(b.enemy, team))
                {
                    b.converted = 0;
                    copytext(b.enemy, team, sizeof(b.enemy));
                }
                b.enemies++;
                sendbasestatus(i);
            }
            else if(!strcmp(b.enemy, team)) b.enemies++;
        }
        else if(entered && left && !b.enemies && strcmp(b.owner, team))
        {
            // Inside all along but not counted (the bases came later): the
            // team's members standing here are counted afresh.
            for(serverclient *c : joinedclients)
            {
                if(!teamplays(c, team) || !basecontains(b, c->state.o)) continue;
                if(!b.enemies && strcmp(b.enemy, team))
                {
                    b.converted = 0;
                    copytext(b.enemy, team, sizeof(b.enemy));
                }
                if(!b.enemies || !strcmp(b.enemy, team)) b.enemies++;
            }
            sendbasestatus(i);
        }
    }
}

void captureservmode::enterplay(serverclient *c)
{
    // Before the bases are known there is nothing to count; basesready calls this for everyone
    // alive once they are.
    if(awaitingbases || c->state.state != CS_ALIVE || c->gameclip) return;
    updatebaseoccupancy(c->team, nowhere, true, c->state.o, false);
}

void captureservmode::leaveplay(serverclient *c, bool)
{
    // The state test keeps a client already subtracted by playerdied from being subtracted a
    // second time.
    if(awaitingbases || c->state.state != CS_ALIVE || c->gameclip) return;
    updatebaseoccupancy(c->team, c->state.o, false, nowhere, true);
}

// Passes the clip flags through, so a client who switches clipping inside a base enters or leaves
// it without moving.
void captureservmode::playermoved(serverclient *c, const float *oldpos, bool oldclip, const float *newpos, bool newclip)
{
    if(awaitingbases) return;
    updatebaseoccupancy(c->team, oldpos, oldclip, newpos, newclip);
}

bool captureservmode::mayspawn(serverclient *c, bool connecting)
{
    if(m_regencapture(servstate.mode) || connecting || !c->state.lastdeath) return true;
    // The wait is 5000 milliseconds with the current frame added in: after a death at 10000, a
    // server time of 14990 and a frame of 10 give 5000, which is enough.
    return servstate.servermillis + framemillis - c->state.lastdeath > 4999;
}

void captureservmode::playerspawned(serverclient *c)
{
    if(awaitingbases || c->gameclip) return;
    updatebaseoccupancy(c->team, nowhere, true, c->state.o, false);
}

void captureservmode::playerdied(serverclient *victim, serverclient *)
{
    if(awaitingbases || victim->gameclip) return;
    updatebaseoccupancy(victim->team, victim->state.o, false, nowhere, true);
}

// The client stays where it is, so it is taken out under the old name and counted in under the
// new. Both names come as arguments, and c->team is not read because it may hold either.
void captureservmode::teamswitched(serverclient *c, const char *oldteam, const char *newteam)
{
    if(awaitingbases || c->gameclip) return;
    updatebaseoccupancy(oldteam, c->state.o, false, nowhere, true);
    updatebaseoccupancy(newteam, nowhere, true, c->state.o, false);
}

// Does not use the client, so basesready can pass null. Only a connecting client gets the tallies.
void captureservmode::writemodestate(serverclient *, outpacket &p, bool connecting)
{
    if(connecting)
    {
        for(const capturetally &t : tallies)
        {
            packint(p, msg::basetally);
            // In place of a base index, -1 marks a total that belongs to no single base.
            packint(p, -1);
            packstring(p, t.team);
            packint(p, t.total);
        }
    }
    packint(p, msg::baselist);
    // The list follows array order, because later messages name a base by its index.
    packint(p, bases.length());
    for(const capturebasestate &b : bases)
    {
        packint(p, b.ammotype);
        packstring(p, b.owner);
        packstring(p, b.enemy);
        packint(p, b.converted);
        packint(p, b.ammo);
    }
}

// Health, armour and the base's ammunition for a member of the owning team
// standing in a base of regen capture; true when anything changed.
static bool tendplayer(serverclient *c, const capturebasestate &b, int t)
{
    gamestateblock &gs = c->state;
    bool changed = false;
    if(gs.health < gs.maxhealth)
    {
        gs.health = std::min(gs.health + 10 * t, gs.maxhealth);
        changed = true;
    }
    const itemstat *green = itemstatof(I_GREENARMOUR);
    // Points of another armour type are lost: the green armour starts from 0 and is filled below.
    if(gs.armourtype != 1)
    {
        gs.armourtype = 1;
        gs.armour = 0;
        changed = true;
    }
    if(gs.armour < green->max)
    {
        gs.armour = std::min(gs.armour + 10 * t, green->max);
        changed = true;
    }
    // The item types of ammunition follow one another from I_SHELLS, so ammo type 1 is I_SHELLS
    // and type 3 is I_SHELLS + 2.
    const itemstat *ammo = itemstatof(b.ammotype + I_SHELLS - 1);
    int &have = gs.ammo[b.ammotype];
    if(have < ammo->max)
    {
        // A fifth of a normal pickup for each second, in whole numbers: an item that adds 10 gives
        // 10 * 20 * 1 / 100 = 2.
        have = std::min(have + ammo->add * 20 * t / 100, ammo->max);
        changed = true;
    }
    return changed;
}

void captureservmode::modeupdate()
{
    serverstate &s = servstate;
    if(s.servermillis >= s.serverlimit) return;
    // One team owning every base wins outright.
    const char *winner = nullptr;
    bool all = false;
    for(const capturebasestate &b : bases)
    {
        if(!validammotype(b.ammotype)) continue;
        // One unowned or differently owned base settles the question. Bases without a valid ammo
        // type have no say.
        if(!b.owner[0] || (winner && strcmp(b.owner, winner))) { all = false; break; }
        winner = b.owner;
        all = true;
    }
    if(all && winner)
    {
        textbuf team;
        copytext(team, winner, sizeof(team));
        // The win replaces the points earned so far instead of adding to them.
        tallyof(team).total = 10000;
        sendformatted(-1, CHAN_MESSAGE, "riisi", msg::basetally, -1, team, 10000);
        startintermission();
    }
    // Counts the whole seconds crossed in this frame: going from 1990 to 2010 gives 2 - 1 = 1. A
    // frame that crosses none gives 0 and ends here, so the rest runs in steps of seconds.
    int t = int(s.servermillis / 1000 - (s.servermillis - framemillis) / 1000);
    if(t <= 0 || bases.empty()) return;
    bool regen = m_regencapture(s.mode);
    for(int i = 0; i < bases.length(); i++)
    {
        capturebasestate &b = bases[i];
        if(!validammotype(b.ammotype)) continue;
        if(b.enemy[0])
        {
            // Conversion rises while enemies stand here without owners, falls when no enemy is
            // left and holds still while both are present. In one second a lone enemy adds 2 and
            // two add 3; an empty base loses 2, and one with a single owner loses 3.
            int units = 0;
            if(!b.owners && b.enemies > 0) units = 1 + b.enemies * t;
            else if(!b.enemies) units = -1 - (b.owners + 1) * t;
            if(units)
            {
                b.converted += units;
                if(units < 0)
                {
                    if(b.converted <= 0) { b.enemy[0] = '\0'; b.enemies = 0; b.converted = 0; }
                }
                else if(b.converted >= (b.owner[0] ? 28 : 14))
                {
                    // An owned base first has to reach 28 to become neutral, then 14 from zero to
                    // change hands. A lone enemy at 2 a second needs 14 seconds and then 7.
                    if(b.owner[0])
                    {
                        b.owner[0] = '\0';
                        b.converted = 0;
                    }
                    else
                    {
                        copytext(b.owner, b.enemy, sizeof(b.owner));
                        b.ammo = 0;
                        b.capturetime = 0;
                        // Those who stood here as enemies are owners from now on, so their later
                        // exits must come off the owners' count.
                        b.owners = b.enemies;
                        b.enemy[0] = '\0';
                        b.enemies = 0;
                        b.converted = 0;
                    }
                }
            }
            sendbasestatus(i);
        }
        else if(b.owner[0])
        {
            // Runs only while no enemy is set, so a contested base earns nothing.
            b.capturetime += t;
            // One point for each multiple of 10 seconds crossed: going from 9 to 10 gives 1 - 0,
            // from 10 to 11 gives 0.
            int n = b.capturetime / 10 - (b.capturetime - t) / 10;
            if(n > 0)
            {
                capturetally &score = tallyof(b.owner);
                score.total += n;
                sendformatted(-1, CHAN_MESSAGE, "riisi", msg::basetally, i, b.owner, score.total);
            }
            if(!regen)
            {
                // One unit of ammunition for each 15 seconds held, up to a stock of 5.
                int m = b.capturetime / 15 - (b.capturetime - t) / 15;
                if(m > 0 && b.ammo <= 4)
                {
                    b.ammo = std::min(b.ammo + m, 5);
                    sendbasestatus(i);
                }
                continue;
            }
            for(serverclient *c : joinedclients)
            {
                // tendplayer changes the player, so it must come last, after team and position
                // have passed. A player who needed nothing causes no message.
                if(!teamplays(c, b.owner) || !basecontains(b, c->state.o) || !tendplayer(c, b, t)) continue;
                const gamestateblock &gs = c->state;
                sendformatted(-1, CHAN_MESSAGE, "ri6", msg::baseheal, c->number, gs.health, gs.armour, b.ammotype,
                              gs.ammo[b.ammotype]);
            }
        }
    }
}

// Setting awaitingbases stops the occupancy hooks until basesready or emptymapmode clears it.
void captureservmode::clearmode()
{
    bases.shrink(0);
    tallies.shrink(0);
    awaitingbases = true;
}

void captureservmode::basesready()
{
    // Has to be cleared before the loop at the end, since enterplay returns at once while it is
    // set.
    awaitingbases = false;
    outpacket p(MAXSERVERTEXT, 0, true);
    // The list goes out before anybody is counted in, so clients know the bases when the first
    // status messages arrive.
    writemodestate(nullptr, p, false);
    ENetPacket *packet = p.finish();
    if(packet)
    {
        sendtoclients(-1, CHAN_MESSAGE, packet);
        // ENet counts a reference for each peer that queued the packet; with none, nobody else
        // will free it.
        if(!packet->referenceCount) enet_packet_destroy(packet);
    }
    for(serverclient *c : joinedclients) if(c->state.state == CS_ALIVE) enterplay(c);
}

void captureservmode::setupmode()
{
    clearmode();
    const growarray<mapentity> &ents = serverentities();
    // Returning here leaves awaitingbases set, and handlebaselist may then take the bases from a
    // client.
    if(servstate.itemsunknown || ents.empty()) return;
    for(const mapentity &e : ents)
    {
        if(e.type != BASE) continue;
        float o[3] = { e.o.x, e.o.y, e.o.z };
        addbase(e.attr1, o);
    }
    basesready();
}

// Ends the wait with no bases at all, so a client's list is not accepted afterwards, unlike after
// clearmode.
void captureservmode::emptymapmode()
{
    bases.shrink(0);
    tallies.shrink(0);
    awaitingbases = false;
}

int captureservmode::serverteamscore(const char *team)
{
    for(const capturetally &t : tallies) if(!strcmp(t.team, team)) return t.total;
    return 0;
}

void captureservmode::listteamscores(growarray<teamscoreentry> &list)
{
    for(const capturetally &t : tallies) list.add({ t.team, t.total });
}

bool captureservmode::writeteaminfo(const char *team, databuffer &reply)
{
    int owned = 0;
    for(const capturebasestate &b : bases) if(!strcmp(b.owner, team)) owned++;
    // The count goes first so that the reader knows how many indexes follow.
    packint(reply, owned);
    for(int i = 0; i < bases.length(); i++) if(!strcmp(bases[i].owner, team)) packint(reply, i);
    return true;
}

// --- The capture messages of clients ------------------------------------------------

// Whether a list from this sender may set up the map's bases.
static bool maysendlist(const serverclient *c)
{
    if(!c) return false;
    if(c->state.state == CS_SPECTATOR && !c->privilege && !c->local) return false;
    return !strcmp(c->clientmap, servstate.mapname);
}

static void handlebaselist(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    captureservmode &m = captureobject;
    // Decided once before reading. A refused list is still read to its end, so that the next
    // message starts at the right place.
    bool accepted = servstate.servmodeobject == &m && maysendlist(ctx.client) && m.awaitingbases;
    int count = unpackint(p);
    // A count larger than the data ends at the first overread.
    for(int i = 0; i < count && !p.overread(); i++)
    {
        int type = unpackint(p);
        float o[3];
        // Coordinates travel in sixteenths of a unit, so 800 becomes 50; negative ones are raised
        // to 0.
        for(float &v : o) v = std::max(unpackint(p), 0) / 16.0f;
        if(p.overread()) break;
        if(accepted) m.addbase(type, o);
    }
    if(accepted) m.basesready();
}

static void handleammorefill(parsecontext &ctx)
{
    captureservmode &m = captureobject;
    serverclient *c = ctx.source;
    if(servstate.servmodeobject != &m || !c || m.awaitingbases) return;
    serverclient *sender = ctx.client;
    // The spectator test looks at the sender, while position, team and ammunition below are those
    // of the source, which may be another client.
    if(!sender || (sender->state.state == CS_SPECTATOR && !sender->privilege && !sender->local)) return;
    if(m_noitems(servstate.mode) || c->state.state != CS_ALIVE || !c->team[0]) return;
    for(int i = 0; i < m.bases.length(); i++)
    {
        capturebasestate &b = m.bases[i];
        if(!validammotype(b.ammotype) || !basecontains(b, c->state.o) || strcmp(b.owner, c->team) || b.ammo <= 0)
            continue;
        const itemstat *is = itemstatof(b.ammotype + I_SHELLS - 1);
        int &have = c->state.ammo[b.ammotype];
        // Already full of this type, but another base in reach may hold a different one.
        if(have >= is->max) continue;
        b.ammo--;
        m.sendbasestatus(i);
        sendformatted(-1, CHAN_MESSAGE, "riii", msg::ammorefill, c->number, b.ammotype);
        have = std::min(have + is->add, is->max);
        // One request takes one unit from the first base that can help.
        return;
    }
}

int parsecapturemessage(parsecontext &ctx, int type)
{
    switch(type)
    {
        case msg::baselist: handlebaselist(ctx); return PARSE_OK;
        // Nothing more is read for this message: the base is found from the player's position.
        case msg::ammorefill: handleammorefill(ctx); return PARSE_OK;
        default: return PARSE_UNHANDLED;
    }
}
