// The client's outgoing messages: game code queues packed messages, and a
// flush puts them, with a latency probe now and then, into one packet.
#include "game/protocol/protocol.h"
#include "game/client/client.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/wire.h"

#include <cstdarg>

// One queued message must fit in MESSAGESCRATCH bytes once packed. The two intervals are compared
// with differences of elapsedmillis, so they are in milliseconds.
enum { MESSAGESCRATCH = 5000, PROBEINTERVAL = 250, SENDINTERVAL = 33 };

bool sessionconnected = false, sessionremote = false;

// The queued messages, back to back; the client they speak for (-1: the
// local player) and whether any of them must arrive.
static bytevector queued;
static int queuedsource = -1;
static bool queuedreliable = false;
static int lastprobe = 0, lastsend = 0;
// Reports the next flush owes the server after a map change.
static bool sendchecksum = false, senditems = false;

// Both flags stay set until buildmessagepacket writes the reports or clearmessagequeue drops them;
// cancelitemreport takes back the item half alone, as a map switch without an item list does.
void requestmapreports() { sendchecksum = senditems = true; }
void cancelitemreport() { senditems = false; }
bool mapchecksumpending() { return sendchecksum; }
bool itemreportpending() { return senditems; }

// Each letter of the format takes its arguments in order: r none, c a player, i and f numbers, v a
// length and then an int array, s a text. Other characters are skipped and take none. False means
// that nothing was queued.
bool queuemessage(int type, const char *format, ...)
{
    if(!sessionconnected) return false;
    uchar scratch[MESSAGESCRATCH];
    databuffer b(scratch, sizeof(scratch));
    packint(b, type);
    int count = 1, source = -1;
    bool reliable = false, variable = false;
    va_list args;
    va_start(args, format);
    for(const char *f = format; *f; f++)
    {
        char c = *f;
        int n = 1;
        // The repeat count is a single digit: "i3" packs three ints, "i0" none.
        if((c == 'i' || c == 'f') && f[1] >= '0' && f[1] <= '9') n = *++f - '0';
        switch(c)
        {
            case 'r': reliable = true; break;
            case 'c':
            {
                dynent *d = va_arg(args, dynent *);
                source = d && d != player1 ? d->cn : -1;
                break;
            }
            case 'i':
                for(int k = 0; k < n; k++) packint(b, va_arg(args, int));
                count += n;
                break;
            case 'f':
                for(int k = 0; k < n; k++) packfloat(b, float(va_arg(args, double)));
                if(n) variable = true;
                break;
            case 'v':
            {
                int len = va_arg(args, int);
                const int *vals = va_arg(args, const int *);
                for(int k = 0; k < len; k++) packint(b, vals[k]);
                count += len > 0 ? len : 0;
                break;
            }
            case 's':
                packstring(b, va_arg(args, const char *));
                variable = true;
                break;
            default: break;
        }
    }
    va_end(args);
    // The type itself counts as one, so "i2" gives 3, which must equal the table's size. Texts and
    // floats set the count to 0, so their types must have size 0 in the table, which also skips
    // the check.
    if(variable) count = 0;
    int size = messagelengthlookup(type);
    if(size && size != count) fatalerror("inconsistent msg size for %d (%d != %d)", type, count, size);
    // A cut message would leave the server's reader out of step with everything after it.
    if(b.overwrote())
    {
        consoleprint(CON_ERROR, "message %d is too long to send", type);
        return false;
    }
    // The queue's state changes only from here on, so a refused message leaves behind neither a
    // reliable flag nor a source marker.
    if(reliable) queuedreliable = true;
    // A marker is written only when the speaker changes. From an empty queue, two messages of bot
    // 130 and then one of the local player give: marker 130, both messages, marker -1, the last
    // message.
    if(source != queuedsource)
    {
        packint(queued, msg::botsource);
        packint(queued, source);
        queuedsource = source;
    }
    for(int i = 0; i < b.length(); i++) queued.add(scratch[i]);
    return true;
}

