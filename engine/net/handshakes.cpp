// Callers in their handshake. ENet answers a connect command with its
// verify and holds a peer for the caller until the verify is acknowledged.
// The command needs no reply, so it may come from anyone's address: from
// any number of addresses at no cost, and from the address of the very
// player who is joining. No limit by address can tell such callers from
// that player, so the places are shared by age alone:
// - the host has MAXHANDSHAKES peers beyond those the slots and the callers
//   that have not joined may hold. Before ENet reads a datagram that opens
//   a connection, the host's intercept counts the callers in their
//   handshake; when they hold every place, the oldest that has not answered
//   is let go (silently) and the new caller takes its place. A caller thus
//   keeps its place for at least MAXHANDSHAKES connects after its own, 1.5
//   seconds at 2,000 connects a second: a round trip of a second ends well
//   before;
// - without such a flood a caller keeps its place HANDSHAKETIMEOUT ms of the
//   server's clock, and ENet sends its verify at the connect and again
//   after 0.5 and 1.5 s (its first resend waits for the round trip it
//   assumes of a new peer, each next one twice as long). The server lets
//   the caller go before the third resend would be due; ENet's own longest
//   wait for it, HANDSHAKEGIVEUP, is only there in case a slice comes late.
//   So a player whose round trip is up to 3 s joins, and up to 1.5 s when
//   his first verify was lost; a caller that never answers gets back 3
//   verifies at most, less than 3 times the bytes its connect had (UDP and
//   IP headers counted on both sides), however many forged callers there
//   are. A real caller whose verifies were all lost sends its connect
//   again and is answered anew;
// - a connect that ENet drops itself as a copy (the address, port and
//   connect id of a caller in its handshake) takes no place.
// The callers are kept in the order of their connects, so a slice and a
// datagram look only at the callers whose time is up, never at every peer.
// ENet gives a new caller the first free peer: the intercept keeps which
// peers are free and notes the peer the connect will take; the next
// datagram or slice finds the caller there. A peer that went free without
// the server seeing it (a caller that disconnected during its handshake is
// seen by its datagram; a player's peer freed after a slice's events is
// not) makes the next connect go elsewhere, and once that is found every
// peer is looked at anew.
// ENet walks its host's peers at every service. The host keeps all its
// peers, but ENet is shown (in the host's peer count) only those up to the
// last one in use, never fewer than the slots and the reserved ones: the
// count grows when a connect finds no free peer below it and shrinks in
// the slices as the last peers go free. So the places cost a server nothing
// until callers hold them.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"

#include <cstddef>
#include <cstring>

// The caller of a peer in its handshake: address, port and connect id name
// it (a peer that another caller took in the meantime is not this one).
struct handshakerecord
{
    enet_uint32 host = 0, connectid = 0;
    enet_uint16 port = 0;
    bool live = false;
    long long since = 0;        // serverelapsedmillis of its connect
    unsigned stamp = 0;         // which of the peer's callers the queue names
    int hashnext = -1;          // the next record of its hash bucket
};

// The order of the connects: a peer and the stamp of its record then.
struct queuedhandshake
{
    int peer;
    unsigned stamp;
};

// A connect the intercept let through, found at the next look.
struct pendingconnect
{
    bool waiting = false;
    int peer = -1;
    enet_uint32 host = 0, connectid = 0;
    enet_uint16 port = 0;
    long long since = 0;
};

static ENetHost *screenedhost = nullptr;
static growarray<handshakerecord> records;     // by peer index
static growarray<queuedhandshake> order;       // oldest from orderhead on
static int orderhead = 0;
static growarray<int> buckets;                 // first record of each hash
static growarray<unsigned long long> freewords; // a bit for each free peer
static unsigned long long freesummary = 0;      // a bit for each word with one
static growarray<int> touched;                 // peers a datagram or event reached
static pendingconnect pending;
static int livehandshakes = 0;
static long long lastslice = 0;
static int allpeers = 0, fewestpeers = 0;       // the host's peers; those ENet always sees

int serverpeercount(int clients) { return clients + RESERVEDPEERS + MAXHANDSHAKES; }

bool inhandshake(const ENetPeer *peer)
{
    switch(peer->state)
    {
        case ENET_PEER_STATE_ACKNOWLEDGING_CONNECT:
        case ENET_PEER_STATE_CONNECTION_PENDING:
        case ENET_PEER_STATE_CONNECTION_SUCCEEDED:
            return true;
        default:
            return false;
    }
}

int handshakecount() { return livehandshakes + (pending.waiting ? 1 : 0); }

// The host is the one whose peers the records are of (a host made since
// without screening is left alone).
static bool screening(const ENetHost *host) { return host && host == screenedhost && host->intercept; }

// --- the free peers: two levels of bits, the first free found at once ------
// ENet's hosts have fewer than 4,096 peers: one summary word covers them.
static void setfree(int i, bool free)
{
    unsigned long long &w = freewords[i >> 6], bit = 1ull << (i & 63);
    if(free) w |= bit;
    else w &= ~bit;
    if(w) freesummary |= 1ull << (i >> 6);
    else freesummary &= ~(1ull << (i >> 6));
}

