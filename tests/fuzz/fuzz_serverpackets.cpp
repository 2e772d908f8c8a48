// The game server's handling of one client's packets, as a hostile client
// sends them, beside a second client that plays by the rules.
//
// Input: one byte choosing the server's mode, then packets, each a byte
// whose low bits give the channel (bit 2: sent unreliably), two bytes of
// length (little-endian) and that many bytes. A dropped client connects
// again before its next packet, in the admission state that bits 3-4 of the
// packet's first byte choose: connecting, joined, answering a challenge, or
// the local player; bit 5 flushes the relay after the packet. Packets come
// 100 ms of game time apart, and the events due run after each. The bystander must stay joined throughout.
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

static void checkinvariants(int bystander)
{
    serverclient *b = clientgameinfo(bystander);
    FUZZCHECK(b && b->joined);
    FUZZCHECK(clientslotcount() <= MAXSERVERPEERS);
    for(serverclient *c : joinedclients)
    {
        FUZZCHECK(c->joined);
        FUZZCHECK(clientgameinfo(c->number) == c);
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

    int bystander = connectclient();
    sendjoin(bystander, "bystander");
    checkinvariants(bystander);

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
        checkinvariants(bystander);
    }
    dropremoteclients(DISC_NONE);
    droplocalclients(false);
    FUZZCHECK(!anyremoteclients() && joinedclients.empty() && connectingclients.empty());
    return 0;
}
