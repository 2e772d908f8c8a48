// The relay of what clients send for each other: positions and messages
// collect in each client's buffers and go out together at most every 33 ms.
//
// One flush makes one buffer for everybody. Its traffic is cut into chunks
// below the MTU; each chunk is copied once more right behind itself, so the
// bytes that follow a client's own slice, taken for the chunk's length less
// the slice, are everybody else's data rotated to start after it. Every
// packet is a view into that buffer (ENet does not copy it), and the buffer
// goes when the last packet is freed.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "foundation/wire.h"

enum { FLUSHINTERVAL = 33, BUNDLEHEADER = 10, MTUMARGIN = 100 };

relaystats relaycounts;
bool (*worldstatebuild)() = buildworldstate;

static enet_uint32 lastflush = 0;

struct flushbuffer
{
    int uses;
    uchar *data;
};

static void releaseflushbuffer(flushbuffer *b)
{
    if(--b->uses > 0) return;
    delete[] b->data;
    delete b;
}

static void packetfreed(ENetPacket *packet)
{
    releaseflushbuffer(static_cast<flushbuffer *>(packet->userData));
}

// One flush's writing state: the buffer, where the current chunk starts and
// how far it reaches.
struct flushwriter
{
    flushbuffer *buf;
    int size, limit;
    int chunkstart = 0, pos = 0;
    bool sent = false;
};

// Hands one view of the buffer to client cn.
static void sendview(flushwriter &w, int cn, int channel, int offset, int len, int flags)
{
    if(len <= 0) return;
    ENetPacket *packet = enet_packet_create(w.buf->data + offset, size_t(len), enet_uint32(flags) | ENET_PACKET_FLAG_NO_ALLOCATE);
    if(!packet) return;
    packet->userData = w.buf;
    packet->freeCallback = packetfreed;
    w.buf->uses++;
    sendtoclients(cn, channel, packet);
    relaycounts.relayed += len;
    relaycounts.packets++;
    if(packet->referenceCount) w.sent = true;
    else enet_packet_destroy(packet);
}

// Sends the chunk, everybody's copy without their own slice, and starts the next.
static void sendchunk(flushwriter &w, int channel)
{
    int len = w.pos - w.chunkstart;
    if(len <= 0) return;
    recordbroadcast(channel, w.buf->data + w.chunkstart, len);
    memcpy(w.buf->data + w.pos, w.buf->data + w.chunkstart, size_t(len));
    relaycounts.copied += len;
    int flags = channel == CHAN_POSITION ? 0 : servstate.reliableflush ? ENET_PACKET_FLAG_RELIABLE : 0;
    for(serverclient *c : joinedclients)
    {
        if(c->state.bottype) continue;
        // A slice that restarted in a later chunk, or none: the whole chunk.
        bool inchunk = c->bundlelen > 0 && c->bundlestart >= w.chunkstart;
        if(inchunk) sendview(w, c->number, channel, c->bundlestart + c->bundlelen, len - c->bundlelen, flags);
        else sendview(w, c->number, channel, w.chunkstart, len, flags);
    }
    w.pos += len;
    w.chunkstart = w.pos;
}

// Appends one buffer of client c (or of one of its bots) to the chunk;
// owner is the person whose slice it belongs to. With bundle, a
// clientbundle header names the buffer's client first.
static void appendbuffer(flushwriter &w, serverclient *owner, serverclient *c, bytevector &v, bool bundle, int channel)
{
    if(v.empty()) return;
    int need = v.length() + (bundle ? BUNDLEHEADER : 0);
    if(w.pos - w.chunkstart + need > w.limit && w.pos > w.chunkstart) sendchunk(w, channel);
    // A slice lies in one chunk: one that began in a chunk already sent starts again here.
    if(owner->bundlestart < w.chunkstart) { owner->bundlestart = w.pos; owner->bundlelen = 0; }
    databuffer out(w.buf->data + w.pos, w.size - w.pos);
    if(bundle)
    {
        packint(out, msg::clientbundle);
        packint(out, c->number);
        packuint(out, v.length());
    }
    out.put(v.begin(), v.length());
    w.pos += out.length();
    relaycounts.copied += out.length();
    relaycounts.buffered += out.length();
    owner->bundlelen += out.length();
    v.clear();
}

// One pass over every person's buffers (and its bots'), in join order.
static void writepass(flushwriter &w, int channel)
{
    bool bundle = channel == CHAN_MESSAGE;
    for(serverclient *c : joinedclients)
    {
        c->bundlestart = -1;
        c->bundlelen = 0;
    }
    for(serverclient *c : joinedclients)
    {
        if(c->state.bottype) continue;
        appendbuffer(w, c, c, bundle ? c->messages : c->position, bundle, channel);
        for(serverclient *b : c->bots)
            if(b) appendbuffer(w, c, b, bundle ? b->messages : b->position, bundle, channel);
    }
    sendchunk(w, channel);
}

// The bytes a client and its bots have buffered on one channel.
static int bufferedbytes(serverclient *c, bool messages)
{
    const bytevector &v = messages ? c->messages : c->position;
    return v.empty() ? 0 : v.length() + (messages ? BUNDLEHEADER : 0);
}

bool buildworldstate()
{
    int total = 0;
    for(serverclient *c : joinedclients)
    {
        c->messagecount = 0;
        total += bufferedbytes(c, false) + bufferedbytes(c, true);
        for(serverclient *b : c->bots) if(b) total += bufferedbytes(b, false) + bufferedbytes(b, true);
    }
    if(!total)
    {
        servstate.reliableflush = false;
        return false;
    }
    relaycounts.flushes++;
    flushwriter w;
    w.size = 2 * total;
    w.buf = new flushbuffer;
    w.buf->data = new uchar[size_t(w.size)];
    // Held by this flush until its packets are out, so an early free cannot take it.
    w.buf->uses = 1;
    int mtu = servermtu();
    w.limit = mtu > MTUMARGIN ? mtu - MTUMARGIN : w.size;
    writepass(w, CHAN_POSITION);
    writepass(w, CHAN_MESSAGE);
    servstate.reliableflush = false;
    bool sent = w.sent;
    releaseflushbuffer(w.buf);
    return sent;
}

bool flushclientbuffers(bool force)
{
    if(joinedclients.empty() || (!anyremoteclients() && !demorecording())) return false;
    // ENet's clock is unsigned and may stand anywhere (the program starts it
    // at 0, nothing else has to): only differences of it are used.
    enet_uint32 now = enet_time_get();
    int since = int(now - lastflush);
    // A clock behind the cadence (its first use past 2^31, or a clock set
    // back) starts the cadence again now.
    if(since < 0)
    {
        lastflush = now - FLUSHINTERVAL;
        since = FLUSHINTERVAL;
    }
    if(since < FLUSHINTERVAL && !force) return false;
    bool result = worldstatebuild();
    lastflush += enet_uint32(since / FLUSHINTERVAL * FLUSHINTERVAL);
    return result;
}
