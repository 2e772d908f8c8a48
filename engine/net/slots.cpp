// The server's client slots and the functions every server part sends with:
// one delivery routine for a slot or a broadcast, the formatted send, the
// file send, and the ways a client leaves.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"
#include "foundation/wire.h"
#include "engine/gamehooks/gamehooks.h"

#include <cstdarg>

// A formatted message starts in room for the small ones, most of the
// server's, and grows for texts and lists.
enum { PACKETSTART = 5000, MESSAGESTART = 64, PACKETGROWTH = 5000, MAXFILEPACKET = 16 * 1024 * 1024 };

// The slot records live as long as the program; at exit they go with the list.
struct slotlist : growarray<clientslot *>
{
    // The game's record goes first, while the slot that points to it still exists.
    ~slotlist()
    {
        for(clientslot *s : *this) if(s->info) freeserverclient(s->info);
        deletecontents();
    }
};
static slotlist slots;
// Kept in step with the slot types by addclientslot and freeclientslot alone; a type changed
// elsewhere would make these counts wrong.
static int localslots = 0, remoteslots = 0;

// Indexed by the DISC_ values, so the texts must stay in the order of that enum. The first has no
// text, as it stands for no reason.
static const char *const reasontexts[DISC_NUM] =
{
    nullptr, "end of packet", "server is in local mode", "kicked/banned", "message error", "ip is banned",
    "server is in private mode", "server FULL", "connection timed out", "overflow", "invalid password",
    "too many connecting from your address at once, try again", "edits past their pace"
};

// Null for a reason out of range or without a text; dropclient then writes the shorter message.
const char *disconnectreasontext(int reason)
{
    return reason > DISC_NONE && reason < DISC_NUM ? reasontexts[reason] : nullptr;
}

// Takes the lowest free slot before making a new one, so client numbers are used again. Returns
// null when the list is full. The caller fills in the hostname and, for a remote client, the peer.
clientslot *addclientslot(int type)
{
    clientslot *slot = nullptr;
    for(clientslot *s : slots) if(s->type == SLOT_FREE) { slot = s; break; }
    if(!slot)
    {
        // Numbers from 128 on name bots: a slot never takes one.
        if(slots.length() >= MAXSERVERPEERS) return nullptr;
        slot = new clientslot;
        // A slot's number is its index in the list, which slotof depends on. Slots are therefore
        // never removed or reordered while the program runs, only marked free.
        slot->number = slots.length();
        slots.add(slot);
    }
    slot->info = newserverclient();
    slot->type = type;
    if(type == SLOT_LOCAL) localslots++;
    else remoteslots++;
    return slot;
}

// Does nothing for a null or already free slot, so the counts drop once per client. The record
// itself stays in the list with its hostname, which dropclient still reads afterwards.
void freeclientslot(clientslot *slot)
{
    if(!slot || slot->type == SLOT_FREE) return;
    if(slot->type == SLOT_LOCAL) localslots--;
    else remoteslots--;
    // The peer may outlive the slot in ENet, so it must not lead back to a slot that may soon
    // belong to someone else.
    if(slot->peer) slot->peer->data = nullptr;
    slot->type = SLOT_FREE;
    slot->peer = nullptr;
    freeserverclient(slot->info);
    slot->info = nullptr;
}

// Null for any number outside the list, negative ones included. A free slot is still returned, so
// callers check the type.
static clientslot *slotof(int cn) { return slots.inrange(cn) ? slots[cn] : nullptr; }

serverclient *clientgameinfo(int cn)
{
    clientslot *slot = slotof(cn);
    return slot && slot->type != SLOT_FREE ? slot->info : nullptr;
}

uint clientaddress(int cn)
{
    clientslot *slot = slotof(cn);
    return slot && slot->type == SLOT_REMOTE && slot->peer ? slot->peer->address.host : 0;
}

ENetPeer *clientpeer(int cn)
{
    clientslot *slot = slotof(cn);
    return slot && slot->type == SLOT_REMOTE ? slot->peer : nullptr;
}

