// A test client for the whole-program test "badentities": it joins the
// server on the port given, comes alive, and as its own player sends the
// teleport and jump pad messages a hostile client could, naming entity
// -1, indexes past the map's entity list and entities of the wrong type
// (the server passes them on unchecked). It then takes the name "spamdone"
// so that the other players can tell it has finished, and leaves.
//
// Usage: badentities PORT ENTITIES TELEPORT DESTINATION PAD OTHER
// where ENTITIES is the length of the map's entity list and the rest are
// indexes in it of a teleport, its destination, a jump pad and an entity
// of any other type. Exits 0 once everything was sent.
#include "netharness.h"
#include "engine/gamehooks/gamehooks.h"
#include "game/protocol/protocol.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if(argc != 7)
    {
        fprintf(stderr, "usage: badentities PORT ENTITIES TELEPORT DESTINATION PAD OTHER\n");
        return 2;
    }
    int port = atoi(argv[1]), count = atoi(argv[2]), teleport = atoi(argv[3]), destination = atoi(argv[4]),
        pad = atoi(argv[5]), other = atoi(argv[6]);
    testclient c;
    int cn = -1;
    if(!c.connect(port) || !c.join("spammer", &cn))
    {
        fprintf(stderr, "badentities: could not join the server on port %d\n", port);
        return 1;
    }
    int life = c.waitloadout(cn);
    if(life < 0)
    {
        fprintf(stderr, "badentities: no spawn loadout\n");
        return 1;
    }
    c.send(packer().i(msg::spawnconfirm).i(life).i(GUN_PISTOL).get(), CHAN_MESSAGE);
    // Bad indexes, each in a message of its own and all in one packet.
    const int badteleports[][2] = {
        { -1, destination }, { teleport, -1 }, { count, destination }, { teleport, count },
        { 1 << 30, destination }, { teleport, -(1 << 30) }, { other, destination }, { teleport, other },
        { pad, destination }, { teleport, pad }, { destination, teleport },
    };
    const int badpads[] = { -1, count, count + 1, 1 << 30, -(1 << 30), other, teleport, destination };
    packer all;
    for(const int *t : badteleports)
    {
        bytes one = packer().i(msg::teleportused).i(cn).i(t[0]).i(t[1]).get();
        c.send(one, CHAN_POSITION);
        all.raw(one);
    }
    for(int p : badpads)
    {
        bytes one = packer().i(msg::padlaunch).i(cn).i(p).get();
        c.send(one, CHAN_POSITION);
        all.raw(one);
    }
    c.send(all.get(), CHAN_POSITION);
    // The marker goes once the server has had everything before it.
    c.receive(500);
    c.send(packer().i(msg::chattext).s("bad entities sent").get(), CHAN_MESSAGE);
    c.send(packer().i(msg::namechange).s("spamdone").get(), CHAN_MESSAGE);
    c.receive(2000);
    int teleports = int(sizeof(badteleports) / sizeof(badteleports[0])), pads = int(sizeof(badpads) / sizeof(badpads[0]));
    printf("badentities: sent %d teleports and %d pads as player %d\n", teleports * 2, pads * 2, cn);
    return 0;
}
