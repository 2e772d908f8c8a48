#include "floodpeer.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

long long floodnow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char *const floodnames[NUMFLOODS] = {
    "texture", "material", "flip", "rotate", "replace", "copypaste", "remip", "deletes", "slabs", "newmap"
};

int floodkind(const char *name)
{
    for(int i = 0; i < NUMFLOODS; i++) if(!strcmp(name, floodnames[i])) return i;
    return -1;
}

// A selection as the edit messages carry it: origin, size in grid units,
// grid, orientation, then the corner fields, all 0.
static void selection(packer &m, int type, int x, int y, int z, int sx, int sy, int sz, int grid, int orient)
{
    m.i(type).i(x).i(y).i(z).i(sx).i(sy).i(sz).i(grid).i(orient);
    m.i(0).i(0).i(0).i(0).i(0);
}

void floodmessage(packer &m, int kind, int n)
{
    enum { WORLD = 1024, HALF = WORLD / 2 };
    switch(kind)
    {
        case FLOOD_TEXTURE:
            selection(m, msg::texedit, 0, 0, 0, 2, 2, 2, HALF, 4);
            m.i(1 + (n & 1)).i(1);
            break;
        case FLOOD_MATERIAL:
            selection(m, msg::matedit, 0, 0, 0, 2, 2, 2, HALF, 4);
            m.i(n & 1 ? 0 : 4).i(-1); // water, then air again
            break;
        case FLOOD_FLIP:
            selection(m, msg::flipedit, 0, 0, 0, 2, 2, 2, HALF, 2 * (n % 3));
            break;
        case FLOOD_ROTATE:
            selection(m, msg::rotateedit, 0, 0, 0, 2, 2, 2, HALF, 4);
            m.i(1);
            break;
        case FLOOD_REPLACE:
            selection(m, msg::replaceedit, 0, 0, 0, 1, 1, 1, 16, 4);
            m.i(1 + (n & 1)).i(2 - (n & 1)).i(0);
            break;
        case FLOOD_COPYPASTE:
            selection(m, n & 1 ? msg::pasteedit : msg::copyedit, 0, 0, 0, 2, 2, 2, HALF, 4);
            break;
        case FLOOD_REMIP: m.i(msg::remipedit); break;
        case FLOOD_DELETES:
        {
            // Cells strewn over the world, no two alike for a long while.
            unsigned h = unsigned(n) * 2654435761u;
            selection(m, msg::deleteedit, int(h % WORLD), int((h >> 10) % WORLD), int((h >> 20) % WORLD), 1, 1, 1, 1, 4);
            break;
        }
        case FLOOD_SLABS: selection(m, msg::deleteedit, 0, 0, 8 * (n % 128) + 1, WORLD, WORLD, 1, 1, 4); break;
        case FLOOD_NEWMAP: m.i(msg::mapreset).i(10); break;
        default: break;
    }
}

bool floodjoin(testclient &c, int port, const char *address, int &refusal)
{
    int cn = -1, life = -1;
    if(c.connect(port, 3000, address) && c.join("flooder", &cn)) life = c.waitloadout(cn, 10000);
    if(life < 0)
    {
        refusal = c.connected ? -1 : c.disconnectreason;
        return false;
    }
    c.send(packer().i(msg::spawnconfirm).i(life).i(GUN_PISTOL).get(), CHAN_MESSAGE);
    c.send(packer().i(msg::editmodeswitch).i(1).get(), CHAN_MESSAGE);
    return true;
}

// --- The watcher ----------------------------------------------------------------------

// What one packet tells: the positions in one of the position channel, the
// edits in each bundle of relayed messages.
static void watchpacket(floodwatcher &w, int channel, uchar *data, int len, long long now)
{
    databuffer b(data, len);
    if(channel == CHAN_POSITION)
    {
        while(b.remaining() > 0 && unpackint(b) == msg::posupdate)
        {
            positionupdate u;
            readposition(b, u);
            if(b.overread()) break;
            w.positions[u.cn].push_back(now);
        }
        return;
    }
    if(channel != CHAN_MESSAGE) return;
    // A flushed chunk of relayed messages: one bundle per player. The server
    // sends what it makes itself in packets of their own.
    for(int type = unpackint(b); type == msg::clientbundle && !b.overread(); type = unpackint(b))
    {
        int cn = unpackint(b), size = int(unpackuint(b));
        if(b.overread() || size < 0 || size > b.remaining()) break;
        int n = bundleedits(databuffer(b.data + b.pos, size));
        b.pos += size;
        if(!n) continue;
        w.relayed[cn] += n;
        w.lastrelay = now;
    }
}

static void watch(floodwatcher *w)
{
    while(true)
    {
        ENetEvent ev;
        int got = enet_host_service(w->client.host, &ev, 2);
        std::lock_guard<std::mutex> hold(w->lock);
        if(w->stopping) return;
        if(got <= 0) continue;
        if(ev.type == ENET_EVENT_TYPE_RECEIVE)
        {
            watchpacket(*w, ev.channelID, ev.packet->data, int(ev.packet->dataLength), floodnow());
            enet_packet_destroy(ev.packet);
        }
        else if(ev.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            w->client.connected = false;
            w->client.disconnectreason = int(ev.data);
            return;
        }
    }
}

bool floodwatcher::start(int port)
{
    if(!client.connect(port) || !client.join("watcher")) return false;
    thread = std::thread(watch, this);
    return true;
}

std::vector<int> floodwatcher::waitvictims(int count, int ms)
{
    std::vector<int> found;
    for(long long until = floodnow() + ms; floodnow() < until;)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            found.clear();
            for(auto &p : positions) if(p.second.size() >= 10) found.push_back(p.first);
        }
        if(int(found.size()) >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return found;
}

