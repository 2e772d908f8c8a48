// Worker threads of the geometry build: a batch of numbered tasks is shared
// out to the processors, the calling thread taking its part, and the call
// returns once every task has run.
//
// A batch can also be posted to the helpers alone while the calling thread
// does other work, and joined afterwards (startbuildtasks, finishbuildtasks).
//
// A build runs thousands of small batches (the regions go a few per worker
// at a time), so the helper threads are made once and wait for the next
// batch. A process forked from one that made them has none: it runs its
// batches on the calling thread alone.
#include "engine/geometry/geometryimpl.h"
#include "foundation/random.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

int buildthreads = 0;

int buildworkers()
{
    int n = buildthreads > 0 ? buildthreads : processorcount();
    return clampvalue(n, 1, int(BUILDWORKERSMAX));
}

namespace
{
// The batch number rides in the high half of the task counter, so that a
// helper that wakes late, after its batch ended and the next began, claims
// nothing with the old batch's function: its claim fails and it waits again.
// The caller waits for the batch's tasks, never for sleeping helpers.
struct taskpool
{
    std::mutex lock;
    std::condition_variable wake, done;
    std::thread helpers[BUILDWORKERSMAX];
    int started = 0;            // helpers made: workers 1..started
    pid_t owner = 0;            // the process that made them
    bool stopping = false;
    uint32_t batch = 0;         // batches posted
    // The batch being run, for workers below `workers`.
    void (*fn)(void *ctx, int task, int worker) = nullptr;
    void *ctx = nullptr;
    int tasks = 0, workers = 0;
    std::atomic<uint64_t> next{ 0 };   // batch << 32 | next task
    std::atomic<int> finished{ 0 };    // tasks of the batch run

    // Runs tasks of the given batch while there are any left to claim.
    void work(uint32_t mine, void (*f)(void *, int, int), void *c, int n, int worker)
    {
        uint64_t v = next.load(std::memory_order_relaxed);
        for(;;)
        {
            if(uint32_t(v >> 32) != mine || int(uint32_t(v)) >= n) return;
            if(!next.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) continue;
            f(c, int(uint32_t(v)), worker);
            if(finished.fetch_add(1, std::memory_order_acq_rel) + 1 == n)
            {
                std::lock_guard<std::mutex> l(lock);
                done.notify_all();
            }
            v = next.load(std::memory_order_relaxed);
        }
    }

    void helper(int worker, uint32_t seen)
    {
        std::unique_lock<std::mutex> l(lock);
        for(;;)
        {
            wake.wait(l, [&] { return stopping || batch != seen; });
            if(stopping) return;
            seen = batch;
            if(worker >= workers) continue;
            void (*f)(void *, int, int) = fn;
            void *c = ctx;
            int n = tasks;
            l.unlock();
            work(seen, f, c, n, worker);
            l.lock();
        }
    }

    ~taskpool()
    {
        {
            std::lock_guard<std::mutex> l(lock);
            stopping = true;
        }
        wake.notify_all();
        if(owner == getpid())
            for(int w = 1; w <= started; w++) helpers[w].join();
        else
            for(int w = 1; w <= started; w++) helpers[w].detach();
    }
};
taskpool pool;
} // namespace

// The batch posted by startbuildtasks, for finishbuildtasks: run on the
// calling thread alone when inline is set.
static struct
{
    void (*fn)(void *ctx, int task, int worker) = nullptr;
    void *ctx = nullptr;
    int tasks = 0;
    uint32_t batch = 0;
    bool alone = false, open = false;
} posted;

void startbuildtasks(int tasks, void (*fn)(void *ctx, int task, int worker), void *ctx)
{
    int workers = std::min(buildworkers(), tasks);
    if(pool.started && pool.owner != getpid()) workers = 1;
    posted.fn = fn;
    posted.ctx = ctx;
    posted.tasks = tasks;
    posted.open = true;
    posted.alone = workers <= 1;
    if(posted.alone) return;
    {
        std::lock_guard<std::mutex> l(pool.lock);
        if(!pool.started) pool.owner = getpid();
        for(; pool.started < workers - 1; pool.started++)
        {
            int w = pool.started + 1;
            pool.helpers[w] = std::thread(&taskpool::helper, &pool, w, pool.batch);
        }
        posted.batch = ++pool.batch;
        pool.fn = fn;
        pool.ctx = ctx;
        pool.tasks = tasks;
        pool.workers = workers;
        pool.finished.store(0, std::memory_order_relaxed);
        pool.next.store(uint64_t(posted.batch) << 32, std::memory_order_release);
    }
    pool.wake.notify_all();
}

void finishbuildtasks()
{
    if(!posted.open) return;
    posted.open = false;
    if(posted.alone)
    {
        for(int t = 0; t < posted.tasks; t++) posted.fn(posted.ctx, t, 0);
        return;
    }
    pool.work(posted.batch, posted.fn, posted.ctx, posted.tasks, 0);
    std::unique_lock<std::mutex> l(pool.lock);
    pool.done.wait(l, [&] { return pool.finished.load(std::memory_order_acquire) == posted.tasks; });
}

void runbuildtasks(int tasks, void (*fn)(void *ctx, int task, int worker), void *ctx)
{
    if(buildworkers() <= 1 || tasks <= 1)
    {
        for(int t = 0; t < tasks; t++) fn(ctx, t, 0);
        return;
    }
    startbuildtasks(tasks, fn, ctx);
    finishbuildtasks();
}
