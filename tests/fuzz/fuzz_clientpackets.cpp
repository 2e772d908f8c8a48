// The client's handling of a hostile server's packets.
//
// Input: packets, each a byte whose low bits give the channel (bit 2: sent
// unsequenced; bit 3: the map of a map switch loads), two bytes of length
// (little-endian) and that many bytes. The client starts connected with
// client number 0, and every packet is followed by a flush of what it queued.
#include "fuzzengine.h"
#include "engine/net/net.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/wire.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

static bool mapsload = false;
static bool fakeload(const char *name)
{
    // The loader must only ever see names that stay inside the map folders.
    FUZZCHECK(validmapname(name, true));
    return mapsload;
}
static void fakeblank() {}

static void checkplayer(const playerent *d)
{
    FUZZCHECK(strlen(d->name) <= MAXPLAYERNAMELEN);
    FUZZCHECK(strlen(d->team) <= MAXPLAYERTEAMLEN);
    FUZZCHECK(d->currentgun >= 0 && d->currentgun < NUMPLAYERGUNS);
}

static void checkinvariants()
{
    checkplayer(player1);
    const growarray<playerent *> &others = playersbycn;
    FUZZCHECK(others.length() <= 256);
    int known = 0;
    for(int i = 0; i < others.length(); i++)
    {
        if(!others[i]) continue;
        known++;
        FUZZCHECK(others[i]->cn == i && others[i] != player1);
        checkplayer(others[i]);
    }
    FUZZCHECK(players.length() == known + 1 && players[0] == player1);
    FUZZCHECK(clientspeedscale(1) >= 10 && clientspeedscale(1) <= 1000);
    FUZZCHECK(strlen(serverdescription) < TEXTBUFLEN && strlen(serverauthdomain) < TEXTBUFLEN);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    static bool world = false;
    if(!world)
    {
        // Spawns place players in the world: an empty one is enough.
        blankmap(10, true, nullptr, false);
        mapswitchload = fakeload;
        mapswitchblank = fakeblank;
        world = true;
    }
    createlocalplayer();
    clearsessionstate(true);
    startsession(true);
    player1->cn = 0;

    size_t pos = 0;
    fuzzpacket packet;
    while(nextfuzzpacket(data, size, pos, packet))
    {
        int head = packet.head;
        size_t len = packet.len;
        mapsload = (head & 8) != 0;
        // A copy of exactly the packet's bytes, so that reading past them is caught.
        uchar *copy = new uchar[len ? len : 1];
        memcpy(copy, packet.bytes, len);
        databuffer p(copy, int(len));
        readpacket(head & 3, p, (head & 4) ? ENET_PACKET_FLAG_UNSEQUENCED : 0);
        FUZZCHECK(p.pos <= int(len));
        delete[] copy;
        // An illegal message may have ended the session: a new one starts.
        if(!sessionconnected)
        {
            startsession(true);
            player1->cn = 0;
        }
        ENetPacket *out = buildmessagepacket();
        if(out) enet_packet_destroy(out);
        checkinvariants();
    }
    clearsessionstate(true);
    // The table keeps its length; every record is gone.
    for(const playerent *d : playersbycn) FUZZCHECK(!d);
    FUZZCHECK(players.length() == 1 && players[0] == player1);
    return 0;
}
