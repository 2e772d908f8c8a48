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
    "texture", "material", "flip", "rotate", "replace", "copypaste", "remip", "deletes", "newmap",
    "slabs", "facepush", "facepushtwo", "mappers", "coarse", "coarseeight", "slabedits", "slabeditseight", "whole", "dense",
    "grow"
};

int floodkind(const char *name)
{
    for(int i = 0; i < NUMFLOODS; i++) if(!strcmp(name, floodnames[i])) return i;
    return -1;
}

selinfo floodbox(const ivec3 &o, const ivec3 &s, int grid, int orient)
{
    selinfo sel = { 0, 0, 0, 0, 0, o, s, grid, orient };
    int d = dimension(orient);
    sel.cxs = 2 * s[rowaxis[d]];
    sel.cys = 2 * s[columnaxis[d]];
    return sel;
}

void packedit(packer &m, const editop &e)
{
    switch(e.op)
    {
        case EDITOP_REMIP: m.i(msg::remipedit); return;
        case EDITOP_MAPRESET: m.i(msg::mapreset).i(e.args[0]); return;
        default: break;
    }
    // The selection edits in the order of EDITOP_*, and the values each
    // adds after the selection.
    static const int types[] = { msg::faceedit, msg::texedit, msg::matedit, msg::flipedit, msg::copyedit,
                                 msg::pasteedit, msg::rotateedit, msg::replaceedit, msg::deleteedit };
    static const int extras[] = { 2, 2, 2, 0, 0, 0, 1, 3, 0 };
    if(e.op < 0 || e.op > EDITOP_DELETE) return;
    const selinfo &s = e.sel;
    m.i(types[e.op]).i(s.o.x).i(s.o.y).i(s.o.z).i(s.s.x).i(s.s.y).i(s.s.z).i(s.grid).i(s.orient);
    m.i(s.cx).i(s.cxs).i(s.cy).i(s.cys).i(s.corner);
    for(int i = 0; i < extras[e.op]; i++) m.i(e.args[i]);
}

int floodscale = 1;
std::string floodmap;
ivec3 floodregion(DENSEORIGIN, DENSEORIGIN, DENSEORIGIN);
int floodregionedge = DENSEEDGE;
bool floodkeepworld = false;

void floodmessage(packer &m, int kind, int n)
{
    enum { WORLD = 1024, HALF = WORLD / 2 };
    selinfo all = floodbox(ivec3(0, 0, 0), ivec3(2, 2, 2), HALF, 4);
    editop e = { EDITOP_TEX, all, { 0, 0, 0 } };
    switch(kind)
    {
        case FLOOD_TEXTURE: e.args[0] = 1 + (n & 1); e.args[1] = 1; break;
        case FLOOD_MATERIAL:
            // Water, then air again.
            e.op = EDITOP_MAT;
            e.args[0] = n & 1 ? MAT_AIR : MAT_WATER;
            e.args[1] = -1;
            break;
        case FLOOD_FLIP:
            e.op = EDITOP_FLIP;
            e.sel = floodbox(ivec3(0, 0, 0), ivec3(2, 2, 2), HALF, 2 * (n % 3));
            break;
        case FLOOD_ROTATE: e.op = EDITOP_ROTATE; e.args[0] = 1; break;
        case FLOOD_REPLACE:
            e.op = EDITOP_REPLACE;
            e.sel = floodbox(ivec3(0, 0, 0), ivec3(1, 1, 1), 16, 4);
            e.args[0] = 1 + (n & 1);
            e.args[1] = 2 - (n & 1);
            break;
        case FLOOD_COPYPASTE: e.op = n & 1 ? EDITOP_PASTE : EDITOP_COPY; break;
        case FLOOD_REMIP: e.op = EDITOP_REMIP; break;
        case FLOOD_DELETES:
        {
            // Cells strewn over the world, no two alike for a long while.
            unsigned h = unsigned(n) * 2654435761u;
            e.op = EDITOP_DELETE;
            e.sel = floodbox(ivec3(int(h % WORLD), int((h >> 10) % WORLD), int((h >> 20) % WORLD)), ivec3(1, 1, 1), 1, 4);
            break;
        }
        case FLOOD_NEWMAP: e.op = EDITOP_MAPRESET; e.args[0] = 10; break;
        default: return;
    }
    packedit(m, e);
}

bool toldshare(const unsigned char *data, size_t length, long long &burst, long long &rate)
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

// When a bundle holds whole-world edits, walked by the messages' sizes as
// bundleedits walks it.
static bool holdswhole(databuffer b)
{
    while(b.remaining() > 0)
    {
        int type = unpackint(b), size = messagelengthlookup(type);
        if(size < 1) break;
        for(int i = 1; i < size; i++) unpackint(b);
        if(b.overread()) break;
        int op = editopofmessage(type);
        if(op >= 0 && wholeworldedit(op)) return true;
    }
    return false;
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
        if(holdswhole(databuffer(b.data + b.pos, size))) w.wholes.push_back(now);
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
    // It runs no edits: where the server (and every player) spends seconds
    // on a whole-world edit of a grown world, it must not take that for a
    // dead link.
    enet_peer_timeout(client.peer, 0, 60000, 60000);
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

bool floodwatcher::waitpositions(const std::vector<int> &players, int ms)
{
    for(long long until = floodnow() + ms;; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    {
        std::lock_guard<std::mutex> hold(lock);
        bool all = true;
        for(int cn : players)
        {
            auto p = positions.find(cn);
            all = all && p != positions.end() && p->second.size() >= 10;
        }
        if(all) return true;
        if(floodnow() >= until) return false;
    }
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

floodrun newrun(floodwatcher &w, int cn)
{
    std::lock_guard<std::mutex> hold(w.lock);
    floodrun run;
    run.cn = cn;
    run.base = w.arrivals[cn].size();
    return run;
}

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
        std::vector<floodstop> &stops = r.stops[cn];
        for(long long t : w.positions[cn])
        {
            if(t < start) continue;
            gap = std::max(gap, t - last);
            if(t - last > FLOODSTOPMS) stops.push_back({ last, t - last });
            last = t;
            if(t < late) continue;
            lategap = std::max(lategap, t - lastlate);
            lastlate = t;
        }
        r.gap[cn] = std::max(gap, now - last);
        if(now - last > FLOODSTOPMS) stops.push_back({ last, now - last });
        r.lategap[cn] = std::max(lategap, now - lastlate);
    }
    // Every connection but the watcher's and the victims' was the flooder's.
    for(auto &e : w.relayed)
        if(std::find(victims.begin(), victims.end(), e.first) == victims.end()) r.relayed += e.second;
    w.relayed.clear();
    for(long long t : w.wholes) if(t >= start) r.wholes.push_back(t);
    w.wholes.clear();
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

void floodround(floodwatcher &w, const std::vector<int> &victims, int port, int kind, int seconds,
                const char *address, int listen, int steady, floodresult &r)
{
    for(int cn : victims) r.again[cn] = -1;
    long long start = floodnow(), end = start + 1000LL * seconds;
    r.start = start;
    if(pacedstream(kind))
    {
        streamround(w, port, kind, seconds, address, r);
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