int clientslotcount() { return slots.length(); }

int localclientnumber()
{
    for(clientslot *slot : slots) if(slot->type == SLOT_LOCAL) return slot->number;
    return -1;
}

// Counts the remote clients at one address that do not receive broadcasts yet; those who do are
// left out.
int connectingfrom(uint address)
{
    int n = 0;
    for(clientslot *slot : slots)
        if(slot->type == SLOT_REMOTE && slot->peer && slot->peer->address.host == address && !receivesbroadcasts(slot->number)) n++;
    return n;
}
bool anyremoteclients() { return remoteslots > 0; }
int remoteclientcount() { return remoteslots; }
bool anylocalclients() { return localslots > 0; }

// A local client reads the packet on the spot, before this returns, while a remote one has it
// queued by ENet, which takes a reference. A free slot matches neither case and gets nothing.
static void deliver(clientslot *slot, int channel, ENetPacket *packet)
{
    switch(slot->type)
    {
        case SLOT_LOCAL:
        {
            databuffer p(packet);
            readpacket(channel, p, int(packet->flags));
            break;
        }
        case SLOT_REMOTE:
            if(slot->peer) enet_peer_send(slot->peer, enet_uint8(channel), packet);
            break;
    }
}

// A cn of 0 or more names one client, and exclude then plays no part. A negative cn is a
// broadcast, recorded once whether or not any client receives it; a send to one client is not
// recorded.
void sendtoclients(int cn, int channel, ENetPacket *packet, int exclude)
{
    if(cn >= 0)
    {
        if(clientslot *slot = slotof(cn)) deliver(slot, channel, packet);
        return;
    }
    recordbroadcast(channel, packet->data, int(packet->dataLength));
    for(clientslot *slot : slots)
        if(slot->number != exclude && receivesbroadcasts(slot->number)) deliver(slot, channel, packet);
}

// A sent packet that no peer holds is destroyed; one that a peer holds is
// freed by ENet once sent.
static ENetPacket *keepifheld(ENetPacket *packet)
{
    // The count is 0 when only local clients, or none at all, were sent the packet. Nobody else
    // would free it then.
    if(packet->referenceCount) return packet;
    enet_packet_destroy(packet);
    return nullptr;
}

// The pointer returned is valid only because a peer still holds the packet; null means that it is
// already gone or was never made.
static ENetPacket *sendandkeep(int cn, int channel, outpacket &p, int exclude)
{
    ENetPacket *packet = p.finish();
    if(!packet) return nullptr;
    sendtoclients(cn, channel, packet, exclude);
    return keepifheld(packet);
}

// The digit after i or f: how many values the letter takes.
static int lettercount(const char *&fmt)
{
    if(*fmt >= '0' && *fmt <= '9') return *fmt++ - '0';
    return 1;
}

// The format is read letter by letter, each taking its values from the arguments: "ri2s" is a
// reliable message of two ints and a string. The r counts only in first place, and x takes the
// client to leave out of a broadcast and writes nothing.
ENetPacket *sendformatted(int cn, int channel, const char *format, ...)
{
    bool reliable = false;
    if(*format == 'r') { reliable = true; format++; }
    outpacket p(MESSAGESTART, PACKETGROWTH, reliable);
    int exclude = -1;
    va_list args;
    va_start(args, format);
    while(*format) switch(*format++)
    {
        case 'x': exclude = va_arg(args, int); break;
        case 'v':
        {
            // Two arguments, the count first and then the array; m below takes its bytes the same
            // way.
            int n = va_arg(args, int);
            const int *v = va_arg(args, const int *);
            for(int i = 0; i < n; i++) packint(p, v[i]);
            break;
        }
        case 'i':
        {
            for(int n = lettercount(format); n > 0; n--) packint(p, va_arg(args, int));
            break;
        }
        case 'f':
        {
            // A float passed through "..." arrives as a double and must be read as one.
            for(int n = lettercount(format); n > 0; n--) packfloat(p, float(va_arg(args, double)));
            break;
        }
        case 's': packstring(p, va_arg(args, const char *)); break;
        case 'm':
        {
            int n = va_arg(args, int);
            const uchar *bytes = va_arg(args, const uchar *);
            p.put(bytes, n);
            break;
        }
    }
    va_end(args);
    return sendandkeep(cn, channel, p, exclude);
}

