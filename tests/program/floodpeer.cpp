#include "floodpeer.h"
#include "engine/editor/editor.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

long long floodnow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char *const floodnames[NUMFLOODS] = {
    "texture", "material", "flip", "rotate", "replace", "copypaste", "remip", "deletes", "slabs", "newmap",
    "facepush", "facepushtwo", "mappers"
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

// The whole top face of a new map (1024, solid below 512) at grid 8.
static selinfo topface()
{
    enum { GRID = 8, CELLS = 1024 / GRID };
    return selinfo { 0, 0, 2 * CELLS, 0, 2 * CELLS, ivec3(0, 0, 512 - GRID), ivec3(CELLS, CELLS, 1), GRID, 5 };
}

int floodscale = 1;

// twinforts is 1024 on a side.
static int slabside() { return std::max(1, 1024 / floodscale); }

void floodmessage(packer &m, int kind, int n, long long *charge)
{
    enum { WORLD = 1024, HALF = WORLD / 2 };
    if(charge) *charge = 0;
    if(facepushes(kind))
    {
        selinfo sel = topface();
        if(!n)
        {
            if(charge) *charge = editmessagecost(msg::mapreset, sel, 0);
            m.i(msg::mapreset).i(10);
            return;
        }
        if(charge) *charge = editmessagecost(msg::faceedit, sel, 0);
        m.i(msg::faceedit).i(sel.o.x).i(sel.o.y).i(sel.o.z).i(sel.s.x).i(sel.s.y).i(sel.s.z).i(sel.grid).i(sel.orient);
        m.i(sel.cx).i(sel.cxs).i(sel.cy).i(sel.cys).i(sel.corner);
        m.i(n & 1 ? 1 : -1).i(0);
        return;
    }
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
        case FLOOD_SLABS:
        {
            selinfo slab = { 0, 0, 0, 0, 0, ivec3(0, 0, 8 * (n % 128) + 1), ivec3(slabside(), slabside(), 1), 1, 4 };
            if(charge) *charge = editmessagecost(msg::deleteedit, slab, 0);
            selection(m, msg::deleteedit, slab.o.x, slab.o.y, slab.o.z, slab.s.x, slab.s.y, slab.s.z, 1, 4);
            break;
        }
        case FLOOD_NEWMAP: m.i(msg::mapreset).i(10); break;
        default: break;
    }
}

// The share of the pace a packet of the server's tells (msg::editpace, in a
// packet of its own): false for any other packet.
static bool toldshare(const unsigned char *data, size_t length, long long &burst, long long &rate)
{
    databuffer b(const_cast<unsigned char *>(data), int(length));
    if(unpackint(b) != msg::editpace) return false;
    burst = unpackint(b);
    rate = unpackint(b);
    return !b.overread() && burst >= 0 && rate >= 0;
}

// The life sequence of player cn's spawn loadout from the packets that
// come within the time (-1 if none came), as testclient::waitloadout,
// keeping the share of the pace the server tells on the way.
static int waitjoined(testclient &c, int cn, long long *share, int timeoutms)
{
    for(int waited = 0; waited < timeoutms; waited += 100)
    {
        bytes data = c.receive(100);
        if(data.empty()) continue;
        long long burst, rate;
        if(share && toldshare(data.data(), data.size(), burst, rate))
        {
            share[0] = burst;
            share[1] = rate;
            continue;
        }
        reader r(data);
        std::vector<int> v;
        while(!r.atend() && !r.overread()) v.push_back(r.i());
        for(size_t i = 0; i + 2 < v.size(); i++)
            if(v[i] == msg::spawnloadout && v[i + 1] == cn) return v[i + 2];
    }
    return -1;
}

