// A small stand-alone runner for the fuzz targets, used where libFuzzer is
// not linked (the gcc build that runs the test suite). It feeds the target
// every file of the seed folders, then a fixed number of mutations of them
// made by a seeded generator, so every run tries exactly the same inputs.
//
//   fuzz_NAME [-runs=N] [-seed=S] [-max_len=L] [-timeout=T] FOLDER|FILE...
//
// A file given by itself runs once unmutated, which replays a crash found by
// libFuzzer or by this runner. Each input is written to fuzz-crash-TARGET in
// the current folder before it runs, and the file is removed after a clean
// run: when an input kills the process (a sanitizer report, a failed check,
// a time-out), the file left behind holds it. With -timeout=T an input that
// takes more than T seconds of processor time fails the run; processor time,
// not the clock, so that a busy machine does not fail a good input.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

typedef std::vector<uint8_t> bytes;

static std::string crashpath = "fuzz-crash";
static unsigned long long timeoutsecs = 0;

// The time limit of one input: processor time of the whole process.
static void settimer(unsigned long long secs)
{
    itimerval t = {};
    t.it_value.tv_sec = time_t(secs);
    setitimer(ITIMER_PROF, &t, nullptr);
}

static std::string timeoutmessage;

static void ontimeout(int)
{
    if(write(2, timeoutmessage.data(), timeoutmessage.size()) < 0) {}
    _exit(1);
}

