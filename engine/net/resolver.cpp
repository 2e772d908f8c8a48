// Host-name lookups on two resolver threads and blocking TCP connects on a
// thread of their own, so the main thread never blocks on either.
//
// A requester that gives up does not interrupt the worker: the worker's
// record is handed to a fresh thread and the old one, a stray, finishes its
// call alone; its late result is thrown away (a stray connect closes its
// socket). Finished strays are joined at the next poll and at exit.
//
// Requests and results are matched by the requester's text pointer, never
// by the text, so that two entries with the same name stay apart.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

enum
{
    NUMRESOLVERS = 2,
    RESOLVELIMIT = 3000,   // ms a lookup may take before it is given up
    CONNECTLIMIT = 20000,  // ms a connect may take
    WAITSLICE = 250        // ms between progress screens while waiting
};

static int lookuphost(const char *name, enet_uint32 &host)
{
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = 0;
    if(enet_address_set_host(&address, name) < 0) return -1;
    host = address.host;
    return 0;
}

static int connectsocket(ENetSocket s, const ENetAddress &address) { return enet_socket_connect(s, &address); }
static uint waitticks() { return SDL_GetTicks(); }
// A dedicated server has no window, and so no keys.
static bool escapepressed() { return screensurface && checkkeypress(SDLK_ESCAPE); }
static void waitprogress(float fraction, const char *text) { drawprogress(fraction, text); }

netwaitcalls netwaits = { lookuphost, connectsocket, waitticks, escapepressed, waitprogress };

// One thread of the pool or of the connect job. It belongs to the lists
// below and is deleted after it was joined.
struct networker
{
    SDL_Thread *thread = nullptr;
    int record = 0;                       // the resolver record it serves
    ENetSocket socket = ENET_SOCKET_NULL; // a connect's socket
    ENetAddress address = { 0, 0 };
    bool finished = false;                // set by the thread as its last act
};

struct resolverrecord
{
    networker *worker = nullptr; // the thread serving it now
    const char *name = nullptr;  // the requester's text being resolved
    // elapsedmillis when the main thread first saw the lookup under way: the
    // clock is the main thread's, so a resolver never reads it.
    int starttime = 0;
    bool started = false;        // starttime is set
};

struct resolvedname
{
    const char *name;
    enet_uint32 host;
};

// Guarded by lock. Made on first use and kept to the end of the program.
static struct resolverpool
{
    SDL_mutex *lock = nullptr;
    SDL_cond *work = nullptr, *done = nullptr;
    growarray<const char *> queued;       // a stack: the latest first
    growarray<resolvedname> results;
    resolverrecord records[NUMRESOLVERS];
    growarray<networker *> strays;        // abandoned threads, until joined
    bool stopping = false;
} *pool = nullptr;

// The connect job: one at a time. Guarded by its own lock.
static struct connectjob
{
    SDL_mutex *lock = nullptr;
    SDL_cond *done = nullptr;
    networker *current = nullptr;
    int result = -1;
    bool answered = false;
    growarray<networker *> strays;
} *connecting = nullptr;

static void stopnetthreads();

// Joins and deletes every stray that has finished; the lock is held.
static void takefinished(growarray<networker *> &strays, growarray<networker *> &out)
{
    for(int i = strays.length() - 1; i >= 0; i--)
        if(strays[i]->finished) out.add(strays.removeunordered(i));
}

static void joinall(growarray<networker *> &finished)
{
    for(networker *w : finished)
    {
        if(w->thread) SDL_WaitThread(w->thread, nullptr);
        delete w;
    }
    finished.clear();
}

static void joinstrays()
{
    growarray<networker *> finished;
    if(pool)
    {
        SDL_mutexP(pool->lock);
        takefinished(pool->strays, finished);
        SDL_mutexV(pool->lock);
    }
    if(connecting)
    {
        SDL_mutexP(connecting->lock);
        takefinished(connecting->strays, finished);
        SDL_mutexV(connecting->lock);
    }
    joinall(finished);
}

