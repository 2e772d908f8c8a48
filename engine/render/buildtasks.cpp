// Worker threads of the geometry build: a batch of numbered tasks is shared
// out to the processors, the calling thread taking its part, and the call
// returns once every task has run.
#include "engine/render/geometryimpl.h"
#include "foundation/random.h"

#include <atomic>
#include <thread>

int buildthreads = 0;

int buildworkers()
{
    int n = buildthreads > 0 ? buildthreads : processorcount();
    return clampvalue(n, 1, int(BUILDWORKERSMAX));
}

void runbuildtasks(int tasks, void (*fn)(void *ctx, int task, int worker), void *ctx)
{
    std::atomic<int> next(0);
    auto work = [&](int worker) {
        for(int t; (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) fn(ctx, t, worker);
    };
    int workers = std::min(buildworkers(), tasks);
    std::thread helpers[BUILDWORKERSMAX];
    for(int w = 1; w < workers; w++) helpers[w] = std::thread(work, w);
    work(0);
    for(int w = 1; w < workers; w++) helpers[w].join();
}
