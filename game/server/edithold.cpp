// The pace of all senders' edits together: each sender's edits wait in its
// own queue, in order, and go on as one budget for all of them pays for
// them, so that what every receiver spends on the edits of any number of
// senders stays within the pace. The budget is shared out by weighted
// deficit round robin: the addresses holding edits take turns, the
// connections of one address take turns within its share, and a turn pays
// at most a small quantum of the oldest edit of the one served. A large
// edit takes many turns and holds back only its own sender's later edits.
// Every edit passes through the queue; with the budget to spare it goes on
// at once, behind the messages that came before it.
//
// Each joined client is told its share (msg::editpace), so that its own
// pace keeps to it; one that keeps it never holds more than
// editchargebound, and a sender past that is one that floods.
#include "game/server/serverimpl.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"

#include <algorithm>

static ratebudget &sharedpace(long long now)
{
    ratebudget &b = servstate.editshared;
    if(!b.capacity) initbudget(b, EDITSHAREDBURST, EDITSHAREDRATE, now);
    return b;
}

long long sharededitpaceleft() { return budgetleft(sharedpace(serverelapsedmillis), serverelapsedmillis); }

long long largesteditcost() { return EDITFLOOR + MAXEDITCELLS / EDITCELLSPERUNIT + EDITWHOLEWORLD; }

// The active connections of one address: how many, and when the turn of
// one of them came last (the address takes its turn by that).
struct editgroup
{
    uint address = 0;
    int active = 0;
    long long served = 0;
};
static growarray<editgroup> editgroups;

void clearsharededitpace()
{
    servstate.editshared = ratebudget();
    editgroups.shrink(0);
}

// What an edit holds: a clipboard that pastes in a row share counts once.
static long long heldsize(const heldedit &e)
{
    return (long long)sizeof(heldedit) + e.message.length() + (e.countsclipboard ? (long long)e.clipboard->dataLength : 0);
}

static void freeclipboardhold(ENetPacket *packet)
{
    if(!packet) return;
    if(packet->referenceCount > 0) packet->referenceCount--;
    if(!packet->referenceCount) enet_packet_destroy(packet);
}

void dropheldedits(serverclient *c)
{
    for(int i = c->heldfirst; i < c->held.length(); i++) freeclipboardhold(c->held[i].clipboard);
    c->held.clear();
    c->heldfirst = 0;
    c->heldbytes = 0;
    c->heldcost = 0;
    c->heldpaid = 0;
    c->editcredit = 0;
    c->editheldtold = false;
}

static bool holding(const serverclient *c) { return c->heldfirst < c->held.length(); }

long long heldcharge(const serverclient *c) { return c->heldcost - c->heldpaid; }

// --- Shares --------------------------------------------------------------

// Whose edits the pace shares out: remote people (a local player's edits
// are not charged, bots make none).
static bool paced(const serverclient *c) { return !c->local && c->number >= 0 && c->number < BOTNUMBASE; }

static int findgroup(uint address)
{
    for(int i = 0; i < editgroups.length(); i++) if(editgroups[i].address == address) return i;
    return -1;
}

// c's share now: the shared pace over the active addresses, and the share
// of its address over its active connections, counting c as active.
static void shareof(const serverclient *c, long long &burst, long long &rate)
{
    int g = editgroups.inrange(c->editgroup) ? c->editgroup : findgroup(clientaddress(c->number));
    long long addresses = editgroups.length() + (g < 0 ? 1 : 0);
    long long mates = (g >= 0 ? editgroups[g].active : 0) + (c->editactive ? 0 : 1);
    editsharepart(std::max(1LL, addresses * mates), burst, rate);
}

void editsharepart(long long parts, long long &burst, long long &rate)
{
    // Shared among several, the parts leave EDITSHARESPARE of the rate
    // unspent, so that edits that wait for it (a burst of those who began
    // to edit, after a large edit) drain even while all keep their shares.
    rate = EDITSHAREDRATE / parts;
    if(parts > 1) rate -= rate / EDITSHARESPARE;
    burst = std::min<long long>(EDITSHAREDBURST / parts, rate * EDITSHAREBURSTMS / 1000);
}