static int resolverloop(void *data)
{
    networker *me = static_cast<networker *>(data);
    SDL_mutexP(pool->lock);
    resolverrecord &r = pool->records[me->record];
    while(r.worker == me && !pool->stopping)
    {
        if(pool->queued.empty())
        {
            SDL_CondWait(pool->work, pool->lock);
            continue;
        }
        const char *name = pool->queued.pop();
        r.name = name;
        // The requester may release its text once it gives up: work on a copy.
        char text[HOSTNAMELEN];
        copytext(text, name, sizeof(text));
        SDL_mutexV(pool->lock);
        enet_uint32 host = 0;
        if(netwaits.lookup(text, host) < 0) host = 0;
        SDL_mutexP(pool->lock);
        if(r.worker == me && r.name)
        {
            pool->results.add({ name, host });
            r.name = nullptr;
            r.started = false;
            SDL_CondBroadcast(pool->done);
        }
    }
    me->finished = true;
    SDL_mutexV(pool->lock);
    return 0;
}

// A fresh thread for record i; the lock is held, so the thread finds its
// record filled in when it starts.
static void serverecord(int i)
{
    networker *w = new networker;
    w->record = i;
    pool->records[i].worker = w;
    pool->records[i].name = nullptr;
    pool->records[i].started = false;
    w->thread = SDL_CreateThread(resolverloop, w);
    // Without a thread the record never answers: its lookups time out.
    if(!w->thread) w->finished = true;
}

// Leaves record i's thread to finish alone; the lock is held.
static void abandonrecord(int i)
{
    pool->strays.add(pool->records[i].worker);
    serverecord(i);
}

void startresolvers()
{
    if(pool) return;
    pool = new resolverpool;
    pool->lock = SDL_CreateMutex();
    pool->work = SDL_CreateCond();
    pool->done = SDL_CreateCond();
    SDL_mutexP(pool->lock);
    for(int i = 0; i < NUMRESOLVERS; i++) serverecord(i);
    SDL_mutexV(pool->lock);
    static bool registered = false;
    if(!registered) atexit(stopnetthreads);
    registered = true;
}

void queueresolve(const char *name)
{
    startresolvers();
    SDL_mutexP(pool->lock);
    pool->queued.add(name);
    SDL_CondSignal(pool->work);
    SDL_mutexV(pool->lock);
}

bool pollresolved(const char *&name, enet_uint32 &host)
{
    if(!pool) return false;
    joinstrays();
    bool found = false;
    SDL_mutexP(pool->lock);
    for(resolverrecord &r : pool->records)
        if(r.name && !r.started)
        {
            r.starttime = elapsedmillis;
            r.started = true;
        }
    if(!pool->results.empty())
    {
        resolvedname r = pool->results.pop();
        name = r.name;
        host = r.host;
        found = true;
    }
    else for(int i = 0; i < NUMRESOLVERS; i++)
    {
        resolverrecord &r = pool->records[i];
        if(!r.name || elapsedmillis - r.starttime <= RESOLVELIMIT) continue;
        name = r.name;
        host = 0;
        abandonrecord(i);
        found = true;
        break;
    }
    SDL_mutexV(pool->lock);
    return found;
}

void clearresolvers()
{
    if(!pool) return;
    SDL_mutexP(pool->lock);
    pool->queued.clear();
    pool->results.clear();
    for(int i = 0; i < NUMRESOLVERS; i++) if(pool->records[i].name) abandonrecord(i);
    SDL_mutexV(pool->lock);
}

bool resolvewait(const char *name, enet_uint32 &host)
{
    startresolvers();
    joinstrays();
    char text[TEXTBUFLEN];
    formattext(text, sizeof(text), "resolving %s... (esc to abort)", name);
    netwaits.progress(0, text);
    SDL_mutexP(pool->lock);
    pool->queued.add(name);
    SDL_CondSignal(pool->work);
    uint start = netwaits.ticks();
    for(;;)
    {
        SDL_CondWaitTimeout(pool->done, pool->lock, WAITSLICE);
        for(int i = 0; i < pool->results.length(); i++)
        {
            if(pool->results[i].name != name) continue;
            host = pool->results.remove(i).host;
            SDL_mutexV(pool->lock);
            return host != 0;
        }
        // The progress screen and the keys are the main thread's own: no lock
        // is needed there, and the resolvers go on meanwhile.
        SDL_mutexV(pool->lock);
        uint elapsed = netwaits.ticks() - start;
        netwaits.progress(elapsed >= RESOLVELIMIT ? 1.0f : float(elapsed) / RESOLVELIMIT, text);
        bool aborted = netwaits.escape();
        SDL_mutexP(pool->lock);
        if(aborted || elapsed > RESOLVELIMIT) break;
    }
    // Given up: a result that came in meanwhile is dropped with the rest.
    for(int i = pool->results.length() - 1; i >= 0; i--) if(pool->results[i].name == name) pool->results.remove(i);
    int queuedat = pool->queued.find(name);
    if(queuedat >= 0) pool->queued.remove(queuedat);
    for(int i = 0; i < NUMRESOLVERS; i++) if(pool->records[i].name == name) abandonrecord(i);
    SDL_mutexV(pool->lock);
    host = 0;
    return false;
}

