// Worker threads of the geometry build: a batch of numbered tasks is shared
// out to the processors, the calling thread taking its part, and the call
// returns once every task has run.
//
// A build runs thousands of small batches (the regions go a few per worker
// at a time), so the helper threads are made once and wait for the next
// batch. A process forked from one that made them has none: it runs its
// batches on the calling thread alone.
#include "engine/render/geometryimpl.h"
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
struct taskpool
{
    std::mutex lock;
    std::condition_variable wake, done;
    std::thread helpers[BUILDWORKERSMAX];
    int started = 0;            // helpers made: workers 1..started
    pid_t owner = 0;            // the process that made them
    bool stopping = false;
    unsigned batch = 0;         // batches posted
    // The batch being run, for workers below `workers`.
    void (*fn)(void *ctx, int task, int worker) = nullptr;
    void *ctx = nullptr;
    int tasks = 0, workers = 0, running = 0; // running: helpers not yet through it
    std::atomic<int> next{ 0 };

    void work(int worker)
    {
        for(int t; (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) fn(ctx, t, worker);
    }

    void helper(int worker, unsigned seen)
    {
        std::unique_lock<std::mutex> l(lock);
        for(;;)
        {
            wake.wait(l, [&] { return stopping || batch != seen; });
            if(stopping) return;
            seen = batch;
            if(worker >= workers) continue;
            l.unlock();
            work(worker);
            l.lock();
            if(!--running) done.notify_one();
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

void runbuildtasks(int tasks, void (*fn)(void *ctx, int task, int worker), void *ctx)
{
    int workers = std::min(buildworkers(), tasks);
    if(pool.started && pool.owner != getpid()) workers = 1;
    if(workers <= 1)
    {
        for(int t = 0; t < tasks; t++) fn(ctx, t, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> l(pool.lock);
        if(!pool.started) pool.owner = getpid();
        for(; pool.started < workers - 1; pool.started++)
        {
            int w = pool.started + 1;
            pool.helpers[w] = std::thread(&taskpool::helper, &pool, w, pool.batch);
        }
        pool.fn = fn;
        pool.ctx = ctx;
        pool.tasks = tasks;
        pool.workers = workers;
        pool.running = workers - 1;
        pool.next.store(0, std::memory_order_relaxed);
        pool.batch++;
    }
    pool.wake.notify_all();
    pool.work(0);
    std::unique_lock<std::mutex> l(pool.lock);
    pool.done.wait(l, [] { return pool.running == 0; });
}