static void runone(const bytes &input)
{
    // Written the plain way, so that nothing is buffered when the process dies.
    int fd = open(crashpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if(fd >= 0)
    {
        if(!input.empty() && write(fd, input.data(), input.size()) != ssize_t(input.size())) {}
        close(fd);
    }
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    uint8_t *copy = static_cast<uint8_t *>(malloc(input.size() ? input.size() : 1));
    if(!input.empty()) memcpy(copy, input.data(), input.size());
    if(timeoutsecs) settimer(timeoutsecs);
    LLVMFuzzerTestOneInput(copy, input.size());
    if(timeoutsecs) settimer(0);
    free(copy);
}

static bool readfile(const std::string &path, bytes &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if(!f) return false;
    uint8_t buf[65536];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

static bool isfolder(const std::string &path)
{
    struct stat st;
    return !stat(path.c_str(), &st) && S_ISDIR(st.st_mode);
}

static void listfolder(const std::string &folder, std::vector<std::string> &files)
{
    DIR *d = opendir(folder.c_str());
    if(!d) return;
    std::vector<std::string> names;
    while(dirent *e = readdir(d))
    {
        if(e->d_name[0] == '.') continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end()); // the same order on every machine
    for(const std::string &n : names)
    {
        std::string path = folder + "/" + n;
        if(!isfolder(path)) files.push_back(path);
    }
}

// splitmix64: small, seedable, the same everywhere.
struct fuzzrandom
{
    uint64_t state;
    explicit fuzzrandom(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
};

// Values that often sit on a boundary of a size or count check.
static const uint32_t interesting[] = { 0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                        0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 46, 30, 22 };

static void mutate(bytes &data, const std::vector<bytes> &seeds, fuzzrandom &rnd, size_t maxlen)
{
    int steps = 1 + int(rnd.below(4));
    for(int step = 0; step < steps; step++)
    {
        switch(rnd.below(9))
        {
            case 0: // flip a bit
                if(!data.empty()) data[rnd.below(data.size())] ^= uint8_t(1 << rnd.below(8));
                break;
            case 1: // set a byte
                if(!data.empty()) data[rnd.below(data.size())] = uint8_t(rnd.next());
                break;
            case 2: // cut the end off
                if(!data.empty()) data.resize(rnd.below(data.size()));
                break;
            case 3: // insert a few bytes
            {
                size_t at = rnd.below(data.size() + 1), n = 1 + rnd.below(8);
                bytes extra(n);
                for(uint8_t &b : extra) b = uint8_t(rnd.next());
                data.insert(data.begin() + at, extra.begin(), extra.end());
                break;
            }
            case 4: // remove a range
                if(!data.empty())
                {
                    size_t at = rnd.below(data.size()), n = 1 + rnd.below(std::min<size_t>(data.size() - at, 16));
                    data.erase(data.begin() + at, data.begin() + at + n);
                }
                break;
            case 5: // repeat a range
                if(!data.empty())
                {
                    size_t at = rnd.below(data.size()), n = 1 + rnd.below(std::min<size_t>(data.size() - at, 64));
                    bytes piece(data.begin() + at, data.begin() + at + n);
                    size_t times = 1 + rnd.below(8);
                    for(size_t i = 0; i < times; i++) data.insert(data.begin() + at, piece.begin(), piece.end());
                }
                break;
            case 6: // write a boundary value, little-endian, 1, 2 or 4 bytes wide
                if(!data.empty())
                {
                    uint32_t v = interesting[rnd.below(sizeof(interesting) / sizeof(interesting[0]))];
                    size_t width = size_t(1) << rnd.below(3), at = rnd.below(data.size());
                    for(size_t i = 0; i < width && at + i < data.size(); i++) data[at + i] = uint8_t(v >> (8 * i));
                }
                break;
            case 7: // splice: the start of this input, the end of another
            {
                const bytes &other = seeds[rnd.below(seeds.size())];
                size_t keep = rnd.below(data.size() + 1), from = rnd.below(other.size() + 1);
                data.resize(keep);
                data.insert(data.end(), other.begin() + from, other.end());
                break;
            }
            case 8: // copy a range over another place
                if(data.size() > 1)
                {
                    size_t from = rnd.below(data.size()), to = rnd.below(data.size());
                    size_t n = 1 + rnd.below(std::min(data.size() - std::max(from, to), size_t(32)));
                    memmove(&data[to], &data[from], n);
                }
                break;
        }
    }
    if(data.size() > maxlen) data.resize(maxlen);
}

static bool numberoption(const char *arg, const char *name, unsigned long long &value)
{
    size_t len = strlen(name);
    if(strncmp(arg, name, len)) return false;
    value = strtoull(arg + len, nullptr, 0);
    return true;
}

int main(int argc, char **argv)
{
    unsigned long long runs = 2000, seed = 1, maxlen = 65536;
    std::vector<std::string> files;
    bool onlyfiles = true;
    for(int i = 1; i < argc; i++)
    {
        const char *arg = argv[i];
        if(numberoption(arg, "-runs=", runs) || numberoption(arg, "-seed=", seed) || numberoption(arg, "-max_len=", maxlen) ||
           numberoption(arg, "-timeout=", timeoutsecs))
            continue;
        if(arg[0] == '-')
        {
            fprintf(stderr, "fuzzdriver: unknown option %s\n", arg);
            return 2;
        }
        if(isfolder(arg))
        {
            onlyfiles = false;
            listfolder(arg, files);
        }
        else files.push_back(arg);
    }
    const char *slash = strrchr(argv[0], '/');
    crashpath = std::string("fuzz-crash-") + (slash ? slash + 1 : argv[0]);
    if(timeoutsecs)
    {
        timeoutmessage = "fuzzdriver: an input ran longer than " + std::to_string(timeoutsecs) +
                         " seconds; it is kept in " + crashpath + "\n";
        signal(SIGPROF, ontimeout);
    }

    std::vector<bytes> seeds;
    for(const std::string &path : files)
    {
        bytes data;
        if(!readfile(path, data))
        {
            fprintf(stderr, "fuzzdriver: cannot read %s: %s\n", path.c_str(), strerror(errno));
            return 2;
        }
        seeds.push_back(data);
    }
    for(const bytes &s : seeds) runone(s);
    if(onlyfiles) runs = 0; // replaying given files only
    if(seeds.empty()) seeds.push_back(bytes());

    fuzzrandom rnd(seed);
    for(unsigned long long run = 0; run < runs; run++)
    {
        bytes data = seeds[rnd.below(seeds.size())];
        mutate(data, seeds, rnd, size_t(maxlen));
        runone(data);
    }
    unlink(crashpath.c_str());
    printf("fuzzdriver: %zu seed inputs and %llu mutations ran cleanly\n", files.size(), runs);
    return 0;
}
