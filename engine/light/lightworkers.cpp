// Lightmap worker threads and the task pipeline: the walk queues one task per
// cube into a pending batch; a flush publishes it to the workers (or runs it
// on the calling thread), each of which keeps the lightmaps it finishes in
// its own ring until their task's turn comes. Tasks are committed into the
// pages strictly in the order they were queued, so where each lightmap lands
// does not depend on how many threads ran.
#include "engine/light/lightmapsimpl.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <utility>

growarray<lighttask> lighttasks, pendinglighttasks;
int nexttask = 0, committask = 0;
growarray<newextension> newextensions;
SDL_mutex *tasklock = nullptr, *lightcachelock = nullptr;
static SDL_cond *taskready = nullptr, *batchdone = nullptr;

static SDL_Thread *sdlstartthread(int (*fn)(void *), void *arg) { return SDL_CreateThread(fn, arg); }
SDL_Thread *(*startlightthread)(int (*fn)(void *), void *arg) = sdlstartthread;

enum { BATCHWAITMILLIS = 250 };

static void locktasks()
{
    if(tasklock) SDL_mutexP(tasklock);
}

static void unlocktasks()
{
    if(tasklock) SDL_mutexV(tasklock);
}

// --- Result rings ---------------------------------------------------------------------
// A ring entry is a header, the texels and, for a bump lightmap, the light
// directions; each part is rounded up to 8 bytes so that every header in
// the ring is aligned.

static int ringbytes(int n) { return (n + 7) & ~7; }

namespace
{
struct ringspace
{
    int end, free, tail, head;
    ringspace(const lightworker &w)
    {
        end = (w.ringstart + w.ringused) % LIGHTRINGSIZE;
        free = LIGHTRINGSIZE - w.ringused;
        tail = std::min(LIGHTRINGSIZE - end, free);
        head = std::min(w.ringstart, free);
    }
    bool fits(int need, int dirs) const
    {
        int total = need + dirs;
        return total <= free && (std::max(tail, head) >= total || (tail >= need && head >= dirs));
    }
};
}

static void emptyring(lightworker &w)
{
    w.ringstart = w.ringused = 0;
    w.firstresult = w.lastresult = nullptr;
}

// Takes back the room of the oldest results that have been committed.
static void reclaimring(lightworker &w)
{
    lightresult *r = w.firstresult;
    while(r && r->committed)
    {
        w.ringused -= r->size;
        w.ringstart = (w.ringstart + r->size) % LIGHTRINGSIZE;
        r = r->next.load(std::memory_order_acquire);
    }
    if(r) w.firstresult = r;
    else emptyring(w);
}

lightresult *reservelightresult(lightworker &w)
{
    int texels = ringbytes(w.w * w.h * w.bpp);
    int dirs = (w.type & LM_KINDMASK) == LM_DIRECT ? ringbytes(w.w * w.h * 3) : 0;
    int need = LIGHTRESULTHEADER + texels, total = need + dirs;
    if(!ringspace(w).fits(need, dirs))
    {
        locktasks();
        for(;;)
        {
            if(w.stopping) break;
            reclaimring(w);
            if(ringspace(w).fits(need, dirs)) break;
            if(commitlighttasks(w)) continue;
            if(!w.roomcond || !tasklock) break;
            w.waiting = true;
            SDL_CondWait(w.roomcond, tasklock);
            w.waiting = false;
        }
        unlocktasks();
    }
    ringspace space(w);
    if(!space.fits(need, dirs)) return nullptr;
    int at, dirsat, size, skipped = 0;
    if(space.tail >= need)
    {
        at = space.end;
        if(space.tail >= total)
        {
            dirsat = at + need;
            size = total;
        }
        else
        {
            // The directions go to the start of the ring; the tail is charged.
            dirsat = 0;
            size = dirs + space.tail;
        }
    }
    else
    {
        // The tail is too short even for the texels: skipped and charged.
        at = 0;
        dirsat = need;
        size = total + space.tail;
        skipped = space.tail;
    }
    w.ringused += size;
    w.colourbuf = w.resultring + at + LIGHTRESULTHEADER;
    w.normalbuf = dirs ? w.resultring + dirsat : nullptr;
    lightresult *r = new(w.resultring + at) lightresult;
    r->c = w.c;
    r->colour = w.colourbuf;
    r->normals = w.normalbuf;
    r->type = uchar(w.type);
    r->w = ushort(w.w);
    r->h = ushort(w.h);
    r->bpp = uchar(w.bpp);
    r->size = size;
    r->skipped = skipped;
    // Whoever commits a finished task reads the chain up to here.
    if(!w.firstresult) w.firstresult = r;
    else w.lastresult->next.store(r, std::memory_order_release);
    w.lastresult = r;
    if(!w.taskresults) w.taskresults = r;
    return r;
}