// The local port of the next connection: each connection of this peer a
// port that none before it had. A connection the server dropped may have
// gone before the server had its acknowledgement, and the server then
// sends its disconnect again to that address and port for seconds: ENet
// ends a new connection's handshake on it, as a refusal for the reason of
// the old drop, when the system gives the new one the same port.
static int nextfloodport()
{
    enum { FIRSTPORT = 33000, PORTS = 26000 };
    static int next = int(unsigned(getpid()) * 7919u % PORTS);
    return FIRSTPORT + next++ % PORTS;
}

bool floodjoin(testclient &c, int port, const char *address, int &refusal, int *joined, long long *share)
{
    int cn = -1, life = -1;
    bool connected = c.connect(port, 3000, address, nextfloodport());
    // A port some other program has is passed by.
    for(int tries = 0; !connected && !c.host && tries < 64; tries++)
        connected = c.connect(port, 3000, address, nextfloodport());
    if(connected && c.join("flooder", &cn)) life = waitjoined(c, cn, share, 10000);
    if(life < 0)
    {
        refusal = c.connected ? -1 : c.disconnectreason;
        return false;
    }
    c.send(packer().i(msg::spawnconfirm).i(life).i(GUN_PISTOL).get(), CHAN_MESSAGE);
    c.send(packer().i(msg::editmodeswitch).i(1).get(), CHAN_MESSAGE);
    if(joined) *joined = cn;
    return true;
}

// --- The watcher ----------------------------------------------------------------------