floodwatcher::~floodwatcher()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    if(thread.joinable()) thread.join();
}

// --- The flood ------------------------------------------------------------------------

// At most this many packets wait in the connection: as fast as it takes
// them, without a queue of seconds.
enum { FLOODQUEUE = 32 };

// The messages a second of a flood of the kind, 0 for as many as the
// connection takes: the layers go 20 a second, so that those within the
// pace reach the others before the server drops the sender.
static int floodrate(int kind) { return kind == FLOOD_SLABS ? 20 : 0; }

// Floods through one joined connection, each message a packet of its own,
// until until or the server drops it: the messages sent.
static int floodconnection(testclient &c, int kind, int &n, long long until)
{
    int sent = 0, rate = floodrate(kind);
    long long start = floodnow();
    while(c.connected && floodnow() < until)
    {
        while(enet_list_size(&c.peer->outgoingCommands) < FLOODQUEUE && (!rate || sent < (floodnow() - start) * rate / 1000 + 1))
        {
            packer m;
            floodmessage(m, kind, n++);
            sent++;
            ENetPacket *p = enet_packet_create(m.v.begin(), size_t(m.v.length()), ENET_PACKET_FLAG_RELIABLE);
            // A connection on its way down takes no more: the packet is still ours.
            if(enet_peer_send(c.peer, CHAN_MESSAGE, p) < 0)
            {
                enet_packet_destroy(p);
                break;
            }
        }
        ENetEvent ev;
        if(enet_host_service(c.host, &ev, 1) <= 0) continue;
        if(ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        else if(ev.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            c.connected = false;
            c.disconnectreason = int(ev.data);
        }
    }
    return sent;
}

// Whether every victim has sent 30 positions since from, the last of them
// steadily for steady ms, as of now; fills again with when each came again.
static bool settled(floodwatcher &w, const std::vector<int> &victims, long long from, int steady, long long now,
                    floodresult &r)
{
    bool all = true;
    for(int cn : victims)
    {
        const std::vector<long long> &t = w.positions[cn];
        size_t first = std::lower_bound(t.begin(), t.end(), from) - t.begin();
        if(t.size() - first < 30) { all = false; continue; }
        if(r.again[cn] < 0) r.again[cn] = t[first + 29] - from;
        size_t run = t.size() - 1;
        while(run > first && t[run] - t[run - 1] <= 500) run--;
        if(t.back() - t[run] < steady || now - t.back() > 500) all = false;
    }
    return all && now - w.lastrelay >= 1000;
}

void floodround(floodwatcher &w, const std::vector<int> &victims, int port, int kind, int seconds,
                const char *address, int listen, int steady, floodresult &r)
{
    for(int cn : victims) r.again[cn] = -1;
    std::vector<int> flooders;
    long long start = floodnow(), end = start + 1000LL * seconds;
    int n = 0;
    while(floodnow() < end)
    {
        std::unique_ptr<testclient> c(new testclient);
        int refusal = 0;
        r.connections++;
        if(!floodjoin(*c, port, address, refusal))
        {
            r.refusals.push_back(refusal);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        r.sent += floodconnection(*c, kind, n, end);
        if(!c->connected)
        {
            r.drops.push_back(c->disconnectreason);
            continue;
        }
        // The end of the flood: what is queued goes out first.
        enet_peer_disconnect_later(c->peer, 0);
        for(long long until = floodnow() + 5000; c->connected && floodnow() < until;)
        {
            ENetEvent ev;
            if(enet_host_service(c->host, &ev, 10) <= 0) continue;
            if(ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            else if(ev.type == ENET_EVENT_TYPE_DISCONNECT) c->connected = false;
        }
    }
    long long over = floodnow();
    r.flooded = over - start;
    for(long long until = over + 1000LL * listen; floodnow() < until;)
    {
        {
            std::lock_guard<std::mutex> hold(w.lock);
            if(settled(w, victims, over, steady, floodnow(), r)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> hold(w.lock);
    long long now = floodnow();
    for(int cn : victims)
    {
        long long last = start, gap = 0;
        for(long long t : w.positions[cn])
        {
            if(t < start) continue;
            gap = std::max(gap, t - last);
            last = t;
        }
        r.gap[cn] = std::max(gap, now - last);
    }
    // Every connection but the watcher's and the victims' was the flooder's.
    for(auto &e : w.relayed)
        if(std::find(victims.begin(), victims.end(), e.first) == victims.end()) r.relayed += e.second;
    w.relayed.clear();
}

// Reasons as "REASONxCOUNT,...", or "none".
static std::string reasons(const std::vector<int> &v)
{
    std::map<int, int> counts;
    for(int x : v) counts[x]++;
    std::string s;
    for(auto &c : counts) s += (s.empty() ? "" : ",") + std::to_string(c.first) + "x" + std::to_string(c.second);
    return s.empty() ? "none" : s;
}

void printfloodresult(int kind, const floodresult &r)
{
    std::string victims;
    for(auto &g : r.gap)
    {
        auto a = r.again.find(g.first);
        victims += (victims.empty() ? "" : ",") + std::to_string(g.first) + ":" + std::to_string(g.second) + ":" +
                   std::to_string(a == r.again.end() ? -1 : a->second);
    }
    printf("editflood: %s sent=%d connections=%d relayed=%lld ms=%lld drops=%s refusals=%s victims=%s\n",
           floodnames[kind], r.sent, r.connections, r.relayed, r.flooded, reasons(r.drops).c_str(),
           reasons(r.refusals).c_str(), victims.c_str());
    fflush(stdout);
}
