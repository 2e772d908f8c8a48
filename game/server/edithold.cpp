// The pace of all senders' edits together: each sender's edits wait in its
// own queue, in order, and go on as one budget for all of them allows,
// senders served in turn, so that what every receiver spends on the edits
// of any number of senders stays within the pace. Every edit passes
// through the queue; with the budget to spare it goes on at once, behind
// the messages that came before it.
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
    c->heldpaid = 0;
}

static bool holding(const serverclient *c) { return c->heldfirst < c->held.length(); }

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
    }
    else if(c->heldfirst >= 64 && 2 * c->heldfirst >= c->held.length())
    {
        c->held.remove(0, c->heldfirst);
        c->heldfirst = 0;
    }
}

// The next sender after the one served last, in join order, with an edit held.
static serverclient *nextinturn()
{
    int n = joinedclients.length(), from = 0;
    for(int i = 0; i < n; i++)
        if(joinedclients[i]->number == servstate.editturn) { from = i + 1; break; }
    for(int k = 0; k < n; k++)
    {
        serverclient *c = joinedclients[(from + k) % n];
        if(holding(c)) return c;
    }
    return nullptr;
}

void releaseheldedits()
{
    long long now = serverelapsedmillis;
    ratebudget &pace = sharedpace(now);
    while(serverclient *c = nextinturn())
    {
        long long cost = c->held[c->heldfirst].cost;
        // An edit within the burst is paid for whole, as its turn comes. A
        // larger one is paid a share a turn: were it to take the pace into
        // debt at once, a sender declaring the largest charge would hold
        // every other sender's edits for minutes.
        long long share = cost <= EDITSHAREDBURST ? cost : std::min<long long>(cost - c->heldpaid, EDITHOLDSHARE);
        if(!spendbudget(pace, share, now)) break;
        servstate.editturn = c->number;
        c->heldpaid += share;
        if(c->heldpaid >= cost) relayfirst(c);
    }
}

// The sender whose held edits hold the most bytes.
static serverclient *largestholder()
{
    serverclient *most = nullptr;
    for(serverclient *o : joinedclients) if(!most || o->heldbytes > most->heldbytes) most = o;
    return most;
}

// Drops c for what it holds.
static void dropholder(serverclient *c, long long bytes)
{
    logprint("client %d holds %lld bytes of edits the pace of all senders has not let go: edits past their pace",
             c->number, bytes);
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
    e.countsclipboard = e.clipboard && (!holding(c) || c->held.last().clipboard != e.clipboard);
    long long size = heldsize(e), total = size;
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
    if(drop) dropholder(drop, drop->heldbytes);
    releaseheldedits();
    return true;
}
