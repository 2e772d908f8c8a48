// What the benchmark programs share: the fastest time of each named run and
// a timed loop that keeps it, a reporter that keeps every run's time for the
// ratios printed at the end, the run of all registered benchmarks, and a
// temporary folder removed at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// Seconds per iteration of the fastest run, by name.
inline std::map<std::string, double> &fastest()
{
    static std::map<std::string, double> best;
    return best;
}

inline void recordfastest(const std::string &name, double seconds)
{
    auto it = fastest().find(name);
    if(it == fastest().end() || seconds < it->second) fastest()[name] = seconds;
}

// The fastest time of name, or 0 when it did not run.
inline double fastesttime(const std::string &name)
{
    auto it = fastest().find(name);
    return it == fastest().end() ? 0 : it->second;
}

// The processor time of the whole process so far, in seconds (all its
// threads), to the nanosecond.
inline double cpuseconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum { WALLCLOCK = 0, CPUCLOCK };

// Times body once per iteration and keeps the fastest under name: in wall
// time, or in the process's CPU time (so that other work on a busy machine
// does not sway the ratio).
template<class F> void timed(benchmark::State &state, const std::string &name, F body, int clock = WALLCLOCK)
{
    for(auto _ : state)
    {
        if(clock == CPUCLOCK)
        {
            std::clock_t start = std::clock();
            body();
            recordfastest(name, double(std::clock() - start) / CLOCKS_PER_SEC);
        }
        else
        {
            auto start = std::chrono::steady_clock::now();
            body();
            recordfastest(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
}

// Keeps each run's processor time per iteration, by benchmark name, so that
// the ratios can be printed after all runs; other work on a busy machine
// sways wall times far more.
struct ratioreporter : benchmark::ConsoleReporter
{
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for(const Run &r : runs) if(!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The processor time of a run, or 0 when it did not run.
    double find(const std::string &name) const
    {
        auto it = times.find(name);
        return it == times.end() ? 0 : it->second;
    }
};

// Runs the benchmarks the command line selects, through reporter when given.
inline void runbenchmarks(int &argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if(reporter) benchmark::RunSpecifiedBenchmarks(reporter);
    else benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// A fresh folder under /tmp named from prefix, with a trailing slash; empty
// when it cannot be made.
inline std::string maketempfolder(const char *prefix)
{
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) + "/" : std::string();
}

inline void removefolder(const std::string &folder)
{
    if(!folder.empty() && std::system(("rm -rf '" + folder + "'").c_str())) fprintf(stderr, "could not remove %s\n", folder.c_str());
}
