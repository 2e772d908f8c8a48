// The server's rules of authority: claiming and giving up master and
// admin, kicks with their four-hour bans, the master server's bans, the
// team-kill limits, and the scores kept for players who come back.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "foundation/wire.h"

#include <cstdlib>

growarray<uint> allowedaddresses;
// Kept sorted by expiry time, soonest first. banaddress inserts at the right place and expirebans
// relies on it to cut a run off the front, so nothing else may append here directly.
growarray<banentry> bannedaddresses;
growarray<globalban> globalbans;
growarray<keptscore> keptscores;

// A ban's address holds bits only where its mask has them, so masking the client's address and
// comparing for equality is enough. With mask 0xFFFF only the first two octets have to agree.
bool isgloballybanned(uint address)
{
    for(const globalban &b : globalbans) if((address & b.mask) == b.address) return true;
    return false;
}

void clearglobalbans() { globalbans.clear(); }

// Expiry times are not looked at here: a timed ban counts until expirebans has removed it.
bool isbanned(uint address)
{
    for(const banentry &b : bannedaddresses) if(b.address == address) return true;
    return isgloballybanned(address);
}

// Adds a timed ban and withdraws any allowance the address had. An address already banned gets a
// second entry, and stays banned until the later of the two has expired.
void banaddress(uint address, int duration)
{
    for(int i = allowedaddresses.length() - 1; i >= 0; i--) if(allowedaddresses[i] == address) allowedaddresses.remove(i);
    banentry b;
    b.added = serverelapsedmillis;
    b.expires = serverelapsedmillis + duration;
    b.address = address;
    // Skips entries that expire earlier or at the same moment, which keeps the order. With
    // expiries 100, 300 and 500, a new 300 goes in at index 2.
    int at = 0;
    while(at < bannedaddresses.length() && bannedaddresses[at].expires - b.expires <= 0) at++;
    bannedaddresses.insert(at, b);
}

void expirebans()
{
    // The first entry still running ends the count, since the ones behind it expire no sooner. The
    // expired ones then go in a single removal.
    int n = 0;
    while(n < bannedaddresses.length() && bannedaddresses[n].expires - serverelapsedmillis <= 0) n++;
    if(n) bannedaddresses.remove(0, n);
}

// What the wrong passwords of one address have cost: each takes
// WRONGPASSWORDREFILLSECS from a budget that gains one a second, so a burst
// of WRONGPASSWORDBURST passes and then one a minute; the refusal follows an
// empty budget.
static addressbudgets wrongpasswords;

// Only looks the address up, so asking leaves no record behind; an address without one is not
// refused.
bool passwordrefused(uint address)
{
    addressbudget *r = findaddressbudget(wrongpasswords, address);
    return r && r->refuseduntil > serverelapsedmillis;
}

// Charges one wrong password to the address and tells whether it is now refused. The attempt the
// budget can't pay for starts the refusal and gets true itself.
bool wrongpassword(uint address)
{
    long long now = serverelapsedmillis;
    addressbudget *r = &addressbudgetfor(wrongpasswords, address, WRONGPASSWORDBURST * WRONGPASSWORDREFILLSECS, 1, now);
    // Attempts during a refusal cost nothing and do not prolong it.
    if(r->refuseduntil > now) return true;
    if(spendbudget(r->budget, WRONGPASSWORDREFILLSECS, now)) return false;
    // The budget is full again by the time the refusal ends.
    r->refuseduntil = now + WRONGPASSWORDREFUSAL;
    ENetAddress a = { address, 0 };
    char text[HOSTNAMELEN];
    if(enet_address_get_host_ip(&a, text, sizeof(text)) < 0) copytext(text, "unknown", sizeof(text));
    logprint("address %s refused for %d minutes: too many wrong passwords", text, WRONGPASSWORDREFUSAL / 60000);
    return true;
}

void clearwrongpasswords() { wrongpasswords.records.clear(); }

// Whether no joined client is local or privileged: then nobody rules the
// server and its master mode goes back to open.
static void checkmastermode()
{
    for(serverclient *c : joinedclients) if(c->local || c->privilege > PRIV_NONE) return;
    servstate.mastermode = MM_OPEN;
    allowedaddresses.clear();
}