// Building consumes the pending reports and the queue, so the packet returned is their only copy.
// The reports go ahead of the queued messages.
ENetPacket *buildmessagepacket()
{
    outpacket p(MESSAGESCRATCH, MESSAGESCRATCH, false);
    bool reliable = false;
    if(sendchecksum)
    {
        reliable = true;
        sendchecksum = false;
        const char *name = curmapname();
        packint(p, msg::mapchecksum);
        packstring(p, name);
        packint(p, name[0] ? int(currentmapcrc()) : 0);
    }
    if(senditems)
    {
        senditems = false;
        clientmode *m = currentclientmode();
        // Without items and without a mode object nothing is written here, so this step has no
        // reason to make the packet reliable.
        if(!m_noitems(currentmode) || m) reliable = true;
        if(!m_noitems(currentmode)) writeitemlist(p);
        if(m) m->writemodeitems(p);
    }
    if(queued.length())
    {
        p.put(queued.data, queued.length());
        queued.shrink(0);
        if(queuedreliable) reliable = true;
    }
    queuedreliable = false;
    // The next packet starts with the local player as speaker again, so a bot's first message
    // there gets a new marker.
    queuedsource = -1;
    // The probe carries our own clock, and readlatencyecho subtracts the echoed value from the
    // time then: with a ping of 60 and a new round trip of 90, (5 * 60 + 90) / 6 gives 65. A due
    // probe is written even when nothing is queued.
    if(elapsedmillis - lastprobe > PROBEINTERVAL)
    {
        packint(p, msg::latencyprobe);
        packint(p, elapsedmillis);
        lastprobe = elapsedmillis;
    }
    ENetPacket *packet = p.finish();
    // Reliability holds for the whole packet, so one part that needs it carries the others along.
    if(packet && reliable) packet->flags |= ENET_PACKET_FLAG_RELIABLE;
    return packet;
}

static void messagestoserver(ENetPacket *packet) { sendtoserver(packet, CHAN_MESSAGE); }
void (*sendmessagepacket)(ENetPacket *packet) = messagestoserver;

void flushmessages()
{
    if(!sessionconnected) return;
    ENetPacket *packet = buildmessagepacket();
    if(packet) sendmessagepacket(packet);
}

// The local player and the bots it runs move on this client; the rest are told.
static bool sendsposition(const playerent *d)
{
    return d && (d == player1 || d->botowned) && (d->state == CS_ALIVE || d->state == CS_EDITING);
}

void sendpositions()
{
    if(!sessionconnected || !player1) return;
    outpacket p(100, 100, false);
    if(sendsposition(player1)) writeposition(p, *player1);
    for(const playerent *d : playersbycn) if(sendsposition(d)) writeposition(p, *d);
    if(!p.length()) return;
    ENetPacket *packet = p.finish();
    if(packet) sendtoserver(packet, CHAN_POSITION);
}

// Unlike sendpositions, this does not ask who runs the player; the caller chooses whom to send.
void sendpositionnow(const dynent *d, bool reliable)
{
    if(!sessionconnected || !d || (d->state != CS_ALIVE && d->state != CS_EDITING)) return;
    outpacket p(100, 100, reliable);
    writeposition(p, *d);
    ENetPacket *packet = p.finish();
    if(packet) sendtoserver(packet, CHAN_POSITION);
}

void sendupdates(bool force)
{
    if(!force && elapsedmillis - lastsend < SENDINTERVAL) return;
    // Forced sends restart the interval too: after one at 1000, an unforced call at 1020 does
    // nothing and one at 1033 sends.
    lastsend = elapsedmillis;
    sendpositions();
    flushmessages();
    flushtoserver();
}

void clearmessagequeue()
{
    sendchecksum = senditems = false;
    queued.shrink(0);
    queuedreliable = false;
    queuedsource = -1;
}

// The queue's memory goes at exit so the leak check sees a clean heap.
static struct queuefree { ~queuefree() { queued.release(); } } freeatexit;
