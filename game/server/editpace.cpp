// The pace of edits on the server. Every edit is relayed at once, in the
// order the server parsed it: nothing waits behind another sender's edits,
// so every client runs the edits in the server's order, the senders' own
// clients too.
//
// Each remote person has a budget here that mirrors the share of the pace
// it was told (msg::editpace, burst b and rate r): it holds b plus
// EDITPACEHOLD ms of r (a link that holds datagrams back and lets them go
// together) and gains r a second. Every edit that costs the clients work
// is taken from it at once, into debt when it lacks. A client that keeps
// its share never goes below zero; the sender counts an edit in its own
// world and the server in its coop world, and edits that cross within a
// round trip make the two differ a little, so a client goes a little into
// debt now and then: while it is, it is told a burst of 1, so that its own
// pace waits for the refill, and its share again once the budget is out of
// debt. Past its share by more than its burst a client is one that floods
// and is dropped. A share shrinks when others begin to edit while edits
// made under the larger one are on the way: the budget keeps the larger
// burst and rate for EDITPACEHOLD after.
//
// Whole-world edits (a new or larger map, a remip, a texture replace) run
// on every client at the point the server relays them, their sender's
// too: their sender sends them without running them, from a full share,
// and the server takes them only from a budget about full and within a
// pace of whole-world edits of all senders (EDITWHOLEBURST at once,
// EDITWHOLERATE a second), charging both, into debt as a whole-world count
// may exceed any capacity; else it tells the sender editrefused, and
// charges it a floor for the asking, so that a stream of refused ones
// floods as any other. The debt a whole-world edit leaves is excused from
// the drop: a client that waits for its pace after it is never dropped,
// one that sends on in it is.
//
// The shares (server.h, EDITIDLEMS): the pace divided among the active
// addresses and their active connections. Entering edit mode makes a
// connection active for EDITMODEMS, once on a map unless it edited since,
// so that connections that only switch edit mode on and off cut others'
// shares for about a second at most. What an active connection leaves
// unspent goes to those who edit: one active for EDITUSESECONDS or more
// that spent under a quarter of its part's rate in them is told a rate of
// twice what it spent, rounded up to a half, a quarter or an eighth of its
// part (never less), and what that frees is added to the rates of those
// that made a paced edit within EDITIDLEMS, in proportion to their parts.
// One only in edit mode keeps its part but takes nothing of others'; with
// nobody that edits, nobody's rate is cut. Only rates move so: each burst
// stays its part of the shared burst, so that whatever they spent, all
// senders together make at most one shared burst at once, and a mapper who
// spent little still makes an edit as large as his part at once (after
// which he has spent much, and his rate is his whole part again at the
// next count). The rates told sum to the pace of all; only a shrinking
// share, kept for EDITPACEHOLD, passes it, as before. Counting the shares
// once a second and telling a client only a share that changed, in steps
// of halves, keeps the editpace messages few.
#include "game/server/serverimpl.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"

#include <algorithm>

static_assert(sizeof(serverclient::editspent) / sizeof(serverclient::editspent[0]) == EDITUSESECONDS,
              "a second of spending in each slot");

// Whose edits are paced: remote people (a local player's edits are not
// charged, bots make none of their own).
static bool paced(const serverclient *c) { return !c->local && c->number >= 0 && c->number < BOTNUMBASE; }

// The most a single count may take from a budget: far past any edit, far
// short of what its thousandths could overflow at.
static long long boundedcount(long long count) { return std::min(std::max(count, 0LL), 1LL << 40); }

// --- The pace of whole-world edits ---------------------------------------------------

// The pace of whole-world edits brought up to now (full on first use).
static ratebudget &wholepace(servertime now)
{
    ratebudget &b = servstate.editwhole;
    if(!b.capacity) initbudget(b, EDITWHOLEBURST, EDITWHOLERATE, now);
    budgetleft(b, now);
    return b;
}

long long wholeeditpaceleft() { return wholepace(serverelapsedmillis).level / 1000; }

