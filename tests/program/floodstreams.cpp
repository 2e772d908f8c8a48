// The streams of a mapper's editor that the flood peer sends (floodpeer.h
// names them). Each keeps to the pace as a real client does: before an
// edit goes it is counted (counteditin) in a world that follows the
// server's coop world (loaded from the map file the server plays, or blank
// for a new map, with every edit the stream's connections sent run on it
// in the order sent), and it goes only when the share the server told
// (msg::editpace, its burst of 1 too) takes it: one larger than the burst
// told is never sent (the mapper makes it smaller, or leaves it out), one
// the pace lacks for waits for the refill. A whole-world edit goes only
// from a full share and is not run when sent: the stream waits until the
// server sends it back (then counts it in the world, takes that from its
// pace into debt and runs it) or refuses it (then it goes again when the
// server says it may), and its other connections wait with it.
#include "floodpeer.h"
#include "engine/editor/editor.h"
#include "game/protocol/protocol.h"
#include "foundation/stream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>

namespace
{
// --- The world the streams count in ------------------------------------------------

// The server's coop world as the streams know it, with each connection's
// clipboard there. A thread of its own runs the edits sent, in the order
// sent, so that a long one (a remip of a grown world) leaves the
// connections serviced meanwhile; an edit is counted only once every edit
// sent before it has run (idle).
struct streamworld
{
    editworld *w = nullptr;
    std::vector<editclipboard *> clips;
    std::mutex lock;
    std::condition_variable wake;
    // The edits to run, each with its connection's place (an operation of
    // -1: that connection's clipboard goes, as the server's does when it
    // leaves).
    std::deque<std::pair<editop, int>> queue;
    bool running = false, stopping = false;
    std::thread worker;