// Reads one to four dotted parts; those left out match any value. Parts 1 and 2 alone give address
// 0x0201 and mask 0xFFFF, which covers every address beginning with those two octets. An empty
// later part leaves its octet open in the same way. Any part above 255 discards the whole line.
// Joined clients the bans cover are dropped at once.
void addglobalban(const char *text)
{
    // An address is written as its octets in order, the first in the lowest byte.
    uint address = 0, mask = 0;
    const char *s = text;
    for(int i = 0; i < 4; i++)
    {
        if(*s >= '0' && *s <= '9')
        {
            char *end;
            long n = strtol(s, &end, 10);
            // A first part that is no number or out of range would ban
            // everybody or somebody else: the line is ignored.
            if(n > 255) return;
            address |= uint(n) << (8 * i);
            mask |= 0xFFu << (8 * i);
            s = end;
        }
        else if(!i) return;
        const char *dot = strchr(s, '.');
        if(!dot) break;
        s = dot + 1;
    }
    globalban &b = globalbans.add();
    b.address = address;
    b.mask = mask;
    // Walked from the end, so that a client leaving the list during its drop does not make the
    // loop skip another.
    for(int i = joinedclients.length() - 1; i >= 0; i--)
    {
        serverclient *c = joinedclients[i];
        if(c->local || c->privilege > PRIV_AUTH || c->number >= BOTNUMBASE) continue;
        if(isgloballybanned(clientaddress(c->number))) dropclient(c->number, DISC_IPBAN);
    }
}

// Writes the master mode, then a number and privilege pair for each privileged client, then -1 as
// the end mark. No client number is negative, so the mark can't be taken for one. A client 3 with
// privilege 2 gives: mode, 3, 2, -1.
void writeprivilegelist(outpacket &p)
{
    packint(p, msg::privilegelist);
    packint(p, servstate.mastermode);
    for(serverclient *o : joinedclients)
    {
        if(o->privilege <= PRIV_NONE) continue;
        packint(p, o->number);
        packint(p, o->privilege);
    }
    packint(p, -1);
}

// Text and list share one packet, so a client that reads the announcement also gets the list that
// goes with it.
static void sendprivilegetext(const char *text)
{
    outpacket p(MAXSERVERTEXT, MAXSERVERTEXT, true);
    packint(p, msg::servertext);
    packstring(p, text);
    writeprivilegelist(p);
    ENetPacket *packet = p.finish();
    if(!packet) return;
    sendtoclients(-1, CHAN_MESSAGE, packet);
    // ENet frees a packet once the last peer is done with it. One that was queued for nobody has a
    // count of zero and has to be destroyed here.
    if(!packet->referenceCount) enet_packet_destroy(packet);
}

// Tells only the claimant why, and returns false so that a check can refuse in one statement.
static bool refuseclaim(serverclient *c, const char *text)
{
    sendformatted(c->number, CHAN_MESSAGE, "ris", msg::servertext, text);
    return false;
}

// Claims or gives up a privilege. A trial runs the same checks but stops before anything changes,
// though a refused claim still sends its reason. With force the checks on spectators, on a master
// already present and on the need for authentication are skipped.
bool setprivilege(serverclient *c, bool claim, const char *answer, const char *authname, const char *authdesc,
                  int wanted, bool force, bool trial)
{
    if(authname && !claim) return false;
    const char *verb;
    int privilege;
    if(claim)
    {
        // The test for a non-empty adminpass keeps a server without an admin password from
        // comparing answers at all. A match raises the request to admin, whatever was asked for.
        if((adminpass[0] && checksessionpass(c, adminpass, answer)) || c->local) wanted = PRIV_ADMIN;
        // A claim never lowers a privilege: holding as much already counts as success, with no
        // announcement.
        if(c->privilege >= wanted) return true;
        if(c->privilege == PRIV_NONE && wanted < PRIV_AUTH && !force)
        {
            if(c->state.state == CS_SPECTATOR) return refuseclaim(c, "Spectators may not claim master.");
            for(serverclient *o : joinedclients)
                if(o != c && o->privilege > PRIV_NONE) return refuseclaim(c, "Master is already claimed.");
            if(!authname && !(servstate.mastermask & 0x1000) && !c->local)
                return refuseclaim(c, "This server requires you to use the \"/auth\" command to claim master.");
        }
        if(trial) return true;
        c->privilege = privilege = wanted;
        verb = "claimed";
    }
    else
    {
        if(c->privilege == PRIV_NONE) return false;
        if(trial) return true;
        // Remembered before it is cleared, because the announcement names the privilege given up.
        privilege = c->privilege;
        c->privilege = PRIV_NONE;
        // A spectator without a privilege runs no bots.
        if(c->state.state == CS_SPECTATOR && !c->local) handoverbots(c);
        verb = "relinquished";
    }
    // Comes after the change and before the announcement: the list sent below carries the master
    // mode, which has just gone back to open if the last privileged client gave up.
    checkmastermode();

    textbuf text;
    const char *name = serverdisplayname(c), *priv = privilegename(privilege);
    if(!claim || !authname) formatbuf(text, "%s %s %s", name, verb, priv);
    else if(authdesc && authdesc[0])
        formatbuf(text, "%s claimed %s as '\fs\f5%s\fr' [\fs\f0%s\fr]", name, priv, authname, authdesc);
    else formatbuf(text, "%s claimed %s as '\fs\f5%s\fr'", name, priv, authname);
    sendprivilegetext(text);
    checkpause();
    return true;
}