// Sends the formatted header and then the file's contents in one reliable packet; l writes the
// file's size. A missing or empty file, one above MAXFILEPACKET, or a cn past the slots gives
// null. A negative cn sends to the server instead of to a client.
ENetPacket *sendfilepacket(int cn, int channel, stream *file, const char *format, ...)
{
    if(cn >= slots.length()) return nullptr;
    stream::offset size = file ? file->length() : -1;
    if(size <= 0 || size > MAXFILEPACKET) return nullptr;
    outpacket p(int(size) + PACKETSTART, PACKETGROWTH, true);
    va_list args;
    va_start(args, format);
    while(*format) switch(*format++)
    {
        case 'l': packint(p, int(size)); break;
        case 's': packstring(p, va_arg(args, const char *)); break;
        case 'i':
        {
            for(int n = lettercount(format); n > 0; n--) packint(p, va_arg(args, int));
            break;
        }
    }
    va_end(args);
    // The size was taken from the whole file, so reading starts at its beginning wherever the
    // stream stood.
    file->seek(0, SEEK_SET);
    p.makeroom(int(size));
    // A read may return less than was asked for, so it repeats until all is in. A read of nothing
    // ends the loop instead of spinning.
    for(int left = int(size) < p.remaining() ? int(size) : p.remaining(); left > 0;)
    {
        size_t got = file->read(p.data + p.pos, size_t(left));
        if(!got) break;
        p.pos += int(got);
        left -= int(got);
    }
    if(cn < 0)
    {
        ENetPacket *packet = p.finish();
        if(!packet) return nullptr;
        return sendtoserver(packet, channel);
    }
    return sendandkeep(cn, channel, p, -1);
}

void dropclient(int cn, int reason)
{
    clientslot *slot = slotof(cn);
    if(!slot || slot->type != SLOT_REMOTE) return;
    if(slot->peer) enet_peer_disconnect(slot->peer, enet_uint32(reason));
    // Must come before the slot is freed: from then on clientgameinfo gives null for this number.
    clientleaving(cn);
    freeclientslot(slot);
    const char *text = disconnectreasontext(reason);
    textbuf msg;
    if(text) formatbuf(msg, "client (%s) disconnected because: %s", slot->hostname, text);
    else formatbuf(msg, "client (%s) disconnected", slot->hostname);
    logprint("%s", msg);
    broadcasttext(msg);
}

void dropremoteclients(int reason)
{
    // Dropping a client frees its slot but leaves the list as it is, so the loop can go on.
    for(clientslot *slot : slots) if(slot->type == SLOT_REMOTE) dropclient(slot->number, reason);
}

void droplocalclients(bool cleanup)
{
    bool found = false;
    for(clientslot *slot : slots)
    {
        if(slot->type != SLOT_LOCAL) continue;
        localclientleaving(slot->number);
        freeclientslot(slot);
        found = true;
    }
    // Without a local client there was no local game to end, so the session and the menu are left
    // alone.
    if(!found) return;
    clearsessionstate(cleanup);
    mainmenu = 1;
}

void addlocalclient()
{
    clientslot *slot = addclientslot(SLOT_LOCAL);
    if(!slot) return;
    copytext(slot->hostname, "local", sizeof(slot->hostname));
    startsession(false);
    acceptlocalclient(slot->number);
}

void processclientpacket(ENetPacket *packet, int cn, int channel)
{
    databuffer p(packet);
    // Messages are handled as they are parsed, so those before the end of the data have taken
    // effect by the time a packet that ran short gets its sender dropped.
    parseclientmessages(cn, channel, p, int(packet->flags));
    if(p.overread()) dropclient(cn, DISC_EOP);
}
