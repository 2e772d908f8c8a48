// A test client for the whole-program test "kicks": it joins the server on
// the port given, from 127.0.0.2, and watches what the server sends every
// client of the game: the shot effects it makes of each player's shots it
// accepted, and the world edits it relays in each player's bundle. It
// watches as a spectator, so that it has no vote in the map's change. Once it
// has seen SHOTS shots it takes the name "sawshots", and "stillshoots" at
// twice as many; once it has seen EDITS edits the name "sawedits", and
// "stilledits" at twice as many, so that the players can tell. When the server
// says a player has left it prints, for that player's number N:
//
//   relaywatch: N left after S shots and E edits, the last shot T ms and the last edit U ms before
//
// (T or U -1 when there was none). It ends when the server drops it, or
// after 300 s.
//
// Usage: relaywatch PORT SHOTS EDITS
#include "netharness.h"
#include "game/protocol/protocol.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{
long long nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct seen
{
    int shots = 0, edits = 0;
    long long lastshot = -1, lastedit = -1;
};
} // namespace

int main(int argc, char **argv)
{
    if(argc != 4)
    {
        fprintf(stderr, "usage: relaywatch PORT SHOTS EDITS\n");
        return 2;
    }
    int port = atoi(argv[1]), wantshots = atoi(argv[2]), wantedits = atoi(argv[3]);
    testclient c;
    int self = -1;
    if(!c.connect(port, 5000, "127.0.0.2") || !c.join("relaywatch", &self))
    {
        fprintf(stderr, "relaywatch: could not join the server on port %d\n", port);
        return 1;
    }
    c.send(packer().i(msg::spectatechange).i(self).i(1).get(), CHAN_MESSAGE);
    std::map<int, seen> players;
    int shots = 0, edits = 0;
    for(long long until = nowms() + 300000; c.connected && nowms() < until;)
    {
        int channel = -1;
        bytes data = c.receive(100, &channel);
        if(data.empty() || channel != CHAN_MESSAGE) continue;
        databuffer b(data.data(), int(data.size()));
        long long now = nowms();
        // The server sends what it makes itself one message to a packet.
        int type = unpackint(b);
        if(type == msg::shoteffect)
        {
            seen &s = players[unpackint(b)];
            s.shots++;
            s.lastshot = now;
            shots++;
            if(shots == wantshots || shots == 2 * wantshots)
                c.send(packer().i(msg::namechange).s(shots == wantshots ? "sawshots" : "stillshoots").get(), CHAN_MESSAGE);
        }
        else if(type == msg::playerleft)
        {
            int cn = unpackint(b);
            const seen s = players[cn];
            printf("relaywatch: %d left after %d shots and %d edits, the last shot %lld ms and the last edit %lld ms "
                   "before\n",
                   cn, s.shots, s.edits, s.lastshot < 0 ? -1 : now - s.lastshot, s.lastedit < 0 ? -1 : now - s.lastedit);
            fflush(stdout);
            // The number may be given to the next to join.
            players.erase(cn);
        }
        // A flushed chunk of relayed messages: one bundle per player.
        for(; type == msg::clientbundle && !b.overread(); type = unpackint(b))
        {
            int cn = unpackint(b), len = unpackuint(b);
            if(b.overread() || len < 0 || len > b.remaining()) break;
            int n = bundleedits(databuffer(b.data + b.pos, len));
            b.pos += len;
            if(!n) continue;
            seen &s = players[cn];
            s.edits += n;
            s.lastedit = now;
            int before = edits;
            edits += n;
            for(int mark : { wantedits, 2 * wantedits })
                if(before < mark && edits >= mark)
                    c.send(packer().i(msg::namechange).s(mark == wantedits ? "sawedits" : "stilledits").get(), CHAN_MESSAGE);
        }
    }
    return 0;
}