// The share c keeps to: what it was told last, the whole pace before that.
static long long toldburst(const serverclient *c) { return c->editrate ? c->editburst : (long long)EDITSHAREDBURST; }
static long long toldrate(const serverclient *c) { return c->editrate ? c->editrate : (long long)EDITSHAREDRATE; }

long long editchargebound(const serverclient *c, servertime now)
{
    long long burst = toldburst(c), rate = toldrate(c);
    if(now < c->editwasuntil)
    {
        burst = std::max(burst, c->editwasburst);
        rate = std::max(rate, c->editwasrate);
    }
    return burst + rate * EDITPACEHOLD / 1000 + largesteditcost() + EDITHOLDQUANTUM;
}

// Sends c its share: its burst less what it holds while it was told so.
static void sendshare(serverclient *c)
{
    long long burst = c->editburst;
    if(c->editheldtold) burst = std::max(1LL, burst - heldcharge(c));
    sendformatted(c->number, CHAN_MESSAGE, "ri3", msg::editpace, int(burst), int(c->editrate));
}

// Tells c a burst cut by what it holds once that passes its part of the
// burst, and its whole share again once its queue is empty.
static void tellheld(serverclient *c)
{
    if(!paced(c) || !c->joined || !c->editrate || !m_edit(servstate.mode)) return;
    bool holds = holding(c) && heldcharge(c) > c->editburst / EDITHELDPART;
    if(holds ? c->editheldtold : !c->editheldtold || holding(c)) return;
    c->editheldtold = holds;
    sendshare(c);
}

// Tells c its share when it changed (or always); a share that shrinks
// leaves the larger one in its bound while edits made by it may still come.
static void tellshare(serverclient *c, bool always, servertime now)
{
    if(!paced(c) || !c->joined) return;
    long long burst, rate;
    shareof(c, burst, rate);
    if(!always && c->editrate && burst == c->editburst && rate == c->editrate) return;
    if(rate < toldrate(c))
    {
        bool recent = now < c->editwasuntil;
        c->editwasburst = std::max(toldburst(c), recent ? c->editwasburst : 0);
        c->editwasrate = std::max(toldrate(c), recent ? c->editwasrate : 0);
        c->editwasuntil = now + EDITPACEHOLD;
    }
    c->editburst = burst;
    c->editrate = rate;
    sendshare(c);
}

// Groups the active connections by address again, after one became active
// or stopped being so, and tells each client whose share changed: the only
// time the shares are counted.
static void countshares(servertime now)
{
    servstate.editsharesstale = false;
    editgroups.shrink(0);
    for(serverclient *c : joinedclients)
    {
        c->editgroup = -1;
        if(!c->editactive) continue;
        uint address = clientaddress(c->number);
        int g = findgroup(address);
        if(g < 0)
        {
            g = editgroups.length();
            editgroups.add().address = address;
        }
        editgroups[g].active++;
        editgroups[g].served = std::max(editgroups[g].served, c->editserved);
        c->editgroup = g;
    }
    if(!m_edit(servstate.mode)) return;
    for(serverclient *c : joinedclients) tellshare(c, false, now);
}

void telleditshares(serverclient *c)
{
    if(!m_edit(servstate.mode)) return;
    servertime now = serverelapsedmillis;
    if(c) tellshare(c, true, now);
    else for(serverclient *o : joinedclients) tellshare(o, true, now);
}

// c made a paced edit: it is active from now on, and the others' shares
// shrink when it was not.
static void noteactive(serverclient *c, servertime now)
{
    c->editlast = now;
    if(c->editactive || !paced(c)) return;
    c->editactive = true;
    countshares(now);
}

void noteeditmode(serverclient *c)
{
    if(m_edit(servstate.mode)) noteactive(c, serverelapsedmillis);
}