    bool start(int connections);
    bool idle()
    {
        std::lock_guard<std::mutex> hold(lock);
        return queue.empty() && !running;
    }
    // Only while idle: nothing else looks at the world meanwhile.
    long long count(const editop &e, int conn, int64_t cap)
    {
        std::lock_guard<std::mutex> hold(lock);
        return counteditin(w, e, e.op == EDITOP_PASTE ? clips[conn] : nullptr, cap);
    }
    int size()
    {
        std::lock_guard<std::mutex> hold(lock);
        return editworldsize(w);
    }
    void run(const editop &e, int conn)
    {
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back({ e, conn });
        wake.notify_one();
    }
    void dropclip(int conn) { run({ -1, floodbox(ivec3(0, 0, 0), ivec3(1, 1, 1), 1), { 0, 0, 0 } }, conn); }
    // Waits (a minute at most) until every edit sent has run.
    bool settle()
    {
        for(long long until = floodnow() + 60000; floodnow() < until;)
        {
            if(idle()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return idle();
    }
    // A new stream's connections on the world an earlier one left: the
    // server's clipboards went with the connections before.
    void restart(int connections)
    {
        settle();
        for(editclipboard *&c : clips) freeclipin(w, c);
        clips.assign(size_t(connections), nullptr);
    }
    ~streamworld();
};

void runworld(streamworld *s)
{
    std::unique_lock<std::mutex> hold(s->lock);
    while(true)
    {
        s->wake.wait(hold, [s] { return s->stopping || !s->queue.empty(); });
        if(s->stopping) return;
        std::pair<editop, int> job = s->queue.front();
        s->running = true;
        hold.unlock();
        editclipboard *&clip = s->clips[job.second];
        if(job.first.op < 0) freeclipin(s->w, clip);
        else runeditin(s->w, job.first, clip);
        hold.lock();
        s->queue.pop_front();
        s->running = false;
    }
}

bool streamworld::start(int connections)
{
    w = neweditworld();
    clips.assign(size_t(connections), nullptr);
    if(!floodmap.empty())
    {
        stream *f = openstream(floodmap.c_str(), "rb");
        bool loaded = f && loadeditworld(w, *f);
        if(f) closestream(f);
        if(!loaded)
        {
            fprintf(stderr, "editflood: could not load the world of %s\n", floodmap.c_str());
            return false;
        }
    }
    worker = std::thread(runworld, this);
    return true;
}

streamworld::~streamworld()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        wake.notify_one();
    }
    if(worker.joinable()) worker.join();
    for(editclipboard *&c : clips) freeclipin(w, c);
    freeeditworld(w);
}

// --- A connection of a stream ------------------------------------------------------------

// One connection of a mapper's stream: its own address, its pace as its
// editor keeps it (the share told over floodscale), and what it sends next.
struct pusher
{
    std::unique_ptr<testclient> c;
    std::string address;
    int index = 0;       // its place in the stream, and its clipboard's in the world
    int cn = -1;
    ratebudget pace;
    long long burst = EDITSHAREDBURST; // the burst told (1: the server holds its edits back)
    int n = 0;           // its edits so far, sent or left out
    long long retry = 0, nextat = 0, resendat = 0;
    long long told = 0;  // the shares it was told
    long long joined = 0;
    int run = -1;        // its connection's in floodresult::sends
    int bundles = 0;     // the watcher's bundles from its number when it joined
    // A copy of its went on since it joined, at that grid; the coarsest grid
    // its pastes fit at.
    bool copied = false;
    int copygrid = 0, pastegrid = 128;
    // The whole-world edit it sent and waits for; come back, to be counted
    // and run once the world is idle.
    bool waiting = false, echoed = false;
    editop whole = { -1, floodbox(ivec3(0, 0, 0), ivec3(1, 1, 1), 1), { 0, 0, 0 } };
    // A stream that makes a world: the layer and the piece of it it deletes
    // next, the pieces' side (0: the largest that fits), and whether the
    // world is made.
    int preplayer = 0, preptile = 0, prepside = 0;
    bool done = false;
};
// How long a stream waits for its share after joining before it keeps the
// whole shared pace.
enum { UNTOLDMS = 2000 };

int connectionsof(int kind)
{
    switch(kind)
    {
        case FLOOD_MAPPERS: case FLOOD_COARSEEIGHT: case FLOOD_SLABEDITSEIGHT: return 8;
        case FLOOD_FACEPUSHTWO: return 2;
        default: return 1;
    }
}

bool eightaddresses(int kind) { return connectionsof(kind) == 8; }

// Whether the first connection's first edit changes the whole world: the
// others join once it went on, and the stream's seconds count from then.
bool leadswithwhole(int kind)
{
    switch(kind)
    {
        case FLOOD_FACEPUSH: case FLOOD_FACEPUSHTWO: case FLOOD_MAPPERS: case FLOOD_WHOLE: case FLOOD_DENSE:
        case FLOOD_GROW:
            return true;
        default: return false;
    }
}

// Whether the stream makes a world and ends once done.
bool preparing(int kind) { return kind == FLOOD_DENSE || kind == FLOOD_GROW; }

void startpace(pusher &p)
{
    initbudget(p.pace, EDITSHAREDBURST / floodscale, EDITSHAREDRATE / floodscale, floodnow());
    p.burst = EDITSHAREDBURST;
}

// A share told: the pace takes its burst and rate over floodscale, what it
// holds cut to the new burst, as the editor does (a burst of 0 waits as 1).
void takeshare(pusher &p, long long burst, long long rate)
{
    budgetleft(p.pace, floodnow());
    p.burst = std::max(burst, 1LL);
    p.pace.capacity = std::max(1LL, p.burst / floodscale);
    p.pace.persecond = rate / floodscale;
    p.pace.level = std::min(p.pace.level, p.pace.capacity * 1000);
    p.told++;
}

// The message type of a whole-world edit.
int wholemessage(int op)
{
    return op == EDITOP_REMIP ? int(msg::remipedit) : op == EDITOP_MAPRESET ? int(msg::mapreset) : int(msg::replaceedit);
}

// --- What each stream edits ---------------------------------------------------------------

editop newmap() { return { EDITOP_MAPRESET, floodbox(ivec3(0, 0, 0), ivec3(1, 1, 1), 1), { 10, 0, 0 } }; }

// Whether the stream's part of its share takes an edit of that count at
// once (-1: past the block limit of the world): the size a mapper chooses.
// One of a size of its own (a face push) may go within the burst told.
bool fits(const pusher &p, long long count) { return count >= 0 && count <= p.pace.capacity; }
bool fitstold(const pusher &p, long long count) { return count >= 0 && count <= p.burst; }

// The counting cap: past the burst told nothing fits anyway.
int64_t capof(const pusher &p) { return std::max<long long>(p.burst, EDITFLOOR); }

// The n-th cell of the region at the grid, strewn.
ivec3 regioncell(int n, int grid)
{
    int side = std::max(1, floodregionedge / grid), cells = side * side * side;
    int k = int((unsigned(n) * 7919u) % unsigned(cells));
    return ivec3(floodregion.x + grid * (k % side), floodregion.y + grid * (k / side % side),
                 floodregion.z + grid * (k / (side * side)));
}

// Coarse edits of cells of the region in turn, at the coarsest grid from
// 128 down to 16 the share takes; a paste at its copy's grid, on the cell
// after it, and when that does not fit, the next copies finer.
bool coarseedit(streamworld &world, pusher &p, editop &e, long long &count)
{
    enum { STEPS = 7 };
    int step = p.n / STEPS, what = p.n % STEPS;
    if(what == 6)
    {
        if(!p.copied) return false;
        e = { EDITOP_PASTE, floodbox(regioncell(step + 1, p.copygrid), ivec3(1, 1, 1), p.copygrid), { 0, 0, 0 } };
        count = world.count(e, p.index, capof(p));
        if(fits(p, count)) return true;
        p.pastegrid = std::max(16, p.copygrid / 2);
        return false;
    }
    static const int ops[] = { EDITOP_TEX, EDITOP_FLIP, EDITOP_ROTATE, EDITOP_MAT, EDITOP_MAT, EDITOP_COPY };
    int op = ops[what];
    for(int grid = std::min(what == 5 ? p.pastegrid : 128, floodregionedge); grid >= 16; grid /= 2)
    {
        e = { op, floodbox(regioncell(step, grid), ivec3(1, 1, 1), grid, op == EDITOP_FLIP ? 2 * (step % 3) : 5), { 0, 0, 0 } };
        if(op == EDITOP_TEX) e.args[0] = 2 + step % 3, e.args[1] = 1;
        else if(op == EDITOP_MAT) e.args[0] = what == 3 ? MAT_WATER : MAT_AIR, e.args[1] = -1;
        else if(op == EDITOP_ROTATE) e.args[0] = 1;
        count = world.count(e, p.index, capof(p));
        if(fits(p, count)) return true;
    }
    return false;
}

// Textures, water, air and flips of pieces of the grown world's layers at
// grid 1, each connection its own pieces, as large as the share takes.
bool slabedit(streamworld &world, pusher &p, int connections, editop &e, long long &count)
{
    static const int ops[] = { EDITOP_TEX, EDITOP_MAT, EDITOP_MAT, EDITOP_FLIP };
    int k = p.n, op = ops[k % 4], piece = k / 4 * connections + p.index;
    int layer = piece % GROWNSLABS, size = world.size();
    for(int side = size; side >= 16; side /= 2)
    {
        int tiles = size / side, t = piece / GROWNSLABS % (tiles * tiles);
        ivec3 o(side * (t % tiles), side * (t / tiles), grownslabz(layer));
        e = { op, floodbox(o, ivec3(side, side, 1), 1), { 0, 0, 0 } };
        if(op == EDITOP_TEX) e.args[0] = 3 + k % 3, e.args[1] = 1;
        else if(op == EDITOP_MAT) e.args[0] = k % 4 == 1 ? MAT_WATER : MAT_AIR, e.args[1] = -1;
        count = world.count(e, p.index, capof(p));
        if(fits(p, count)) return true;
    }
    return false;
}

// The next piece of the world a preparing stream makes: layers at grid 1
// deleted in square pieces, as large as the share takes (a piece that
// does not fit starts its layer again at half the side: what went is air
// already, and costs little more), until the last layer or the block
// limit. The dense cube's every other layer, or the grown world's layers
// across the whole world. The piece goes once sent (the cursor moves on
// in push).
bool prepedit(streamworld &world, pusher &p, int kind, editop &e, long long &count)
{
    bool dense = kind == FLOOD_DENSE;
    int edge = dense ? DENSEEDGE : world.size(), layers = dense ? DENSEEDGE / 2 : int(GROWNSLABS);
    ivec3 o = dense ? ivec3(DENSEORIGIN, DENSEORIGIN, 0) : ivec3(0, 0, 0);
    while(p.preplayer < layers)
    {
        if(!p.prepside) p.prepside = edge;
        int tiles = edge / p.prepside;
        if(p.preptile >= tiles * tiles)
        {
            p.preplayer++;
            p.preptile = p.prepside = 0;
            continue;
        }
        int z = dense ? DENSEORIGIN + 2 * p.preplayer : grownslabz(p.preplayer);
        ivec3 c(o.x + p.prepside * (p.preptile % tiles), o.y + p.prepside * (p.preptile / tiles), z);
        e = { EDITOP_DELETE, floodbox(c, ivec3(p.prepside, p.prepside, 1), 1, 4), { 0, 0, 0 } };
        count = world.count(e, p.index, capof(p));
        if(count < 0) break;
        if(fits(p, count)) return true;
        if(p.prepside == 1) break;
        p.prepside /= 2;
        p.preptile = 0;
    }
    p.done = true;
    return false;
}

// The next edit of p as its mapper makes it, with its count in the world (0
// for a whole-world edit, counted when it comes back); false when the
// share could never take it, or it would take the world past the block
// limit: it is left out.
bool nextedit(streamworld &world, int kind, int connections, pusher &p, editop &e, long long &count)
{
    count = 0;
    bool lead = p.index == 0 && p.n == 0;
    switch(kind)
    {
        case FLOOD_SLABS:
        {
            // twinforts and a new map are 1024 on a side.
            int z = 8 * (p.n % 128) + 1;
            for(int side = std::max(1, 1024 / floodscale); side >= 1; side /= 2)
            {
                e = { EDITOP_DELETE, floodbox(ivec3(0, 0, z), ivec3(side, side, 1), 1, 4), { 0, 0, 0 } };
                count = world.count(e, p.index, capof(p));
                if(fits(p, count)) return true;
            }
            return false;
        }
        case FLOOD_FACEPUSH: case FLOOD_FACEPUSHTWO: case FLOOD_MAPPERS:
        {
            if(lead)
            {
                e = newmap();
                return true;
            }
            // The whole top face of a new map (1024, solid below 512) at
            // grid 8, pushed in and pulled out in turn.
            enum { GRID = 8, CELLS = 1024 / GRID };
            int k = p.n - (p.index ? 0 : 1);
            e = { EDITOP_FACE, floodbox(ivec3(0, 0, 512 - GRID), ivec3(CELLS, CELLS, 1), GRID), { k % 2 ? -1 : 1, 0, 0 } };
            count = world.count(e, p.index, capof(p));
            return fitstold(p, count);
        }
        case FLOOD_COARSE: case FLOOD_COARSEEIGHT: return coarseedit(world, p, e, count);
        case FLOOD_SLABEDITS: case FLOOD_SLABEDITSEIGHT: return slabedit(world, p, connections, e, count);
        case FLOOD_WHOLE:
            if(p.n % 2)
            {
                int half = world.size() / 2;
                e = { EDITOP_REPLACE, floodbox(ivec3(0, 0, 0), ivec3(2, 2, 2), half), { 0, 0, 0 } };
                e.args[0] = p.n % 4 == 1 ? 1 : 2;
                e.args[1] = p.n % 4 == 1 ? 2 : 1;
            }
            else e = { EDITOP_REMIP, floodbox(ivec3(0, 0, 0), ivec3(1, 1, 1), 1), { 0, 0, 0 } };
            return true;
        case FLOOD_DENSE: case FLOOD_GROW:
            if(lead)
            {
                e = newmap();
                return true;
            }
            return prepedit(world, p, kind, e, count);
        default: return false;
    }
}

// --- Sending -------------------------------------------------------------------------

// The server sent back p's whole-world edit (a bundle of p's own, in a
// packet of its own, holding it), or refused it (msg::editrefused): the
// milliseconds until it may go in refusal (-1: never).
bool echoof(const pusher &p, const unsigned char *data, size_t length)
{
    databuffer b(const_cast<unsigned char *>(data), int(length));
    if(unpackint(b) != msg::clientbundle || unpackint(b) != p.cn) return false;
    unpackuint(b);
    return unpackint(b) == wholemessage(p.whole.op) && !b.overread();
}

bool refusalof(const pusher &p, const unsigned char *data, size_t length, long long &waitms)
{
    databuffer b(const_cast<unsigned char *>(data), int(length));
    if(unpackint(b) != msg::editrefused || unpackint(b) != wholemessage(p.whole.op)) return false;
    waitms = unpackint(b);
    return !b.overread();
}

// Services p's connection without waiting: shares told, its whole-world
// edit come back or refused (the refused one goes again when the server
// says it may: it was never run nor charged), a drop.
void servicepusher(pusher &p, floodresult &r)
{
    ENetEvent ev;
    while(p.c && p.c->connected && enet_host_service(p.c->host, &ev, 0) > 0)
    {
        if(ev.type == ENET_EVENT_TYPE_RECEIVE)
        {
            const unsigned char *data = ev.packet->data;
            size_t length = ev.packet->dataLength;
            long long burst, rate, waitms;
            if(toldshare(data, length, burst, rate)) takeshare(p, burst, rate);
            else if(p.waiting && !p.echoed && echoof(p, data, length)) p.echoed = true;
            else if(p.waiting && !p.echoed && refusalof(p, data, length, waitms))
            {
                p.waiting = false;
                p.n--;
                p.resendat = waitms < 0 ? (1LL << 62) : floodnow() + std::max(waitms, 100LL);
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
            // What it waited for may never come back to it.
            p.waiting = p.echoed = false;
        }
    }
}

// p's whole-world edit came back: counted in the world as it is now, taken
// from the pace into debt, and run before anything else goes on, as a
// client runs it in its frame (its connections wait meanwhile).
void runwhole(streamworld &world, pusher &p, floodresult &r)
{
    long long count = std::max<long long>(0, world.count(p.whole, p.index, EDITMAXCHARGE));
    budgetleft(p.pace, floodnow());
    p.pace.level -= std::min<long long>(count, EDITMAXCHARGE) * 1000;
    world.run(p.whole, p.index);
    world.settle();
    r.counted += count;
    r.largest = std::max(r.largest, count);
    p.waiting = p.echoed = false;
}

bool sendpacket(pusher &p, const editop &e)
{
    packer m;
    packedit(m, e);
    ENetPacket *packet = enet_packet_create(m.v.begin(), size_t(m.v.length()), ENET_PACKET_FLAG_RELIABLE);
    if(enet_peer_send(p.c->peer, CHAN_MESSAGE, packet) < 0)
    {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

// Sends p's next edit when its share takes it now: the edits sent, each
// timed in r.sends. A selection edit goes on the world at once; the world
// is then busy until it ran.
int push(streamworld &world, int kind, int connections, pusher &p, floodresult &r)
{
    long long now = floodnow();
    // A few left out in a row, at most, before the connection is serviced again.
    for(int tries = 0; tries < 8 && !p.done; tries++)
    {
        if(enet_list_size(&p.c->peer->outgoingCommands) >= FLOODQUEUE || p.burst < EDITFLOOR || now < p.resendat)
            return 0;
        editop e;
        long long count;
        if(!nextedit(world, kind, connections, p, e, count))
        {
            if(p.done) return 0;
            p.n++;
            r.skipped++;
            continue;
        }
        bool whole = wholeworldedit(e.op);
        bool spent;
        if(whole) spent = budgetleft(p.pace, now) >= p.pace.capacity;
        else if(count <= p.pace.capacity) spent = spendbudget(p.pace, count, now);
        else spent = spendbudgetindebt(p.pace, count, p.pace.capacity, now);
        if(!spent)
        {
            long long wait = budgetwait(p.pace, whole ? p.pace.capacity : std::min(count, p.pace.capacity), now);
            p.nextat = now + (wait < 0 ? 1000 : std::max(wait, 1LL));
            return 0;
        }
        if(!sendpacket(p, e)) return 0;
        r.sends[p.run].times.push_back(now);
        if(preparing(kind) && p.n) p.preptile++;
        p.n++;
        if(whole)
        {
            p.whole = e;
            p.waiting = true;
            return 1;
        }
        world.run(e, p.index);
        if(e.op == EDITOP_COPY)
        {
            p.copied = true;
            p.copygrid = e.sel.grid;
        }
        r.counted += count;
        r.largest = std::max(r.largest, count);
        return 1;
    }
    return 0;
}

// Joins p (again): a fresh pace, the share told on the way, and no
// clipboard (the server's went with the connection before).
bool joinpusher(floodwatcher &w, streamworld &world, int port, pusher &p, floodresult &r)
{
    if(floodnow() < p.retry) return false;
    p.c.reset(new testclient);
    int refusal = 0;
    r.connections++;
    startpace(p);
    long long share[2] = { -1, -1 };
    if(!floodjoin(*p.c, port, p.address.c_str(), refusal, &p.cn, share))
    {
        r.refusals.push_back(refusal);
        p.retry = floodnow() + 200;
        return false;
    }
    p.joined = floodnow();
    if(share[0] >= 0) takeshare(p, share[0], share[1]);
    p.run = int(r.sends.size());
    r.sends.push_back(newrun(w, p.cn));
    if(p.copied) world.dropclip(p.index);
    p.copied = false;
    std::lock_guard<std::mutex> hold(w.lock);
    p.bundles = w.bundles[p.cn];
    return true;
}

// At the end each waits until what it sent went on (30 s at most) before
// it leaves, as a mapper's editor stays; then it leaves.
void leave(floodwatcher &w, std::vector<pusher> &pushers, floodresult &r)
{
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
}

// A stream for seconds: its connections join (those after the first once
// its whole-world edit went on, when it leads with one, and the seconds
// count from then; a minute at most for it to go), a dropped one joins
// again, and each sends what its share takes.
void streamround(floodwatcher &w, int port, int kind, int seconds, const char *address, floodresult &r)
{
    int count = connectionsof(kind);
    static streamworld *kept = nullptr;
    if(kept && floodkeepworld) kept->restart(count);
    else
    {
        delete kept;
        kept = new streamworld;
        if(!kept->start(count))
        {
            delete kept;
            kept = nullptr;
            return;
        }
    }
    streamworld &world = *kept;
    unsigned base = 0;
    inet_pton(AF_INET, address, &base);
    std::vector<pusher> pushers(static_cast<size_t>(count));
    for(int i = 0; i < count; i++)
    {
        pusher &p = pushers[size_t(i)];
        char text[INET_ADDRSTRLEN];
        unsigned a = eightaddresses(kind) ? htonl(ntohl(base) + unsigned(i)) : base;
        p.address = inet_ntop(AF_INET, &a, text, sizeof(text)) ? text : address;
        p.index = i;
    }
    // A world made goes until it is, twenty minutes at most.
    bool started = !leadswithwhole(kind), prep = preparing(kind);
    long long end = floodnow() + 1000LL * seconds, giveup = floodnow() + (prep ? 1200000 : 60000);
    for(long long now = floodnow(); prep ? !pushers[0].done && now < giveup : started ? now < end : now < giveup;
        now = floodnow())
    {
        bool wholewaits = false;
        for(pusher &p : pushers) wholewaits = wholewaits || p.waiting;
        for(pusher &p : pushers)
        {
            if(p.index && !started) continue;
            if((!p.c || !p.c->connected) && !joinpusher(w, world, port, p, r)) continue;
            servicepusher(p, r);
            if(!p.c->connected) continue;
            if(p.echoed && world.idle())
            {
                runwhole(world, p, r);
                if(!started)
                {
                    started = true;
                    end = floodnow() + 1000LL * seconds;
                }
                wholewaits = false;
                for(pusher &o : pushers) wholewaits = wholewaits || o.waiting;
            }
            // The first edit of a connection goes in a bundle after what the
            // join sent went on: the watcher reads a bundle's edits only up
            // to the first message of a length of its own, as the join's are.
            if(r.sends[p.run].times.empty())
            {
                std::lock_guard<std::mutex> hold(w.lock);
                if(w.bundles[p.cn] <= p.bundles) continue;
            }
            // As an editor, which is told its share as it joins: the whole
            // shared pace only when no word came for a while.
            bool told = p.told || now - p.joined >= UNTOLDMS;
            if(!told || wholewaits || now < p.nextat || !world.idle()) continue;
            r.sent += push(world, kind, count, p, r);
            wholewaits = wholewaits || p.waiting;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    leave(w, pushers, r);
    world.settle();
    r.blocks = editworldblocks(world.w);
    if(!floodkeepworld)
    {
        delete kept;
        kept = nullptr;
    }
}