// Drops everyone at the address except the actor, bots, local clients, those above PRIV_AUTH and
// those ranking above the given privilege.
void kickaddress(uint address, serverclient *actor, int privilege)
{
    for(int i = joinedclients.length() - 1; i >= 0; i--)
    {
        serverclient *c = joinedclients[i];
        if(c == actor || c->number >= BOTNUMBASE || c->local || c->privilege > PRIV_AUTH) continue;
        if(c->privilege > privilege || clientaddress(c->number) != address) continue;
        dropclient(c->number, DISC_KICK);
    }
}

// True comes only from a trial that passes; a kick that is carried out returns false, like a
// refused one. An actor may kick its equals but not its betters, unless it is local.
bool kickclient(serverclient *actor, int victim, const char *reason, const char *authname, const char *authdesc,
                int authpriv, bool trial)
{
    int priv = actor->privilege;
    if(authname)
    {
        // The authenticated identity counts only when it gives more than the actor already has.
        // Otherwise it is dropped, and the announcement shows the actor's name alone.
        if(authpriv > priv && !actor->local) priv = authpriv;
        else authname = authdesc = nullptr;
    }
    if(!priv && !actor->local) return false;
    if(victim == actor->number || victim < 0 || victim >= BOTNUMBASE) return false;
    serverclient *v = serverclientof(victim);
    if(!v || !v->joined) return false;
    if(v->privilege > priv && !actor->local) return false;
    // Holds for local actors too: nobody above PRIV_AUTH and no local client can be kicked.
    if(v->privilege > PRIV_AUTH || v->local) return false;
    if(trial) return true;

    textbuf kicker;
    if(!authname) copytext(kicker, serverdisplayname(actor), sizeof(kicker));
    else if(authdesc && authdesc[0])
        formatbuf(kicker, "%s as '\fs\f5%s\fr' [\fs\f0%s\fr]", serverdisplayname(actor), authname, authdesc);
    else formatbuf(kicker, "%s as '\fs\f5%s\fr'", serverdisplayname(actor), authname);
    if(reason && reason[0]) broadcasttextf("%s kicked %s because: %s", kicker, serverdisplayname(v), reason);
    else broadcasttextf("%s kicked %s", kicker, serverdisplayname(v));
    // The address is taken while the victim is still connected. The ban comes before the drop, so
    // it is in force when the victim tries to return, and kickaddress then removes the victim
    // along with others from the same address.
    uint address = clientaddress(victim);
    banaddress(address, KICKBANTIME);
    // A local actor may hold no privilege of its own; passing that on would spare a privileged
    // victim it was allowed to kick.
    kickaddress(address, actor, actor->local ? PRIV_ADMIN : priv);
    return false;
}