static int connectloop(void *data)
{
    networker *me = static_cast<networker *>(data);
    SDL_mutexP(connecting->lock);
    if(connecting->current == me)
    {
        SDL_mutexV(connecting->lock);
        int result = netwaits.connect(me->socket, me->address);
        SDL_mutexP(connecting->lock);
        if(connecting->current == me)
        {
            connecting->result = result;
            connecting->answered = true;
            SDL_CondSignal(connecting->done);
            me->finished = true;
            SDL_mutexV(connecting->lock);
            return 0;
        }
    }
    // Abandoned, before or during the connect: the socket is this thread's.
    enet_socket_destroy(me->socket);
    me->finished = true;
    SDL_mutexV(connecting->lock);
    return 0;
}

int timedconnect(ENetSocket s, const char *name, const ENetAddress &address)
{
    joinstrays();
    char text[TEXTBUFLEN];
    formattext(text, sizeof(text), "connecting to %s... (esc to abort)", name);
    netwaits.progress(0, text);
    if(!connecting)
    {
        connecting = new connectjob;
        connecting->lock = SDL_CreateMutex();
        connecting->done = SDL_CreateCond();
        static bool registered = false;
        if(!registered) atexit(stopnetthreads);
        registered = true;
    }
    SDL_mutexP(connecting->lock);
    networker *w = new networker;
    w->socket = s;
    w->address = address;
    connecting->current = w;
    connecting->result = -1;
    connecting->answered = false;
    w->thread = SDL_CreateThread(connectloop, w);
    if(!w->thread)
    {
        connecting->current = nullptr;
        SDL_mutexV(connecting->lock);
        delete w;
        enet_socket_destroy(s);
        return -1;
    }
    uint start = netwaits.ticks();
    while(!connecting->answered)
    {
        SDL_CondWaitTimeout(connecting->done, connecting->lock, WAITSLICE);
        if(connecting->answered) break;
        SDL_mutexV(connecting->lock);
        uint elapsed = netwaits.ticks() - start;
        netwaits.progress(elapsed >= CONNECTLIMIT ? 1.0f : float(elapsed) / CONNECTLIMIT, text);
        bool aborted = netwaits.escape();
        SDL_mutexP(connecting->lock);
        if(connecting->answered) break;
        if(aborted || elapsed > CONNECTLIMIT)
        {
            // The thread closes the socket when its connect returns.
            connecting->current = nullptr;
            connecting->strays.add(w);
            SDL_mutexV(connecting->lock);
            return -1;
        }
    }
    int result = connecting->result;
    if(result < 0) enet_socket_destroy(s);
    connecting->current = nullptr;
    connecting->strays.add(w);
    SDL_mutexV(connecting->lock);
    joinstrays();
    return result < 0 ? -1 : 0;
}

int straynetthreads()
{
    int n = 0;
    if(pool)
    {
        SDL_mutexP(pool->lock);
        n += pool->strays.length();
        SDL_mutexV(pool->lock);
    }
    if(connecting)
    {
        SDL_mutexP(connecting->lock);
        n += connecting->strays.length();
        SDL_mutexV(connecting->lock);
    }
    return n;
}

void reapnetthreads() { joinstrays(); }

// At exit: the idle resolvers stop and are joined with every finished stray.
// A thread still inside its call is left to the end of the process (its
// record stays reachable).
static void stopnetthreads()
{
    if(pool)
    {
        growarray<networker *> finished;
        SDL_mutexP(pool->lock);
        pool->stopping = true;
        SDL_CondBroadcast(pool->work);
        SDL_mutexV(pool->lock);
        for(int i = 0; i < NUMRESOLVERS; i++)
        {
            SDL_mutexP(pool->lock);
            networker *w = pool->records[i].worker;
            bool idle = !pool->records[i].name;
            if(idle) pool->records[i].worker = nullptr;
            SDL_mutexV(pool->lock);
            if(idle && w)
            {
                if(w->thread) SDL_WaitThread(w->thread, nullptr);
                delete w;
            }
        }
    }
    joinstrays();
}
