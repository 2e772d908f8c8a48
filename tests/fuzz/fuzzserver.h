// What the fuzz targets over the game server share: remote clients without
// a network peer, packets handed to the server as ENet would, and joining.
#pragma once

#include "fuzzengine.h"
#include "engine/net/net.h"
#include "foundation/wire.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

// A remote slot without a network peer: what is sent to it goes nowhere.
inline int connectclient()
{
    clientslot *slot = addclientslot(SLOT_REMOTE);
    FUZZCHECK(slot);
    copytext(slot->hostname, "fuzz", sizeof(slot->hostname));
    if(acceptremoteclient(slot->number)) dropclient(slot->number, DISC_LOCAL);
    return slot->number;
}

// One packet of the client's, on a channel, as the server receives it.
inline void deliver(int cn, int channel, const uint8_t *data, size_t len, bool reliable)
{
    ENetPacket *p = enet_packet_create(data, len, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    FUZZCHECK(p);
    processclientpacket(p, cn, channel);
    if(!p->referenceCount) enet_packet_destroy(p);
}

// The join request of a client that plays by the rules.
inline void sendjoin(int cn, const char *name)
{
    uchar join[64];
    databuffer j(join, sizeof(join));
    packint(j, msg::joinrequest);
    packstring(j, name);
    packint(j, 0);
    packstring(j, "");
    packstring(j, "");
    packstring(j, "");
    deliver(cn, CHAN_MESSAGE, join, size_t(j.length()), true);
}

// A fresh server state in the mode a byte chooses: every mode number and a
// few invalid ones (which, like the local-only modes, fall back to 0).
inline void freshserverstate(int modebyte)
{
    dropuploadedmap();
    servstate = serverstate();
    // Bans and the private list outlive a server state: an input starts without.
    bannedaddresses.clear();
    allowedaddresses.clear();
    servstate.mode = modebyte % 30 - 4;
    if(!validmode(servstate.mode) || modehas(servstate.mode, M_LOCALONLY)) servstate.mode = 0;
}