// The new maps in a bundle, walked by the messages' sizes as bundleedits walks it.
static int newmapsin(databuffer b)
{
    int n = 0;
    while(b.remaining() > 0)
    {
        int type = unpackint(b), size = messagelengthlookup(type);
        if(size < 1) break;
        for(int i = 1; i < size; i++) unpackint(b);
        if(b.overread()) break;
        n += type == msg::mapreset;
    }
    return n;
}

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
        w.newmaps += newmapsin(databuffer(b.data + b.pos, size));
        w.bundles[cn]++;
        b.pos += size;
        if(!n) continue;
        w.relayed[cn] += n;
        w.arrivals[cn].insert(w.arrivals[cn].end(), size_t(n), now);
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
        if(w->stopping)
        {
            // What came as the watch ends is the watcher's to free.
            if(got > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            return;
        }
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

// A connection that joined as cn: what it sends is counted from the edits
// the watcher has had from that number so far.
static floodrun newrun(floodwatcher &w, int cn)
{
    std::lock_guard<std::mutex> hold(w.lock);
    floodrun run;
    run.cn = cn;
    run.base = w.arrivals[cn].size();
    return run;
}

// At most this many packets wait in the connection: as fast as it takes
// them, without a queue of seconds.
enum { FLOODQUEUE = 32 };

// Floods through one joined connection, each message a packet of its own,
// until until or the server drops it: the messages sent.
static int floodconnection(testclient &c, int kind, int &n, long long until, floodrun &run)
{
    int sent = 0;
    while(c.connected && floodnow() < until)
    {
        while(enet_list_size(&c.peer->outgoingCommands) < FLOODQUEUE)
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
            run.times.push_back(floodnow());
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

// After a flood that started at start: listens until the victims' positions
// came steadily again (listen seconds at most), and what they did since start.
static void listenafter(floodwatcher &w, const std::vector<int> &victims, long long start, int listen, int steady,
                        floodresult &r)
{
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
        long long last = start, gap = 0, late = start + 3000, lastlate = late, lategap = 0;
        for(long long t : w.positions[cn])
        {
            if(t < start) continue;
            gap = std::max(gap, t - last);
            last = t;
            if(t < late) continue;
            lategap = std::max(lategap, t - lastlate);
            lastlate = t;
        }
        r.gap[cn] = std::max(gap, now - last);
        r.lategap[cn] = std::max(lategap, now - lastlate);
    }
    // Every connection but the watcher's and the victims' was the flooder's.
    for(auto &e : w.relayed)
        if(std::find(victims.begin(), victims.end(), e.first) == victims.end()) r.relayed += e.second;
    w.relayed.clear();
    // A sender's edits come on in the order sent: the k-th to arrive from a
    // connection is the k-th it sent.
    std::vector<long long> late;
    for(size_t k = 0; k < r.sends.size(); k++)
    {
        const floodrun &run = r.sends[k];
        const std::vector<long long> &came = w.arrivals[run.cn];
        // What came from the number before the next to join with it was its.
        size_t end = came.size();
        for(size_t next = k + 1; next < r.sends.size(); next++)
            if(r.sends[next].cn == run.cn)
            {
                end = std::min(end, r.sends[next].base);
                break;
            }
        for(size_t i = 0; i < run.times.size() && run.base + i < end; i++)
            late.push_back(came[run.base + i] - run.times[i]);
    }
    w.arrivals.clear();
    r.arrived = (long long)late.size();
    std::sort(late.begin(), late.end());
    if(!late.empty())
    {
        r.latemedian = late[late.size() / 2];
        r.latemax = late.back();
    }
}

// One connection of a mapper's stream: its own address, its own pace as
// its editor keeps it (the whole shared pace until the server tells it
// its share with msg::editpace, then that share over floodscale; an edit
// past it goes from a full pace into debt), and the next message it sends.
struct pusher
{
    std::unique_ptr<testclient> c;
    std::string address;
    int cn = -1;
    ratebudget pace;
    int n = 1;
    long long retry = 0;
    long long told = 0; // the shares it was told
    long long joined = 0;
    int run = -1;       // its connection's in floodresult::sends
    int bundles = 0;    // the watcher's bundles from its number when it joined
    // What its new map took from its pace, and when it may send it again
    // after the server refused it (the pace of whole-world edits was spent).
    long long newmapcharge = 0, resendat = 0;
};
// How long a stream waits for its share after joining before it keeps the
// whole shared pace.
enum { UNTOLDMS = 2000 };

static void startpace(pusher &p)
{
    initbudget(p.pace, EDITSHAREDBURST / floodscale, EDITSHAREDRATE / floodscale, floodnow());
}

// A share told: the pace takes its burst and rate, what it holds cut to
// the new burst, as the editor does.
static void takeshare(pusher &p, long long burst, long long rate)
{
    long long now = floodnow();
    budgetleft(p.pace, now);
    p.pace.capacity = burst / floodscale;
    p.pace.persecond = rate / floodscale;
    p.pace.level = std::min(p.pace.level, p.pace.capacity * 1000);
    p.told++;
}

// A refusal of the new map (msg::editrefused, in a packet of its own): the
// milliseconds until it may go; false for any other packet.
static bool refusednewmap(const unsigned char *data, size_t length, long long &waitms)
{
    databuffer b(const_cast<unsigned char *>(data), int(length));
    if(unpackint(b) != msg::editrefused || unpackint(b) != msg::mapreset) return false;
    waitms = unpackint(b);
    return !b.overread();
}

// Services the pusher's connection without waiting: shares told, a new
// map refused (it goes again when the server said it may, its pace given
// back what it took, as an editor does), a drop.
static void servicepusher(pusher &p, floodresult &r)
{
    ENetEvent ev;
    while(p.c && p.c->connected && enet_host_service(p.c->host, &ev, 0) > 0)
    {
        if(ev.type == ENET_EVENT_TYPE_RECEIVE)
        {
            long long burst, rate, waitms;
            if(toldshare(ev.packet->data, ev.packet->dataLength, burst, rate)) takeshare(p, burst, rate);
            else if(refusednewmap(ev.packet->data, ev.packet->dataLength, waitms) && p.n == 1)
            {
                p.n = 0;
                p.pace.level = std::min(p.pace.level + p.newmapcharge * 1000, p.pace.capacity * 1000);
                p.resendat = floodnow() + std::max(waitms, 100LL);
                if(!r.sends[p.run].times.empty()) r.sends[p.run].times.pop_back();
                r.sent--;
            }
            enet_packet_destroy(ev.packet);
        }
        else if(ev.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            p.c->connected = false;
            p.c->disconnectreason = int(ev.data);
            r.drops.push_back(p.c->disconnectreason);
        }
    }
}

// Sends what the pusher may now: as much as its connection takes, within
// its pace. The messages sent, each timed in r.sends.
static int push(pusher &p, int kind, floodresult &r)
{
    int sent = 0;
    long long now = floodnow();
    while(enet_list_size(&p.c->peer->outgoingCommands) < FLOODQUEUE)
    {
        if(!p.n && now < p.resendat) break;
        packer m;
        long long charge = 0;
        floodmessage(m, kind, p.n, &charge);
        if(!spendbudgetindebt(p.pace, charge, p.pace.capacity, now)) break;
        if(!p.n) p.newmapcharge = charge;
        ENetPacket *packet = enet_packet_create(m.v.begin(), size_t(m.v.length()), ENET_PACKET_FLAG_RELIABLE);
        if(enet_peer_send(p.c->peer, CHAN_MESSAGE, packet) < 0)
        {
            enet_packet_destroy(packet);
            break;
        }
        r.sends[p.run].times.push_back(now);
        p.n++;
        sent++;
    }
    return sent;
}

// A mapper's stream for seconds (the face pushes, the layers): the first
// connection sends the new map, and it and the others start once it was
// relayed (the seconds counted from when the server may take it, when it
// refused it first); a connection dropped joins again. At the end each waits until what it sent
// went on (30 s at most) before it leaves, as a mapper's editor stays.
static void pushround(floodwatcher &w, int port, int kind, int seconds, const char *address, floodresult &r)
{
    int count = kind == FLOOD_MAPPERS ? 8 : kind == FLOOD_FACEPUSHTWO ? 2 : 1;
    unsigned base = 0;
    inet_pton(AF_INET, address, &base);
    std::vector<pusher> pushers(count);
    for(int i = 0; i < count; i++)
    {
        pusher &p = pushers[i];
        char text[INET_ADDRSTRLEN];
        unsigned a = kind == FLOOD_MAPPERS ? htonl(ntohl(base) + i) : base;
        p.address = inet_ntop(AF_INET, &a, text, sizeof(text)) ? text : address;
        startpace(p);
    }
    pushers[0].n = 0;
    int newmaps = 0;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        newmaps = w.newmaps;
    }
    long long end = floodnow() + 1000LL * seconds;
    while(floodnow() < end)
    {
        bool started;
        {
            std::lock_guard<std::mutex> hold(w.lock);
            started = !facepushes(kind) || w.newmaps > newmaps;
        }
        for(int i = 0; i < count; i++)
        {
            pusher &p = pushers[i];
            if(i && !started) continue;
            if(!p.c || !p.c->connected)
            {
                if(floodnow() < p.retry) continue;
                p.c.reset(new testclient);
                int refusal = 0;
                r.connections++;
                startpace(p);
                long long share[2] = { -1, -1 };
                if(!floodjoin(*p.c, port, p.address.c_str(), refusal, &p.cn, share))
                {
                    r.refusals.push_back(refusal);
                    p.retry = floodnow() + 200;
                    continue;
                }
                p.joined = floodnow();
                if(share[0] >= 0) takeshare(p, share[0], share[1]);
                p.run = int(r.sends.size());
                r.sends.push_back(newrun(w, p.cn));
                std::lock_guard<std::mutex> hold(w.lock);
                p.bundles = w.bundles[p.cn];
            }
            // The first edit of a connection (the new map of the first) goes
            // in a bundle after what the join sent went on: the watcher reads
            // a bundle's edits only up to the first message of a length of
            // its own, as the join's are.
            bool joining = false;
            if(r.sends[p.run].times.empty())
            {
                std::lock_guard<std::mutex> hold(w.lock);
                joining = w.bundles[p.cn] <= p.bundles;
            }
            servicepusher(p, r);
            // A new map refused until the pace of whole-world edits takes it
            // puts the stream's seconds off until then.
            if(!i) end = std::max(end, p.resendat + 1000LL * seconds);
            // As an editor, which is told its share as it joins: the whole
            // shared pace only when no word came for a while. The first
            // waits for its new map to come back, as an editor does.
            bool told = p.told || floodnow() - p.joined >= UNTOLDMS;
            if(!joining && told && p.c->connected && (started || !p.n)) r.sent += push(p, kind, r);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for(long long until = floodnow() + 30000; floodnow() < until;)
    {
        bool waiting = false;
        for(pusher &p : pushers)
        {
            servicepusher(p, r);
            if(!p.c || !p.c->connected) continue;
            std::lock_guard<std::mutex> hold(w.lock);
            const floodrun &run = r.sends[p.run];
            waiting = waiting || w.arrivals[p.cn].size() < run.base + run.times.size();
        }
        if(!waiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for(pusher &p : pushers) r.told += p.told;
    for(pusher &p : pushers)
        if(p.c && p.c->connected) enet_peer_disconnect_later(p.c->peer, 0);
    for(long long until = floodnow() + 5000; floodnow() < until;)
    {
        bool any = false;
        for(pusher &p : pushers)
        {
            ENetEvent ev;
            while(p.c && p.c->connected && enet_host_service(p.c->host, &ev, 0) > 0)
            {
                if(ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
                else if(ev.type == ENET_EVENT_TYPE_DISCONNECT) p.c->connected = false;
            }
            any = any || (p.c && p.c->connected);
        }
        if(!any) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void floodround(floodwatcher &w, const std::vector<int> &victims, int port, int kind, int seconds,
                const char *address, int listen, int steady, floodresult &r)
{
    for(int cn : victims) r.again[cn] = -1;
    long long start = floodnow(), end = start + 1000LL * seconds;
    // The layers go as a mapper's editor lets them, keeping its share.
    if(facepushes(kind) || kind == FLOOD_SLABS)
    {
        pushround(w, port, kind, seconds, address, r);
        listenafter(w, victims, start, listen, steady, r);
        return;
    }
    int n = 0;
    while(floodnow() < end)
    {
        std::unique_ptr<testclient> c(new testclient);
        int refusal = 0, cn = -1;
        r.connections++;
        if(!floodjoin(*c, port, address, refusal, &cn))
        {
            r.refusals.push_back(refusal);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        r.sends.push_back(newrun(w, cn));
        // The flood goes in bundles after what the join sent went on, so
        // that the watcher counts what the server relays of it.
        int bundles;
        {
            std::lock_guard<std::mutex> hold(w.lock);
            bundles = w.bundles[cn];
        }
        for(long long until = floodnow() + 1000; floodnow() < until && c->connected;)
        {
            {
                std::lock_guard<std::mutex> hold(w.lock);
                if(w.bundles[cn] > bundles) break;
            }
            ENetEvent ev;
            if(enet_host_service(c->host, &ev, 1) <= 0) continue;
            if(ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            else if(ev.type == ENET_EVENT_TYPE_DISCONNECT) c->connected = false;
        }
        r.sent += floodconnection(*c, kind, n, end, r.sends.back());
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
    listenafter(w, victims, start, listen, steady, r);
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
        auto late = r.lategap.find(g.first);
        victims += (victims.empty() ? "" : ",") + std::to_string(g.first) + ":" + std::to_string(g.second) + ":" +
                   std::to_string(a == r.again.end() ? -1 : a->second) + ":" +
                   std::to_string(late == r.lategap.end() ? -1 : late->second);
    }
    printf("editflood: %s sent=%d connections=%d relayed=%lld ms=%lld drops=%s refusals=%s victims=%s arrived=%lld"
           " late=%lld:%lld told=%lld\n",
           floodnames[kind], r.sent, r.connections, r.relayed, r.flooded, reasons(r.drops).c_str(),
           reasons(r.refusals).c_str(), victims.c_str(), r.arrived, r.latemedian, r.latemax, r.told);
    fflush(stdout);
}