// --- Budgets left by connections that went ---------------------------------------------
// A connection that leaves before its budget is full again leaves what it
// held to the next connection from its address, which starts from what the
// budget would hold by then (the excused part of its debt kept too), told
// a burst of 1 while that is below zero: coming back gains nothing over
// waiting. A flooder dropped and back at once is dropped again at its first
// edit; a client that keeps the burst of 1 waits for the refill. The table
// holds at most MAXLEFTBUDGETS; a full one lets go of the oldest.
struct leftbudget
{
    uint address = 0;
    ratebudget budget;      // as it was left, refilling at its rate since
    long long excused = 0;
    servertime left = 0;
};
static growarray<leftbudget> leftbudgets;
enum { MAXLEFTBUDGETS = 1024 };

static int findleft(uint address)
{
    for(int i = 0; i < leftbudgets.length(); i++) if(leftbudgets[i].address == address) return i;
    return -1;
}

// c goes: its budget stays with its address unless it is full (or the
// address keeps a lower one).
static void leavebudget(serverclient *c, servertime now)
{
    if(!paced(c) || !c->editbudget.capacity) return;
    ratebudget &b = c->editbudget;
    budgetleft(b, now);
    if(b.level >= b.capacity * 1000) return;
    uint address = clientaddress(c->number);
    int i = findleft(address);
    if(i >= 0)
    {
        budgetleft(leftbudgets[i].budget, now);
        if(leftbudgets[i].budget.level <= b.level) return;
    }
    else if(leftbudgets.length() < MAXLEFTBUDGETS)
    {
        i = leftbudgets.length();
        leftbudgets.add();
    }
    else
    {
        i = 0;
        for(int k = 1; k < leftbudgets.length(); k++) if(leftbudgets[k].left < leftbudgets[i].left) i = k;
    }
    leftbudget &l = leftbudgets[i];
    l.address = address;
    l.budget = b;
    l.excused = c->editexcused;
    l.left = now;
}

// A new connection's full budget b takes what its address left, if less.
static void takeleftbudget(serverclient *c, ratebudget &b, servertime now)
{
    int i = findleft(clientaddress(c->number));
    if(i < 0) return;
    leftbudget &l = leftbudgets[i];
    budgetleft(l.budget, now);
    b.level = std::min(b.level, l.budget.level);
    c->editexcused = b.level >= 0 ? 0 : std::min(l.excused, -b.level / 1000);
    leftbudgets.remove(i);
}

void clearservereditpace()
{
    servstate.editwhole = ratebudget();
    leftbudgets.shrink(0);
}

// --- A client's budget -----------------------------------------------------------------

// The share c was told (the whole shared pace until then), and the share
// its budget keeps to at time now: the larger one told within EDITPACEHOLD.
static long long toldburst(const serverclient *c) { return c->editrate ? c->editburst : (long long)EDITSHAREDBURST; }
static long long toldrate(const serverclient *c) { return c->editrate ? c->editrate : (long long)EDITSHAREDRATE; }

static long long keptburst(const serverclient *c, servertime now)
{
    return now < c->editwasuntil ? std::max(toldburst(c), c->editwasburst) : toldburst(c);
}

static long long keptrate(const serverclient *c, servertime now)
{
    return now < c->editwasuntil ? std::max(toldrate(c), c->editwasrate) : toldrate(c);
}

// The budget's capacity and rate for the share kept at time now; what it
// holds past the capacity goes.
static void keepshare(serverclient *c, servertime now)
{
    ratebudget &b = c->editbudget;
    long long rate = keptrate(c, now);
    b.capacity = keptburst(c, now) + rate * EDITPACEHOLD / 1000;
    b.persecond = rate;
    b.level = std::min(b.level, b.capacity * 1000);
}