// Those who hold nothing and made no paced edit for EDITIDLEMS are no
// longer active, and the others' shares grow.
static void expireactivity(servertime now)
{
    bool changed = servstate.editsharesstale;
    for(serverclient *c : joinedclients)
    {
        if(!c->editactive || holding(c) || now - c->editlast < EDITIDLEMS) continue;
        c->editactive = false;
        changed = true;
    }
    if(changed) countshares(now);
}

void leaveeditpace(serverclient *c)
{
    dropheldedits(c);
    if(!c->editactive) return;
    c->editactive = false;
    servstate.editsharesstale = true;
}

// --- Relaying ------------------------------------------------------------

// Those who took the map since the paster copied lack its clipboard: they
// get it right before the paste. What is buffered goes first, so that it
// lands after the edits before the paste.
static void sendclipboard(serverclient *c, ENetPacket *clipboard, servertime copied)
{
    bool flushed = false;
    for(serverclient *o : joinedclients)
    {
        if(o == c || o->number >= BOTNUMBASE || o->clipboardwanted < copied) continue;
        if(!flushed)
        {
            flushserverpackets(true);
            flushed = true;
        }
        sendtoclients(o->number, CHAN_MESSAGE, clipboard);
    }
}

// Passes the oldest held edit of c on.
static void relayfirst(serverclient *c)
{
    heldedit &e = c->held[c->heldfirst];
    c->heldbytes -= heldsize(e);
    c->heldcost -= e.cost;
    if(e.resetsmap)
    {
        clearservermap();
        if(servstate.servmodeobject) servstate.servmodeobject->emptymapmode();
    }
    if(e.clipboard) sendclipboard(c, e.clipboard, e.clipboardtime);
    // The bundle of the sender or of its bot, as long as that is there.
    serverclient *s = serverclientof(e.source);
    if(s && (s == c || s->owner == c->number) && relayneeded(s))
    {
        s->messages.put(e.message.begin(), e.message.length());
        // Edits came reliably: they go on so, whenever they go.
        servstate.reliableflush = true;
    }
    freeclipboardhold(e.clipboard);
    e.clipboard = nullptr;
    e.message.release();
    c->heldfirst++;
    c->heldpaid = 0;
    if(!holding(c))
    {
        c->held.clear();
        c->heldfirst = 0;
        c->heldbytes = 0;
        c->heldcost = 0;
        tellheld(c);
    }
    else if(c->heldfirst >= 64 && 2 * c->heldfirst >= c->held.length())
    {
        c->held.remove(0, c->heldfirst);
        c->heldfirst = 0;
    }
}

// Passes on what of c's queue is paid for: its oldest edit when paid in
// full, and what costs nothing right behind.
static void relaypaid(serverclient *c)
{
    while(holding(c) && c->heldpaid >= c->held[c->heldfirst].cost) relayfirst(c);
}

// The next to take a turn: of the addresses holding edits the one whose
// turn came longest ago, and of its connections holding edits the one
// whose turn came longest ago, so that each address has an equal share
// and its connections equal parts of it.
static serverclient *nextinturn()
{
    serverclient *best = nullptr;
    long long bestgroup = 0;
    for(serverclient *c : joinedclients)
    {
        if(!holding(c)) continue;
        long long g = editgroups.inrange(c->editgroup) ? editgroups[c->editgroup].served : c->editserved;
        if(!best || g < bestgroup || (g == bestgroup && c->editserved < best->editserved))
        {
            best = c;
            bestgroup = g;
        }
    }
    return best;
}

