// Gzip writing and reading of 50 MB through our gzip stream against zlib's
// own gzwrite/gzread, in the same run; prints the time ratios at the end.
// Both sides write to a plain file (our safe-save temporary file and its
// fsync are left out, so that only the streams are compared).
#include "benchmain.h"
#include "foundation/stream.h"

#include <zlib.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

static const size_t datasize = 50 << 20;
static const size_t chunk = 65536;
static std::vector<char> data;
static std::string folder;

static void makedata()
{
    if(!data.empty()) return;
    data.resize(datasize);
    // Text-like bytes with some noise: compresses about as well as map data.
    unsigned x = 12345;
    for(size_t i = 0; i < datasize; i++)
    {
        x = x * 1103515245u + 12345u;
        data[i] = (x >> 16) % 5 == 0 ? char(x >> 8) : "octree entity light map "[(x >> 20) % 24];
    }
    folder = maketempfolder("qmgzbench");
}

static std::string pathfor(const char *what, int level) { return folder + what + std::to_string(level) + ".gz"; }

// A timed run over the whole data.
template<class F> static void timeddata(benchmark::State &state, const std::string &name, F body)
{
    timed(state, name, body);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(datasize));
}

static void writeours(benchmark::State &state)
{
    makedata();
    int level = int(state.range(0));
    std::string path = pathfor("ours", level);
    timeddata(state, "write" + std::to_string(level) + "ours", [&] {
        filestream file;
        file.attach(fopen(path.c_str(), "wb"));
        stream *gz = opengzip(path.c_str(), "wb", &file, level);
        for(size_t at = 0; at < datasize; at += chunk) gz->write(&data[at], chunk);
        if(!closestream(gz)) state.SkipWithError("write failed");
        file.close();
    });
}

static void writezlib(benchmark::State &state)
{
    makedata();
    int level = int(state.range(0));
    std::string path = pathfor("zlib", level);
    std::string mode = "wb" + std::to_string(level);
    timeddata(state, "write" + std::to_string(level) + "zlib", [&] {
        gzFile f = gzopen(path.c_str(), mode.c_str());
        for(size_t at = 0; at < datasize; at += chunk) gzwrite(f, &data[at], unsigned(chunk));
        if(gzclose(f) != Z_OK) state.SkipWithError("write failed");
    });
}

// Both readers read the file zlib wrote; made here when the writers were not run.
static std::string readpath(int level)
{
    std::string path = pathfor("zlib", level);
    if(access(path.c_str(), R_OK))
    {
        gzFile f = gzopen(path.c_str(), ("wb" + std::to_string(level)).c_str());
        for(size_t at = 0; at < datasize; at += chunk) gzwrite(f, &data[at], unsigned(chunk));
        gzclose(f);
    }
    return path;
}

static void readours(benchmark::State &state)
{
    makedata();
    int level = int(state.range(0));
    std::string path = readpath(level);
    std::vector<char> buf(chunk);
    timeddata(state, "read" + std::to_string(level) + "ours", [&] {
        stream *gz = opengzip(path.c_str(), "rb");
        size_t total = 0, n;
        if(gz) while((n = gz->read(buf.data(), chunk)) > 0) total += n;
        if(!closestream(gz) || total != datasize) state.SkipWithError("read failed");
    });
}

static void readzlib(benchmark::State &state)
{
    makedata();
    int level = int(state.range(0));
    std::string path = readpath(level);
    std::vector<char> buf(chunk);
    timeddata(state, "read" + std::to_string(level) + "zlib", [&] {
        gzFile f = gzopen(path.c_str(), "rb");
        size_t total = 0;
        int n;
        while((n = gzread(f, buf.data(), unsigned(chunk))) > 0) total += size_t(n);
        if(gzclose(f) != Z_OK || total != datasize) state.SkipWithError("read failed");
    });
}

// Interleaved so that both sides see the same machine load.
BENCHMARK(writezlib)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(writeours)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(readzlib)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(readours)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    printf("\nfastest run, ours / zlib (below 1.10 is within 10%%):\n");
    for(const char *op : { "write", "read" })
        for(int level : { 1, 9 })
        {
            std::string key = op + std::to_string(level);
            double o = fastesttime(key + "ours"), z = fastesttime(key + "zlib");
            if(o <= 0 || z <= 0) continue;
            printf("  %-5s level %d: ours %8.1f ms, zlib %8.1f ms, ratio %.3f\n", op, level, o * 1000, z * 1000, o / z);
        }
    removefolder(folder);
    return 0;
}