void dropnewestresult(lightworker &w)
{
    lightresult *r = w.lastresult;
    if(!r || r->orient >= 0) return;
    if(r == w.firstresult)
    {
        emptyring(w);
        w.taskresults = nullptr;
        return;
    }
    // The header, and any ring tail skipped for it, stay counted: the
    // chain still runs through it.
    int keep = LIGHTRESULTHEADER + r->skipped;
    w.ringused -= r->size - keep;
    r->size = keep;
    r->committed = 1;
    if(w.taskresults == r) w.taskresults = nullptr;
}

// --- Commit -----------------------------------------------------------------------------

// Packs one result into the pages and moves its face's vertices onto it.
static void commitresult(lighttask &t, const lightresult &r)
{
    lmplacement place;
    packlightmap(r, place);
    facesurface &s = t.ext->facesurfaces[r.orient];
    int n = surfacevertcount(s);
    facevert *v = t.ext->facevertices() + s.firstvert;
    if(r.layers & 0x80)
    {
        if(r.type & LM_ALPHA) s.lmid[0] = uchar(place.lmid);
        else
        {
            s.lmid[1] = uchar(place.lmid);
            v += n;
        }
    }
    else
    {
        if(r.layers & 0x20) s.lmid[0] = uchar(place.lmid);
        if(r.layers & 0x40) s.lmid[1] = uchar(place.lmid);
    }
    for(int k = 0; k < n; k++)
    {
        v[k].u = ushort(v[k].u + place.x * 128);
        v[k].v = ushort(v[k].v + place.y * 128);
    }
}

int commitlighttasks(lightworker &w)
{
    int n = 0;
    while(committask < lighttasks.length())
    {
        lighttask &t = lighttasks[committask];
        if(!t.results) break;
        if(t.ext && t.ext != t.c->extension) newextensions.add({ t.c, t.ext });
        lightprogress = t.progress;
        if(t.results != LIGHTNORESULTS)
        {
            int sum = 0;
            lightresult *r = t.results;
            for(; r && r->c == t.c; r = r->next.load(std::memory_order_acquire))
            {
                sum += r->size;
                r->committed = 1;
                if(r->orient >= 0 && t.ext) commitresult(t, *r);
            }
            if(t.worker == &w)
            {
                w.ringused -= sum;
                w.ringstart = (w.ringstart + sum) % LIGHTRINGSIZE;
                w.firstresult = r;
                if(!r) emptyring(w);
            }
        }
        if(t.worker && t.worker->waiting) SDL_CondSignal(t.worker->roomcond);
        committask++;
        n++;
    }
    return n;
}

// --- Threads ----------------------------------------------------------------------------

static int lightthreadmain(void *arg)
{
    lightworker &w = *static_cast<lightworker *>(arg);
    SDL_mutexP(tasklock);
    while(!w.stopping)
    {
        if(nexttask < lighttasks.length())
        {
            // The batch is replaced only once every task is committed, so
            // the task stays where it is while the lock is released.
            lighttask &t = lighttasks[nexttask++];
            t.worker = &w;
            SDL_mutexV(tasklock);
            lightresult *results = processlighttask(w, t);
            SDL_mutexP(tasklock);
            t.results = results;
            commitlighttasks(w);
        }
        else
        {
            if(committask >= lighttasks.length()) SDL_CondSignal(batchdone);
            SDL_CondWait(taskready, tasklock);
        }
    }
    SDL_mutexV(tasklock);
    return 0;
}

bool startworkerthread(lightworker &w)
{
    if(!w.roomcond) w.roomcond = SDL_CreateCond();
    if(!w.roomcond) return false;
    w.thread = startlightthread(lightthreadmain, &w);
    return w.thread != nullptr;
}

void releaseworkerthread(lightworker &w)
{
    if(w.roomcond)
    {
        SDL_DestroyCond(w.roomcond);
        w.roomcond = nullptr;
    }
    w.thread = nullptr;
}