void releaseheldedits()
{
    servertime now = serverelapsedmillis;
    expireactivity(now);
    ratebudget &pace = sharedpace(now);
    for(;;)
    {
        serverclient *c = servstate.editturn >= 0 ? serverclientof(servstate.editturn) : nullptr;
        if(!c || !holding(c) || c->editcredit <= 0)
        {
            if(c) c->editcredit = 0;
            c = nextinturn();
            if(!c)
            {
                servstate.editturn = -1;
                break;
            }
            servstate.editturn = c->number;
            c->editcredit = EDITHOLDQUANTUM;
            c->editserved = ++servstate.editturns;
            if(editgroups.inrange(c->editgroup)) editgroups[c->editgroup].served = c->editserved;
        }
        // The turn pays what is left of its quantum towards the oldest
        // edit; the budget short of that, the turn waits for the refill.
        long long pay = std::min(c->editcredit, c->held[c->heldfirst].cost - c->heldpaid);
        if(pay > 0)
        {
            if(!spendbudget(pace, pay, now)) break;
            c->editcredit -= pay;
            c->heldpaid += pay;
        }
        relaypaid(c);
        if(!holding(c)) c->editcredit = 0;
    }
}

// --- Bounds --------------------------------------------------------------

// The sender whose held edits hold the most bytes.
static serverclient *largestholder()
{
    serverclient *most = nullptr;
    for(serverclient *o : joinedclients) if(!most || o->heldbytes > most->heldbytes) most = o;
    return most;
}

// c's address as text, for the log.
static void addresstext(serverclient *c, char *text, int size)
{
    ENetAddress a = { clientaddress(c->number), 0 };
    if(enet_address_get_host_ip(&a, text, size) < 0) copytext(text, "unknown", size);
}

// Drops c for what it holds.
static void dropholder(serverclient *c, long long bytes)
{
    char text[HOSTNAMELEN];
    addresstext(c, text, sizeof(text));
    logprint("client %d (%s) holds %lld bytes of edits the pace of all senders has not let go: edits past their pace",
             c->number, text, bytes);
    dropclient(c->number, DISC_EDITPACE);
}

bool holdedit(serverclient *c, heldedit &&e)
{
    serverclient *s = serverclientof(e.source);
    // Nobody listens (a local game, no demo): what the edit does to the
    // server's state is all there is to it.
    if(!s || !relayneeded(s))
    {
        if(e.resetsmap)
        {
            clearservermap();
            if(servstate.servmodeobject) servstate.servmodeobject->emptymapmode();
        }
        freeclipboardhold(e.clipboard);
        return true;
    }
    servertime now = serverelapsedmillis;
    if(e.cost > 0) noteactive(c, now);
    bool was = holding(c);
    e.countsclipboard = e.clipboard && (!was || c->held.last().clipboard != e.clipboard);
    long long size = heldsize(e), total = size, cost = e.cost;
    for(serverclient *o : joinedclients) total += o->heldbytes;
    c->heldbytes += size;
    // Past what all may hold, the sender that holds the most goes: one that
    // keeps its pace holds little, and is not the one to lose its place to
    // those who hold much.
    serverclient *drop = c->heldbytes > EDITHOLDBYTES ? c : total > EDITHOLDTOTAL ? largestholder() : nullptr;
    if(drop == c)
    {
        c->heldbytes -= size;
        freeclipboardhold(e.clipboard);
        dropholder(c, c->heldbytes + size);
        return false;
    }
    c->held.add(std::move(e));
    c->heldcost += cost;
    // What costs nothing and finds nothing held before it goes at once.
    if(!was) relaypaid(c);
    if(drop) dropholder(drop, drop->heldbytes);
    releaseheldedits();
    // What the pace has not paid yet is more than a client keeping the
    // share it was told can send ahead of it: one that floods.
    long long charge = heldcharge(c), bound = editchargebound(c, now);
    if(charge <= bound)
    {
        tellheld(c);
        return true;
    }
    char text[HOSTNAMELEN];
    addresstext(c, text, sizeof(text));
    logprint("client %d (%s) holds edits charged %lld, past the %lld a client keeping its share of %lld a second can: "
             "edits past their pace",
             c->number, text, charge, bound, toldrate(c));
    dropclient(c->number, DISC_EDITPACE);
    return false;
}