static int firstfree()
{
    if(!freesummary) return -1;
    int word = __builtin_ctzll(freesummary);
    return (word << 6) + __builtin_ctzll(freewords[word]);
}

static void notefree(const ENetHost *host, int i)
{
    if(host->peers[i].state == ENET_PEER_STATE_DISCONNECTED) setfree(i, true);
}

// --- the records and their hash by caller ----------------------------------
static uint bucketof(enet_uint32 host, enet_uint16 port, enet_uint32 connectid)
{
    uint h = host * 2654435761u ^ (uint(port) * 40503u) ^ (connectid * 2246822519u);
    return (h ^ (h >> 15)) & uint(buckets.length() - 1);
}

static bool namescaller(const ENetPeer &p, const handshakerecord &r)
{
    return p.address.host == r.host && p.address.port == r.port && p.connectID == r.connectid;
}

static int findrecord(enet_uint32 host, enet_uint16 port, enet_uint32 connectid)
{
    for(int i = buckets[int(bucketof(host, port, connectid))]; i >= 0; i = records[i].hashnext)
    {
        const handshakerecord &r = records[i];
        if(r.host == host && r.port == port && r.connectid == connectid) return i;
    }
    return -1;
}

static void droprecord(int i)
{
    handshakerecord &r = records[i];
    if(!r.live) return;
    for(int *link = &buckets[int(bucketof(r.host, r.port, r.connectid))]; *link >= 0; link = &records[*link].hashnext)
        if(*link == i)
        {
            *link = r.hashnext;
            break;
        }
    r.live = false;
    r.hashnext = -1;
    r.stamp++;
    livehandshakes--;
}

// The caller now in peer i came at since: its record, last in the order.
// ENet's longest wait for it is HANDSHAKEGIVEUP ms until it answers.
static void addrecord(ENetHost *host, int i, long long since)
{
    ENetPeer &p = host->peers[i];
    handshakerecord &r = records[i];
    droprecord(i);
    r.host = p.address.host;
    r.port = p.address.port;
    r.connectid = p.connectID;
    r.since = since;
    r.live = true;
    int &bucket = buckets[int(bucketof(r.host, r.port, r.connectid))];
    r.hashnext = bucket;
    bucket = i;
    livehandshakes++;
    setfree(i, false);
    order.add({ i, r.stamp });
    enet_peer_timeout(&p, 0, HANDSHAKEGIVEUP, HANDSHAKEGIVEUP);
}

static void popoldest()
{
    orderhead++;
    // The order's storage is used again once most of it is behind.
    if(orderhead > 4096 && orderhead * 2 > order.length())
    {
        order.remove(0, orderhead);
        orderhead = 0;
    }
}

// The oldest record in the order that still names the caller of its peer,
// or -1; those before it are taken off.
static int oldestlive(const ENetHost *host)
{
    while(orderhead < order.length())
    {
        const queuedhandshake &q = order[orderhead];
        handshakerecord &r = records[q.peer];
        if(r.live && r.stamp == q.stamp)
        {
            const ENetPeer &p = host->peers[q.peer];
            if(p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && namescaller(p, r)) return q.peer;
            // Answered (its event comes with the slice's), or gone.
            droprecord(q.peer);
            notefree(host, q.peer);
        }
        popoldest();
    }
    return -1;
}

// Lets the oldest caller that has not answered go, silently; false when
// there is none.
static bool letgooldest(ENetHost *host)
{
    int i = oldestlive(host);
    if(i < 0) return false;
    enet_peer_reset(&host->peers[i]);
    droprecord(i);
    setfree(i, true);
    popoldest();
    return true;
}

// Every peer looked at anew: the free ones, and the callers in their
// handshake that have no record (those take the pending connect's time
// when they are its caller, else now).
static void rescan(ENetHost *host, long long now)
{
    for(int i = 0; i < allpeers; i++)
    {
        ENetPeer &p = host->peers[i];
        setfree(i, p.state == ENET_PEER_STATE_DISCONNECTED);
        handshakerecord &r = records[i];
        bool handshake = p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
        if(r.live && (!handshake || !namescaller(p, r))) droprecord(i);
        if(handshake && !r.live)
        {
            bool thisone = pending.waiting && p.address.host == pending.host && p.address.port == pending.port &&
                           p.connectID == pending.connectid;
            addrecord(host, i, thisone ? pending.since : now);
        }
    }
}

// What the datagrams and events since the last look did: the pending
// connect found in its peer (or elsewhere), the touched peers' callers
// answered or gone.
static void settle(ENetHost *host, long long now)
{
    if(pending.waiting)
    {
        const ENetPeer &p = host->peers[pending.peer];
        if(p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && p.address.host == pending.host &&
           p.address.port == pending.port && p.connectID == pending.connectid)
            addrecord(host, pending.peer, pending.since);
        // ENet dropped it (a copy of a player's connect), or a peer the
        // server did not see go free took it.
        else rescan(host, now);
        pending.waiting = false;
    }
    for(int i : touched)
    {
        const ENetPeer &p = host->peers[i];
        if(records[i].live && (p.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || !namescaller(p, records[i])))
            droprecord(i);
        notefree(host, i);
    }
    touched.shrink(0);
}

