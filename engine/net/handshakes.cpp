// Callers in their handshake. ENet answers a connect command with its
// verify and holds a peer for the caller until the verify is acknowledged.
// The command needs no reply, so it may come from anyone's address: from
// any number of addresses at no cost, and from the address of the very
// player who is joining. No limit by address can tell such callers from
// that player, so the places are shared by age alone:
// - the host has MAXHANDSHAKES peers beyond those the slots and the callers
//   that have not joined may hold. Before ENet reads a datagram that opens
//   a connection, the host's intercept looks at the callers in their
//   handshake; when they hold every place, the oldest that has not answered
//   is let go (silently) and the new caller takes its place. A caller thus
//   keeps its place for at least MAXHANDSHAKES connects after its own, half
//   a second at 2,000 connects a second: its verify's round trip ends well
//   before. Only when every place is held by callers that did answer (ENet
//   reports them with the slice's events) is the datagram dropped unread;
// - ENet sends its verify again until a caller is given up: with its
//   longest wait set to HANDSHAKEGIVEUP ms, ENet resends it once, after half
//   a second, and gives the caller up at that one's time-out, 1.5 s after
//   the connect. A caller that never answers gets back less than twice the
//   bytes its connect had (UDP and IP headers counted on both sides),
//   however many forged callers there are. A real caller whose verifies
//   were both lost sends its connect again and is answered anew;
// - a connect that ENet drops itself as a copy (the address, port and
//   connect id of a peer it holds) takes no place;
// - every server slice also resets the peers whose handshake has lasted
//   HANDSHAKETIMEOUT ms of the server's clock, sending nothing.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"

#include <cstddef>
#include <cstring>

// When a peer's handshake was first seen, by peer index, and its place in
// the order of all handshakes. The record names its caller (address, port
// and connect id): a peer that another caller took in the meantime starts
// anew.
struct handshakerecord
{
    enet_uint32 host = 0, connectid = 0;
    enet_uint16 port = 0;
    long long since = -1;       // serverelapsedmillis; -1: no handshake seen
    unsigned long long order = 0;
};
static growarray<handshakerecord> handshakes;
static unsigned long long handshakeorder = 0;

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

void handshakeanswered(ENetPeer *peer) { enet_peer_timeout(peer, 0, 0, 0); }

// The record of the host's peer i, in its handshake now: a new one when the
// peer's caller is not the one recorded. A new caller that has not answered
// is given up by ENet after HANDSHAKEGIVEUP ms.
static handshakerecord &noterecord(ENetHost *host, size_t i, long long now)
{
    while(handshakes.length() < int(host->peerCount)) handshakes.add();
    ENetPeer &p = host->peers[i];
    handshakerecord &r = handshakes[int(i)];
    // A clock set back (a new session) starts the count anew too.
    if(r.since < 0 || r.since > now || r.host != p.address.host || r.port != p.address.port ||
       r.connectid != p.connectID)
    {
        r.host = p.address.host;
        r.port = p.address.port;
        r.connectid = p.connectID;
        r.since = now;
        r.order = ++handshakeorder;
        if(p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) enet_peer_timeout(&p, 0, 0, HANDSHAKEGIVEUP);
    }
    return r;
}

// The connect id of the connect command that opens a connection in the
// datagram the host just received; false when the datagram opens none.
// ENet makes a peer only for a datagram addressed to no peer yet (the
// header names ENET_PROTOCOL_MAXIMUM_PEER_ID), not compressed (the host
// has no compressor), whose first command is a whole connect command.
static bool connectcommand(const ENetHost *host, enet_uint32 &connectid)
{
    const size_t shortheader = offsetof(ENetProtocolHeader, sentTime);
    if(host->receivedDataLength < shortheader) return false;
    enet_uint16 peerid;
    memcpy(&peerid, host->receivedData, sizeof(peerid));
    peerid = ENET_NET_TO_HOST_16(peerid);
    if(peerid & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return false;
    size_t at = peerid & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? sizeof(ENetProtocolHeader) : shortheader;
    if((peerid & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK)) != ENET_PROTOCOL_MAXIMUM_PEER_ID ||
       host->receivedDataLength < at + sizeof(ENetProtocolConnect))
        return false;
    const enet_uint8 *command = host->receivedData + at;
    if((command[0] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return false;
    memcpy(&connectid, command + offsetof(ENetProtocolConnect, connectID), sizeof(connectid));
    return true;
}

// The host's intercept: 1 drops the datagram, 0 lets ENet read it.
static int ENET_CALLBACK screendatagram(ENetHost *host, ENetEvent *)
{
    enet_uint32 connectid;
    if(!connectcommand(host, connectid)) return 0;
    const ENetAddress &from = host->receivedAddress;
    long long now = serverelapsedmillis;
    int held = 0;
    bool freepeer = false;
    ENetPeer *oldest = nullptr;
    unsigned long long oldestorder = 0;
    for(size_t i = 0; i < host->peerCount; i++)
    {
        ENetPeer &p = host->peers[i];
        if(p.state == ENET_PEER_STATE_DISCONNECTED)
        {
            freepeer = true;
            continue;
        }
        // A copy of a connect that ENet holds a peer for: ENet drops it.
        if(p.address.host == from.host && p.address.port == from.port && p.connectID == connectid) return 0;
        if(!inhandshake(&p)) continue;
        held++;
        unsigned long long order = noterecord(host, i, now).order;
        if(p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && (!oldest || order < oldestorder))
        {
            oldest = &p;
            oldestorder = order;
        }
    }
    if(held < MAXHANDSHAKES && freepeer) return 0;
    if(!oldest) return 1;
    // ENet gives the new caller the first free peer: this one, or another.
    enet_peer_reset(oldest);
    handshakes[int(oldest - host->peers)].since = -1;
    return 0;
}

ENetHost *createserverhost(const ENetAddress &address, int clients, enet_uint32 uprate)
{
    ENetHost *host = enet_host_create(&address, size_t(serverpeercount(clients)), NUMCHANNELS, 0, uprate);
    if(!host) return nullptr;
    host->intercept = screendatagram;
    for(size_t i = 0; i < host->peerCount; i++) host->peers[i].data = nullptr;
    handshakes.shrink(0);
    return host;
}

void expirehandshakes(ENetHost *host)
{
    long long now = serverelapsedmillis;
    while(handshakes.length() < int(host->peerCount)) handshakes.add();
    for(size_t i = 0; i < host->peerCount; i++)
    {
        ENetPeer &p = host->peers[i];
        if(!inhandshake(&p))
        {
            handshakes[int(i)].since = -1;
            continue;
        }
        handshakerecord &r = noterecord(host, i, now);
        if(now - r.since >= HANDSHAKETIMEOUT)
        {
            enet_peer_reset(&p);
            r.since = -1;
        }
    }
}
