// Callers in their handshake. ENet answers a connect command with its
// verify and holds a peer for the caller until the verify is acknowledged;
// the command needs no reply, so it may come from anyone's address, and
// ENet alone would hold such a peer for its whole time-out (about 30 s).
// Two bounds keep those peers few and short-lived:
// - before ENet reads a datagram that may open a connection, the host's
//   intercept counts the peers in their handshake, and drops the datagram
//   unread when its address has MAXHANDSHAKESPERADDRESS of them or all
//   callers MAXHANDSHAKES (a real caller sends its connect again);
// - every server slice resets the peers whose handshake has lasted
//   HANDSHAKETIMEOUT ms, sending nothing.
// The host has MAXHANDSHAKES peers beyond those the slots and the callers
// that have not joined may hold, so a handshake always finds a peer.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"

#include <cstring>

// When a peer's handshake was first seen, by peer index. The record names
// its caller (address and connect id): a peer that another caller took in
// the meantime starts anew.
struct handshakerecord
{
    enet_uint32 host = 0, connectid = 0;
    enet_uint16 port = 0;
    long long since = -1;       // serverelapsedmillis; -1: no handshake seen
};
static growarray<handshakerecord> handshakes;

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

// Whether the datagram the host just received may open a connection: ENet
// makes a peer only for a connect command in a datagram addressed to no
// peer yet, whose header names the peer ENET_PROTOCOL_MAXIMUM_PEER_ID.
static bool opensconnection(const ENetHost *host)
{
    enet_uint16 peerid;
    if(host->receivedDataLength < sizeof(peerid)) return false;
    memcpy(&peerid, host->receivedData, sizeof(peerid));
    peerid = ENET_NET_TO_HOST_16(peerid) & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    return peerid == ENET_PROTOCOL_MAXIMUM_PEER_ID;
}

// The host's intercept: 1 drops the datagram, 0 lets ENet read it.
static int ENET_CALLBACK screendatagram(ENetHost *host, ENetEvent *)
{
    if(!opensconnection(host)) return 0;
    int all = 0, here = 0;
    for(size_t i = 0; i < host->peerCount; i++)
    {
        const ENetPeer &p = host->peers[i];
        if(!inhandshake(&p)) continue;
        all++;
        if(p.address.host == host->receivedAddress.host) here++;
    }
    return all >= MAXHANDSHAKES || here >= MAXHANDSHAKESPERADDRESS ? 1 : 0;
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
        handshakerecord &r = handshakes[int(i)];
        if(!inhandshake(&p))
        {
            r.since = -1;
            continue;
        }
        // A clock set back (a new session) starts the count anew too.
        if(r.since < 0 || r.since > now || r.host != p.address.host || r.port != p.address.port ||
           r.connectid != p.connectID)
        {
            r.host = p.address.host;
            r.port = p.address.port;
            r.connectid = p.connectID;
            r.since = now;
        }
        else if(now - r.since >= HANDSHAKETIMEOUT)
        {
            enet_peer_reset(&p);
            r.since = -1;
        }
    }
}