static void destroylocks()
{
    if(lightcachelock) SDL_DestroyMutex(lightcachelock);
    if(tasklock) SDL_DestroyMutex(tasklock);
    if(taskready) SDL_DestroyCond(taskready);
    if(batchdone) SDL_DestroyCond(batchdone);
    lightcachelock = tasklock = nullptr;
    taskready = batchdone = nullptr;
}

void startlightthreads(int n)
{
    lighttasks.setsize(0);
    pendinglighttasks.setsize(0);
    newextensions.setsize(0);
    nexttask = committask = 0;
    int threads = std::max(1, std::min(n, int(LIGHTTHREADSMAX)));
    if(threads > 1)
    {
        // Each is made only while the others could be.
        if(!(lightcachelock = SDL_CreateMutex())) threads = 1;
        if(threads > 1 && !(tasklock = SDL_CreateMutex())) threads = 1;
        if(threads > 1 && !(taskready = SDL_CreateCond())) threads = 1;
        if(threads > 1 && !(batchdone = SDL_CreateCond())) threads = 1;
    }
    lightworkersrunning = threads;
    while(lightworkers.length() < threads) lightworkers.add(newlightworker());
    for(int i = 0; i < threads; i++)
    {
        lightworker &w = *lightworkers[i];
        resetlightworker(w);
        if(threads > 1 && !startworkerthread(w))
        {
            releaseworkerthread(w);
            // One running thread still takes the threaded path.
            threads = i ? std::max(i, 2) : 1;
            lightworkersrunning = threads;
            break;
        }
    }
    if(threads <= 1) destroylocks();
}

// Redraws the progress outside the lock and polls Escape; true when the job
// is aborted.
static bool lightprogresscheck()
{
    unlocktasks();
    updatelightprogress();
    checklightabort();
    locktasks();
    return lightaborted;
}

bool flushlighttasks(bool waitall)
{
    bool threads = tasklock != nullptr;
    locktasks();
    for(;;)
    {
        if(!waitall && pendinglighttasks.empty()) break;
        if(committask < lighttasks.length())
        {
            if(threads)
            {
                SDL_CondWaitTimeout(batchdone, tasklock, BATCHWAITMILLIS);
                if(lightaborted)
                {
                    unlocktasks();
                    return false;
                }
                if(lightprogressisdue() && lightprogresscheck())
                {
                    unlocktasks();
                    return false;
                }
                continue;
            }
            lightworker &w = *lightworkers[0];
            while(nexttask < lighttasks.length())
            {
                lighttask &t = lighttasks[nexttask++];
                t.worker = &w;
                t.results = processlighttask(w, t);
                commitlighttasks(w);
                if(lightprogressisdue() && (lightaborted || lightprogresscheck())) return false;
            }
            continue;
        }
        if(pendinglighttasks.empty()) break;
        std::swap(lighttasks, pendinglighttasks);
        pendinglighttasks.setsize(0);
        nexttask = committask = 0;
        if(threads) SDL_CondBroadcast(taskready);
    }
    unlocktasks();
    return true;
}

void stoplightthreads()
{
    flushlighttasks(true);
    if(tasklock)
    {
        SDL_mutexP(tasklock);
        for(lightworker *w : lightworkers) w->stopping = true;
        SDL_CondBroadcast(taskready);
        for(lightworker *w : lightworkers) if(w->waiting && w->roomcond) SDL_CondSignal(w->roomcond);
        SDL_mutexV(tasklock);
        for(lightworker *w : lightworkers) if(w->thread) SDL_WaitThread(w->thread, nullptr);
    }
    // An aborted job never commits the tasks behind the first unfinished
    // one: the extensions they built reach no node.
    for(int i = committask; i < lighttasks.length(); i++)
    {
        lighttask &t = lighttasks[i];
        if(t.ext && t.ext != t.c->extension) free(t.ext);
        t.ext = nullptr;
    }
    for(const newextension &e : newextensions) swapcubeextra(*e.c, e.ext);
    newextensions.setsize(0);
    lighttasks.setsize(0);
    pendinglighttasks.setsize(0);
    nexttask = committask = 0;
    for(lightworker *w : lightworkers) releaseworkerthread(*w);
    destroylocks();
    lightworkersrunning = 0;
}