void enforceteamkills()
{
    servstate.teamkillspending = false;
    if(!m_timed(servstate.mode)) return;
    const teamkillrule *rule = currentteamkillrule();
    if(!rule) return;
    for(int i = teamkillrecords.length() - 1; i >= 0; i--)
    {
        // Dropping clients below may shorten the list by more than the record removed here, so the
        // index is checked again.
        if(i >= teamkillrecords.length()) continue;
        // A copy, because the record is removed before its address is last used.
        teamkillrecord r = teamkillrecords[i];
        // Reaching the limit is enough: with a limit of 5, the fifth team kill acts. A rule
        // without a ban time kicks but does not ban.
        if(r.count < rule->limit) continue;
        if(rule->bantime > 0) banaddress(r.address, rule->bantime);
        teamkillrecords.removeunordered(i);
        for(int j = joinedclients.length() - 1; j >= 0; j--)
        {
            serverclient *c = joinedclients[j];
            if(c->number >= BOTNUMBASE || c->privilege > PRIV_AUTH || c->local) continue;
            if(clientaddress(c->number) == r.address) dropclient(c->number, DISC_KICK);
        }
    }
}

// Scores are matched by address and name together. Without create, a joined client matching both
// comes before the stored records. The result points either into the list or at a static copy that
// the next such lookup overwrites, so use it at once and don't keep it.
keptscore *lookupkeptscore(serverclient *c, bool create)
{
    uint address = clientaddress(c->number);
    // An address of zero identifies nobody, except that a local client may go by it.
    if(!address && !c->local) return nullptr;
    if(!create)
    {
        for(serverclient *o : joinedclients)
        {
            if(o == c || o->number == c->number || strcmp(o->name, c->name) || clientaddress(o->number) != address) continue;
            // Somebody from there with that name plays on: its present scores.
            static keptscore current;
            gamestateblock &gs = o->state;
            // Brings the playing time up to now and restarts the count, so the same span isn't
            // added twice. With 1000 played, counted from 5000, at 8000 it becomes 4000, counted
            // from 8000.
            gs.timeplayed += servergamemillis - gs.lasttimeplayed;
            gs.lasttimeplayed = servergamemillis;
            current.address = address;
            copytext(current.name, o->name, sizeof(current.name));
            current.maxhealth = gs.maxhealth;
            current.frags = gs.frags;
            current.flags = gs.flags;
            current.deaths = gs.deaths;
            current.teamkills = gs.teamkills;
            current.shotdamage = gs.shotdamage;
            current.damage = gs.damage;
            current.timeplayed = gs.timeplayed;
            current.effectiveness = gs.effectiveness;
            return &current;
        }
    }
    for(keptscore &k : keptscores) if(k.address == address && !strcmp(k.name, c->name)) return &k;
    if(!create) return nullptr;
    keptscore &k = keptscores.add();
    k.address = address;
    copytext(k.name, c->name, sizeof(k.name));
    return &k;
}

// Overwrites the stored scores instead of adding to them, since a returning player resumes with
// the old totals already in its state. Creating skips the search among joined clients, so the
// write goes to the list and not to the static copy.
void keepscore(serverclient *c)
{
    keptscore *k = lookupkeptscore(c, true);
    if(!k) return;
    const gamestateblock &gs = c->state;
    k->maxhealth = gs.maxhealth;
    k->frags = gs.frags;
    k->flags = gs.flags;
    k->deaths = gs.deaths;
    k->teamkills = gs.teamkills;
    k->shotdamage = gs.shotdamage;
    k->damage = gs.damage;
    k->timeplayed = gs.timeplayed;
    k->effectiveness = gs.effectiveness;
}

// Returns false and leaves the client's state alone when nothing is kept for it. The record stays
// in the list after use.
bool resumescore(serverclient *c)
{
    keptscore *k = lookupkeptscore(c, false);
    if(!k) return false;
    gamestateblock &gs = c->state;
    // Full health stays full under the restored maximum: 100 of 100 with a kept maximum of 120
    // becomes 120, while 60 of 100 stays 60. It has to come before the next line, which replaces
    // the maximum compared with here.
    if(gs.health == gs.maxhealth) gs.health = k->maxhealth;
    gs.maxhealth = k->maxhealth;
    gs.frags = k->frags;
    gs.flags = k->flags;
    gs.deaths = k->deaths;
    gs.teamkills = k->teamkills;
    gs.shotdamage = k->shotdamage;
    gs.damage = k->damage;
    gs.timeplayed = k->timeplayed;
    gs.effectiveness = k->effectiveness;
    return true;
}