void handshakeanswered(ENetPeer *peer)
{
    enet_peer_timeout(peer, 0, 0, 0);
    if(!screening(serverhost) || peer < serverhost->peers || peer >= serverhost->peers + allpeers) return;
    int i = int(peer - serverhost->peers);
    droprecord(i);
    // A caller refused at once leaves its peer free.
    touched.add(i);
}

// The connect id of the connect command that opens a connection in the
// datagram the host just received; false when the datagram opens none.
// ENet makes a peer only for a datagram addressed to no peer yet (the
// header names ENET_PROTOCOL_MAXIMUM_PEER_ID), not compressed (the host
// has no compressor), whose first command is a whole connect command.
static bool connectcommand(const ENetHost *host, enet_uint16 peerid, enet_uint32 &connectid)
{
    const size_t shortheader = offsetof(ENetProtocolHeader, sentTime);
    if(peerid & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return false;
    size_t at = peerid & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? sizeof(ENetProtocolHeader) : shortheader;
    if(host->receivedDataLength < at + sizeof(ENetProtocolConnect)) return false;
    const enet_uint8 *command = host->receivedData + at;
    if((command[0] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return false;
    memcpy(&connectid, command + offsetof(ENetProtocolConnect, connectID), sizeof(connectid));
    return true;
}

// The host's intercept: 1 drops the datagram, 0 lets ENet read it.
static int ENET_CALLBACK screendatagram(ENetHost *host, ENetEvent *)
{
    if(!screening(host)) return 0;
    long long now = serverelapsedmillis;
    settle(host, now);
    const size_t shortheader = offsetof(ENetProtocolHeader, sentTime);
    if(host->receivedDataLength < shortheader) return 0;
    enet_uint16 peerid;
    memcpy(&peerid, host->receivedData, sizeof(peerid));
    peerid = ENET_NET_TO_HOST_16(peerid);
    int to = peerid & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if(to != ENET_PROTOCOL_MAXIMUM_PEER_ID)
    {
        // An answer or a disconnect of a caller in its handshake is seen at the next look.
        if(to < int(host->peerCount) && records[to].live) touched.add(to);
        return 0;
    }
    enet_uint32 connectid;
    if(!connectcommand(host, peerid, connectid)) return 0;
    const ENetAddress &from = host->receivedAddress;
    // A copy of a connect that ENet holds a peer for: ENet drops it.
    if(findrecord(from.host, from.port, connectid) >= 0) return 0;
    if(livehandshakes >= MAXHANDSHAKES && !letgooldest(host)) return 1;
    int peer = firstfree();
    if(peer < 0)
    {
        rescan(host, now);
        peer = firstfree();
    }
    if(peer < 0)
    {
        if(!letgooldest(host)) return 1;
        peer = firstfree();
    }
    // ENet takes the first free peer it sees.
    if(peer >= int(host->peerCount)) host->peerCount = size_t(peer) + 1;
    pending.waiting = true;
    pending.peer = peer;
    pending.host = from.host;
    pending.port = from.port;
    pending.connectid = connectid;
    pending.since = now;
    return 0;
}

ENetHost *createserverhost(const ENetAddress &address, int clients, enet_uint32 uprate)
{
    ENetHost *host = enet_host_create(&address, size_t(serverpeercount(clients)), NUMCHANNELS, 0, uprate);
    if(!host) return nullptr;
    host->intercept = screendatagram;
    for(size_t i = 0; i < host->peerCount; i++) host->peers[i].data = nullptr;
    screenedhost = host;
    int peers = allpeers = int(host->peerCount);
    fewestpeers = clients + RESERVEDPEERS;
    host->peerCount = size_t(fewestpeers);
    records.shrink(0);
    records.setsize(peers);
    order.shrink(0);
    orderhead = 0;
    int nbuckets = 64;
    while(nbuckets < 2 * peers) nbuckets *= 2;
    buckets.shrink(0);
    for(int i = 0; i < nbuckets; i++) buckets.add(-1);
    freewords.shrink(0);
    freewords.setsize((peers + 63) / 64);
    freesummary = 0;
    for(int i = 0; i < peers; i++) setfree(i, true);
    touched.shrink(0);
    pending = pendingconnect();
    livehandshakes = 0;
    lastslice = serverelapsedmillis;
    return host;
}

void expirehandshakes(ENetHost *host)
{
    if(!screening(host)) return;
    long long now = serverelapsedmillis;
    settle(host, now);
    // A clock set back (a new session) starts every count anew.
    if(now < lastslice)
        for(int q = orderhead; q < order.length(); q++) records[order[q].peer].since = now;
    lastslice = now;
    for(int i; (i = oldestlive(host)) >= 0 && now - records[i].since >= HANDSHAKETIMEOUT;) letgooldest(host);
    while(int(host->peerCount) > fewestpeers && host->peers[host->peerCount - 1].state == ENET_PEER_STATE_DISCONNECTED)
        host->peerCount--;
}