// c's budget brought up to now (full on first use): refilled at the larger
// share while that was kept, then at the share since; the excused debt is
// no more than the debt left.
static ratebudget &budgetof(serverclient *c, servertime now)
{
    ratebudget &b = c->editbudget;
    if(!b.capacity)
    {
        long long rate = keptrate(c, now);
        initbudget(b, keptburst(c, now) + rate * EDITPACEHOLD / 1000, rate, now);
        takeleftbudget(c, b, now);
        return b;
    }
    if(c->editwasuntil > b.stamp && c->editwasuntil <= now)
    {
        budgetleft(b, c->editwasuntil);
        keepshare(c, c->editwasuntil);
    }
    budgetleft(b, now);
    keepshare(c, now);
    c->editexcused = b.level >= 0 ? 0 : std::min(c->editexcused, -b.level / 1000);
    return b;
}

long long clienteditlevel(serverclient *c) { return budgetof(c, serverelapsedmillis).level / 1000; }

long long clienteditexcused(serverclient *c)
{
    budgetof(c, serverelapsedmillis);
    return c->editexcused;
}

long long clientedittolerance(serverclient *c) { return keptburst(c, serverelapsedmillis); }

// Sends c its share, or a burst of 1 while its budget is in debt.
static void sendshare(serverclient *c)
{
    if(!m_edit(servstate.mode) || !c->joined) return;
    long long burst = c->editindebt ? 1 : toldburst(c);
    sendformatted(c->number, CHAN_MESSAGE, "ri3", msg::editpace, int(burst), int(toldrate(c)));
}

// Tells c a burst of 1 once its budget went into debt, its share once it
// is out of it.
static void telldebt(serverclient *c, const ratebudget &b)
{
    bool debt = b.level < 0;
    if(debt == c->editindebt) return;
    c->editindebt = debt;
    sendshare(c);
}

// What c spent in the last EDITUSESECONDS, with count more spent now.
static long long spent(serverclient *c, servertime now, long long count = 0)
{
    servertime second = now / 1000;
    if(second > c->editspentat)
    {
        long long shift = std::min<long long>(second - c->editspentat, EDITUSESECONDS);
        for(int i = EDITUSESECONDS - 1; i >= 0; i--) c->editspent[i] = i >= shift ? c->editspent[i - shift] : 0;
        c->editspentat = second;
    }
    c->editspent[0] += count;
    long long sum = 0;
    for(long long s : c->editspent) sum += s;
    return sum;
}

// c's address as text, for the log.
static void addresstext(serverclient *c, char *text, int size)
{
    ENetAddress a = { clientaddress(c->number), 0 };
    if(enet_address_get_host_ip(&a, text, size) < 0) copytext(text, "unknown", size);
}

// Takes count from c's budget, or drops c when that would take it past
// its share by more than its burst, the debt whole-world edits left aside:
// the edit goes nowhere, and its address keeps the budget as it was (so a
// flooder that comes back again and again deepens no debt, and none can
// lock its address out for longer than its last connection earned). False
// when c was dropped.
static bool withinpace(serverclient *c, ratebudget &b, long long count, servertime now)
{
    long long past = count - b.level / 1000 - c->editexcused, bound = keptburst(c, now);
    if(past <= bound)
    {
        b.level -= count * 1000;
        return true;
    }
    char text[HOSTNAMELEN];
    addresstext(c, text, sizeof(text));
    logprint("client %d (%s) sent edits charged %lld past what its share of %lld at once and %lld a second allows, "
             "more than the %lld it may: edits past their pace",
             c->number, text, past, keptburst(c, now), keptrate(c, now), bound);
    dropclient(c->number, DISC_EDITPACE);
    return false;
}

// --- Shares --------------------------------------------------------------

// The active connections of one address.
struct editgroup
{
    uint address = 0;
    int active = 0;
};

static int findgroup(const growarray<editgroup> &groups, uint address)
{
    for(int i = 0; i < groups.length(); i++) if(groups[i].address == address) return i;
    return -1;
}

