// A test client for the whole-program test "editflood": two connections to
// the server on the port given. The watcher joins and listens for the
// positions of the one windowed player (the only peer that sends any); the
// flooder joins, comes alive, turns edit mode on and, once positions come
// in, sends COUNT deletes in one second, each its own packet: a whole
// 1024 x 1024 layer at grid 1 (1,048,576 cells, the most one edit may
// touch), a layer of its own each. Then both listen until the flooder is
// gone and positions come steadily again, for LISTEN seconds at most.
//
// Usage: editflood PORT COUNT LISTEN
// It prints what it saw, times in ms from the end of the burst:
//   editflood: sent N edits in T ms
//   editflood: flooder dropped at T ms with reason R    (or: flooder not dropped)
//   editflood: positions: longest gap G ms, last at T ms, N after the burst
// and exits 0 once it has listened to the end (1 when it could not join).
#include "netharness.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

static long long nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Services a client's host once, for at most ms: the channel of a packet
// received (-1 none), and whether the server dropped it.
static int pump(testclient &c, int ms)
{
    if(!c.connected) return -1;
    ENetEvent ev;
    if(enet_host_service(c.host, &ev, enet_uint32(ms)) <= 0) return -1;
    if(ev.type == ENET_EVENT_TYPE_RECEIVE)
    {
        int channel = ev.channelID;
        enet_packet_destroy(ev.packet);
        return channel;
    }
    if(ev.type == ENET_EVENT_TYPE_DISCONNECT)
    {
        c.connected = false;
        c.disconnectreason = int(ev.data);
    }
    return -1;
}

int main(int argc, char **argv)
{
    if(argc != 4)
    {
        fprintf(stderr, "usage: editflood PORT COUNT LISTEN\n");
        return 2;
    }
    int port = atoi(argv[1]), count = atoi(argv[2]), listen = atoi(argv[3]);
    testclient watcher, flooder;
    int cn = -1;
    if(!watcher.connect(port) || !watcher.join("watcher") || !flooder.connect(port) || !flooder.join("flooder", &cn))
    {
        fprintf(stderr, "editflood: could not join the server on port %d\n", port);
        return 1;
    }
    int life = flooder.waitloadout(cn);
    if(life < 0)
    {
        fprintf(stderr, "editflood: no spawn loadout\n");
        return 1;
    }
    flooder.send(packer().i(msg::spawnconfirm).i(life).i(GUN_PISTOL).get(), CHAN_MESSAGE);
    flooder.send(packer().i(msg::editmodeswitch).i(1).get(), CHAN_MESSAGE);

    // Positions must be coming before the burst starts.
    std::vector<long long> positions;
    for(long long until = nowms() + 30000; nowms() < until && positions.size() < 10;)
    {
        if(pump(watcher, 5) == CHAN_POSITION) positions.push_back(nowms());
        pump(flooder, 0);
    }
    if(positions.size() < 10)
    {
        fprintf(stderr, "editflood: no positions from the player\n");
        return 1;
    }

    long long start = nowms();
    int sent = 0;
    while(sent < count && flooder.connected)
    {
        if(nowms() >= start + 1000LL * sent / count)
        {
            packer m;
            m.i(msg::deleteedit).i(0).i(0).i(8 * sent + 1).i(1024).i(1024).i(1).i(1).i(4);
            m.i(0).i(0).i(0).i(0).i(0);
            flooder.send(m.get(), CHAN_MESSAGE);
            sent++;
        }
        if(pump(watcher, 1) == CHAN_POSITION) positions.push_back(nowms());
        pump(flooder, 0);
    }
    long long end = nowms(), dropped = -1;
    if(!flooder.connected) dropped = end;
    printf("editflood: sent %d edits in %lld ms\n", sent, end - start);

    // Listening ends once the flooder is gone and the positions have come
    // for 3 s, none more than half a second after the one before, or after
    // LISTEN seconds.
    positions.clear();
    positions.push_back(start);
    long long steady = -1;
    for(long long until = end + 1000LL * listen; nowms() < until;)
    {
        if(pump(watcher, 5) == CHAN_POSITION)
        {
            long long now = nowms();
            if(steady < 0 || now - positions.back() > 500) steady = now;
            positions.push_back(now);
        }
        bool was = flooder.connected;
        pump(flooder, 0);
        if(was && !flooder.connected) dropped = nowms();
        if(!flooder.connected && steady >= 0 && positions.back() - steady >= 3000 && nowms() - positions.back() < 500) break;
    }
    if(dropped >= 0) printf("editflood: flooder dropped at %lld ms with reason %d\n", dropped - end, flooder.disconnectreason);
    else printf("editflood: flooder not dropped\n");
    long long gap = 0, after = 0;
    for(size_t i = 1; i < positions.size(); i++)
    {
        gap = std::max(gap, positions[i] - positions[i - 1]);
        if(positions[i] > end) after++;
    }
    gap = std::max(gap, nowms() - positions.back());
    printf("editflood: positions: longest gap %lld ms, last at %lld ms, %lld after the burst\n", gap,
           positions.back() - end, after);
    return 0;
}
