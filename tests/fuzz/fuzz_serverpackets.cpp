// The game server's handling of one client's packets, as a hostile client
// sends them, beside a second client that plays by the rules.
//
// Input: one byte choosing the server's mode, then packets, each a byte
// whose low bits give the channel (bit 2: sent unreliably), two bytes of
// length (little-endian) and that many bytes. A dropped client connects
// again before its next packet, in the admission state that bits 3-4 of the
// packet's first byte choose: connecting, joined, answering a challenge, or
// the local player; bit 5 flushes the relay after the packet. Packets come
// 100 ms of game time apart, and the events due run after each.
//
// The bystander stays joined throughout unless somebody with the right to
// drop it was there: the local player (a mode played locally only drops
// every remote client, and it may kick) or a client holding a privilege. A
// new bystander joins then, once the mode and the master mode let it in.
#include "fuzzserver.h"

enum { CONNECTING = 0, JOINED, CHALLENGED, LOCAL };

// A client in the admission state; the local player stays once it exists.
static int connectin(int state)
{
    if(state == LOCAL)
    {
        int local = localclientnumber();
        if(local >= 0) return local;
        clientslot *slot = addclientslot(SLOT_LOCAL);
        FUZZCHECK(slot);
        acceptlocalclient(slot->number);
        sendjoin(slot->number, "local");
        FUZZCHECK(slot->info->joined);
        return slot->number;
    }
    int cn = connectclient();
    serverclient *c = clientgameinfo(cn);
    if(!c) return cn;
    if(state == JOINED) sendjoin(cn, "fuzzer");
    else if(state == CHALLENGED) c->connectreason = DISC_PRIVATE;
    return cn;
}

// Whether a client that may drop others is there now.
static bool anyrights()
{
    if(localclientnumber() >= 0) return true;
    for(serverclient *c : joinedclients) if(c->privilege > PRIV_NONE) return true;
    return false;
}

// A joined bystander, or -1 when it is not let in.
static int admitbystander()
{
    int cn = connectclient();
    if(!clientgameinfo(cn)) return -1;
    sendjoin(cn, "bystander");
    serverclient *b = clientgameinfo(cn);
    if(b && b->joined) return cn;
    dropclient(cn, DISC_NONE);
    return -1;
}

// rights: whether a client with the right to drop the bystander was there
// since it joined. A bystander of -1 was not let in: it tries again.
static void checkinvariants(int &bystander, bool &rights)
{
    rights = rights || anyrights();
    serverclient *b = bystander >= 0 ? clientgameinfo(bystander) : nullptr;
    if(!b || !b->joined)
    {
        FUZZCHECK(bystander < 0 || rights);
        bystander = admitbystander();
        rights = anyrights();
    }
    FUZZCHECK(clientslotcount() <= MAXSERVERPEERS);
    // Bots have no slot: their records are found by their numbers from 128.
    for(serverclient *c : joinedclients)
    {
        FUZZCHECK(c->joined);
        FUZZCHECK(serverclientof(c->number) == c);
        FUZZCHECK(connectingclients.find(c) < 0);
    }
    for(serverclient *c : connectingclients) FUZZCHECK(!c->joined && clientgameinfo(c->number) == c);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    if(size < 1) return 0;
    freshserverstate(data[0]);
    servstate.mastermode = MM_OPEN;

    int bystander = admitbystander();
    FUZZCHECK(bystander >= 0);
    bool rights = false;
    checkinvariants(bystander, rights);

    int cn = -1;
    size_t pos = 1;
    fuzzpacket packet;
    while(nextfuzzpacket(data, size, pos, packet))
    {
        int head = packet.head;
        if(!clientgameinfo(cn) || cn == bystander) cn = connectin((head >> 3) & 3);
        deliver(cn, head & 3, packet.bytes, packet.len, !(head & 4));
        // Each packet comes 100 ms of game time after the last; the shots,
        // bursts, suicides and claims due by then are applied as the tick would.
        servstate.servermillis += 100;
        processevents();
        // Bit 5: the buffered traffic goes out now.
        if(head & 0x20) flushclientbuffers(true);
        checkinvariants(bystander, rights);
    }
    dropremoteclients(DISC_NONE);
    droplocalclients(false);
    FUZZCHECK(!anyremoteclients() && joinedclients.empty() && connectingclients.empty());
    return 0;
}