void editsharepart(long long parts, long long &burst, long long &rate)
{
    // Shared among several, the parts leave EDITSHARESPARE of the rate
    // unspent, so that the transient of shares that shrink (kept for
    // EDITPACEHOLD) and the differences of counts find the pace unspent.
    parts = std::max(1LL, parts);
    rate = EDITSHAREDRATE / parts;
    if(parts > 1) rate -= rate / EDITSHARESPARE;
    burst = EDITSHAREDBURST / parts;
}

// Whether c made a paced edit within EDITIDLEMS.
static bool editedlately(const serverclient *c, servertime now) { return c->editlast >= 0 && now - c->editlast < EDITIDLEMS; }

// The part of the rate an active connection takes of its part's rate: in
// EDITLIGHTPARTS (all of them when it spent enough, or when it has not
// been active long enough to tell).
static long long lightparts(serverclient *c, long long rate, servertime now)
{
    if(!c->editactive || now - c->editactivesince < EDITIDLEMS) return EDITLIGHTPARTS;
    // Twice what it spent a second, in halvings of its part.
    long long want = 2 * spent(c, now) * 1000 / EDITIDLEMS;
    long long parts = 1;
    while(parts < EDITLIGHTPARTS && rate * parts / EDITLIGHTPARTS < want) parts *= 2;
    return parts;
}

// c is told a new share: one that shrinks leaves the larger one kept while
// edits made under it may still come.
static void tellshare(serverclient *c, long long burst, long long rate, bool always, servertime now)
{
    if(!always && c->editrate && burst == c->editburst && rate == c->editrate) return;
    // A client hears its first share before it can edit: the whole pace it
    // keeps until then was never spent.
    bool told = c->editrate != 0;
    budgetof(c, now);
    if(told && (burst < toldburst(c) || rate < toldrate(c)))
    {
        bool recent = now < c->editwasuntil;
        c->editwasburst = std::max(toldburst(c), recent ? c->editwasburst : 0);
        c->editwasrate = std::max(toldrate(c), recent ? c->editwasrate : 0);
        c->editwasuntil = now + EDITPACEHOLD;
    }
    c->editburst = burst;
    c->editrate = rate;
    keepshare(c, now);
    c->editindebt = c->editbudget.level < 0;
    sendshare(c);
}

// Counts the shares (server.h, EDITIDLEMS) and tells each joined person
// whose share changed, or every one (always).
static void countshares(servertime now, bool always = false)
{
    servstate.editsharesstale = false;
    servstate.editsharescounted = now;
    growarray<editgroup> groups;
    for(serverclient *c : joinedclients)
    {
        if(!c->editactive || !paced(c)) continue;
        uint address = clientaddress(c->number);
        int g = findgroup(groups, address);
        if(g < 0)
        {
            g = groups.length();
            groups.add().address = address;
        }
        groups[g].active++;
    }
    if(!m_edit(servstate.mode)) return;
    // Each one's part, counting it as active; the parts of the active that
    // spent little, what that frees, and the parts of the others.
    struct part
    {
        serverclient *c;
        long long burst, rate, light;
    };
    growarray<part> parts;
    // What the light ones free, and the parts of those that take it.
    long long freed = 0, heavy = 0;
    for(serverclient *c : joinedclients)
    {
        if(!paced(c) || !c->joined) continue;
        int g = findgroup(groups, clientaddress(c->number));
        long long addresses = groups.length() + (g < 0 ? 1 : 0);
        long long mates = (g >= 0 ? groups[g].active : 0) + (c->editactive ? 0 : 1);
        part &p = parts.add();
        p.c = c;
        editsharepart(addresses * mates, p.burst, p.rate);
        p.light = lightparts(c, p.rate, now);
        if(p.light < EDITLIGHTPARTS) freed += p.rate - p.rate * p.light / EDITLIGHTPARTS;
        else if(editedlately(c, now)) heavy += p.rate;
    }
    for(part &p : parts)
    {
        long long rate = p.rate;
        if(heavy && p.light < EDITLIGHTPARTS) rate = std::max(1LL, p.rate * p.light / EDITLIGHTPARTS);
        else if(heavy && p.light == EDITLIGHTPARTS && editedlately(p.c, now)) rate += freed * p.rate / heavy;
        tellshare(p.c, p.burst, rate, always, now);
    }
}

void telleditshares(serverclient *c)
{
    if(!m_edit(servstate.mode)) return;
    servertime now = serverelapsedmillis;
    if(!c) countshares(now, true);
    else if(paced(c))
    {
        // Its share as the next count gives it, counted now.
        c->editrate = 0;
        countshares(now);
    }
}

// c is active until ms from now; the shares are counted again when it was not.
static void noteactive(serverclient *c, servertime now, int ms)
{
    c->editactiveuntil = std::max(c->editactiveuntil, now + ms);
    if(c->editactive) return;
    c->editactive = true;
    c->editactivesince = now;
    countshares(now);
}

// c made a paced edit: active for EDITIDLEMS, and entering edit mode
// counts again.
static void noteedited(serverclient *c, servertime now)
{
    c->editlast = now;
    c->editmodecounted = false;
    noteactive(c, now, EDITIDLEMS);
}

void noteeditmode(serverclient *c)
{
    if(!m_edit(servstate.mode) || !paced(c) || c->editmodecounted) return;
    c->editmodecounted = true;
    noteactive(c, serverelapsedmillis, EDITMODEMS);
}

void leaveeditpace(serverclient *c)
{
    leavebudget(c, serverelapsedmillis);
    if(!c->editactive) return;
    c->editactive = false;
    servstate.editsharesstale = true;
}

void updateeditpace()
{
    servertime now = serverelapsedmillis;
    bool changed = servstate.editsharesstale, active = false;
    for(serverclient *c : joinedclients)
    {
        if(c->editactive && now >= c->editactiveuntil)
        {
            c->editactive = false;
            changed = true;
        }
        active = active || c->editactive;
        if(c->editindebt) telldebt(c, budgetof(c, now));
    }
    if(changed || (active && now - servstate.editsharescounted >= EDITSHAREMS)) countshares(now);
}

// --- Charges ---------------------------------------------------------------

bool chargeedit(serverclient *c, long long count)
{
    if(!paced(c)) return true;
    servertime now = serverelapsedmillis;
    noteedited(c, now);
    count = boundedcount(count);
    spent(c, now, count);
    ratebudget &b = budgetof(c, now);
    if(!withinpace(c, b, count, now)) return false;
    telldebt(c, b);
    return true;
}

void refuseedit(serverclient *c, int type, long long waitms)
{
    int ms = waitms < 0 ? -1 : int(std::min<long long>(waitms, 1 << 30));
    sendformatted(c->number, CHAN_MESSAGE, "ri3", msg::editrefused, type, ms);
}

// What c's budget must hold for a whole-world edit: its burst less a
// little, as its client counted the edits before in its own world.
static long long wholeready(const serverclient *c)
{
    long long burst = toldburst(c);
    return burst - burst / 4;
}

int admitwholeedit(serverclient *c, int type, long long count)
{
    if(!paced(c)) return EDIT_GO;
    servertime now = serverelapsedmillis;
    count = boundedcount(count);
    ratebudget &own = budgetof(c, now), &all = wholepace(now);
    long long ready = wholeready(c), need = std::min(count, all.capacity);
    if(own.level < ready * 1000 || all.level < need * 1000)
    {
        long long ownwait = budgetwait(own, ready, now), allwait = budgetwait(all, need, now);
        refuseedit(c, type, ownwait < 0 || allwait < 0 ? -1 : std::max(ownwait, allwait));
        // Refused, it still cost the server its count: a floor, so that a
        // stream of them is one that floods.
        return chargeedit(c, EDITFLOOR) ? EDIT_REFUSED : EDIT_DROPPED;
    }
    noteedited(c, now);
    spent(c, now, count);
    all.level -= count * 1000;
    long long before = std::max(0LL, -own.level);
    own.level -= count * 1000;
    c->editexcused += (std::max(0LL, -own.level) - before) / 1000;
    telldebt(c, own);
    return EDIT_GO;
}
