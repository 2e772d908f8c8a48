// How long the edits of others stop a player's positions in coop edit:
// the streams of mappers' editors that keep to the pace, and floods of edit
// messages from raw peers. A dedicated server of the built program runs
// twinforts in coop edit; the victim is the built program as a windowed
// player on it (this needs a display); a watcher times the victim's
// positions as they come and the edits the server relays
// (tests/program/floodpeer.h says what each kind sends).
//
// The streams each count their edits as a real client does, in a world
// that follows the server's, and keep the share the server tells them.
// The slabs, on twinforts as it ships, and the face pushes (facepush,
// facepushtwo, mappers: a new map, then its top face pushed and pulled at
// grid 8) each run in a session of their own. The coarse edits (coarse,
// coarseeight) run on a world made dense within the pace (dense: a new map
// with a cube of 128 cut to unit cubes), the slab edits and the
// whole-world edits (slabedits, slabeditseight, whole) on a world grown to
// the block limit within the pace (grow: a new map with six layers deleted
// at grid 1), each after the stream that made its world in one session:
// those rows print how long making it took and the blocks it came to,
// against the block limit. For each stream: the victim's longest stop
// (a gap of its positions past 250 ms) against the target of 2 s, the most
// it stopped within any 10 s against the target of 5 s, and within any
// minute; for the whole-world edits, each of which may stop the victim as
// long as it stops its sender, how long it stopped in all against a tenth
// of the stream's time; and whether any connection was dropped; the victim's
// memory; how many of the stream's edits reached the watcher and how late
// (median and longest, from sending), all of them within STREAMEDITLATEMS.
// What the streams counted: their largest edit and the count in all.
//
// Then, when named, the raw floods, each kind as fast as its connection
// takes it, joining again each time the server drops it, on twinforts as
// it ships and on twinforts grown within the pace (the grow stream): the
// longest gap of the victim's positions from the flood's start until they
// come steadily again, against the target of 5 s and against the longest
// gap of the same watch with no flood, what the peer sent, how often it
// was dropped or refused, and how much of it the server passed on.
//
// QM_BENCHMAP names another shipped map to play in place of twinforts
// (courtyard): the slabs, the coarse edits and the whole-world edits then
// work in that map as it ships, with no world made first.
//
//   bench_editflood [seconds of each stream or flood: default 30 (the
//                    whole-world edits at least 120) and 10] [kind ...]
// With no kind: every stream.
#include "floodpeer.h"
#include "engine/net/net.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

enum
{
    TARGETMS = 5000, LISTENSECONDS = 90, STEADYMS = 3000,
    STOPMS = 2000, WINDOWMS = 10000, WINDOWSTOPMS = 5000, MINUTEMS = 60000,
    WHOLESECONDS = 120, STREAMARRIVED = 990, STREAMEDITLATEMS = 3000
};

// The map the server plays (QM_BENCHMAP).
static const char *benchmap = "twinforts";

static long long residentkb(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while(std::getline(f, line))
        if(!line.compare(0, 6, "VmRSS:")) return atoll(line.c_str() + 6);
    return -1;
}

// The server, the victim and the watcher of one world.
struct session
{
    testserver server;
    int victim = -1;
    std::string home;
    floodwatcher *watcher = nullptr;
    std::vector<int> victims;
    int address = 0; // the last byte of the next flooder's address
    long long idlegap = 0; // the longest gap of the victim's positions with no flood

    bool start();
    bool grow();
    bool victimalive();
    void stop();
    ~session() { stop(); }
};

bool session::start()
{
    server.initcfg = std::string("maxclients 16\nmaprotation \"coop edit\" \"") + benchmap + "\"\n";
    // The children would print whatever stdio still buffers a second time.
    fflush(stdout);
    if(!server.start({})) return false;
    char tmpl[] = "/tmp/qmbenchfloodXXXXXX";
    if(!mkdtemp(tmpl)) return false;
    home = tmpl;
    std::string port = std::to_string(server.port);
    FILE *f = fopen((home + "/vic.cfg").c_str(), "w");
    if(!f) return false;
    fprintf(f,
            "name vic\n"
            "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %s]]\n"
            "waitin = [if (&& (isconnected 1 0) (= (getmode) 1) (=s (mapname) %s)) [echo vic ready]"
            " [stayjoined; sleep 50 waitin]]\n"
            "connect 127.0.0.1 %s\n"
            "waitin\n",
            port.c_str(), benchmap, port.c_str());
    fclose(f);
    std::string log = home + "/vic.log";
    victim = fork();
    if(victim == 0)
    {
        if(!freopen(log.c_str(), "w", stdout)) _exit(127);
        dup2(fileno(stdout), fileno(stderr));
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        std::vector<std::string> args = { QM_BINARY_DIR "/quillmarrow", "-q" + home, "-t0", "-w320", "-h240", "-xexec vic.cfg" };
        std::vector<char *> argv;
        for(std::string &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for(long long until = floodnow() + 60000; floodnow() < until && victimalive();)
    {
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        if(ss.str().find("vic ready") != std::string::npos)
        {
            watcher = new floodwatcher;
            if(!watcher->start(server.port)) return false;
            victims = watcher->waitvictims(1, 30000);
            return !victims.empty();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string said = ss.str();
    fprintf(stderr, "the victim did not join; it said:\n%s\n", said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
    return false;
}

// Grows the world within the pace (the grow stream, from an address of
// its own) and prints how long it took.
bool session::grow()
{
    floodresult r;
    std::string from = "127.0.0." + std::to_string(200 + address++ % 50);
    floodround(*watcher, victims, server.port, FLOOD_GROW, 0, from.c_str(), LISTENSECONDS, STEADYMS, r);
    printf("  grown within the pace in %.1f s to %lld blocks, %.0f%% of the block limit\n", r.flooded / 1000.0, r.blocks,
           100.0 * double(r.blocks) / double(MAPMAXBLOCKS));
    return victimalive();
}

bool session::victimalive()
{
    return victim > 0 && waitpid(victim, nullptr, WNOHANG) == 0;
}

void session::stop()
{
    delete watcher;
    watcher = nullptr;
    if(victim > 0)
    {
        kill(victim, SIGKILL);
        waitpid(victim, nullptr, 0);
        victim = -1;
    }
    server.stop();
    if(!home.empty())
    {
        std::string cmd = "rm -rf '" + home + "'";
        if(system(cmd.c_str())) {}
        home.clear();
    }
}

static bool startworld(session &s, bool grown)
{
    if(!s.start()) return false;
    long long before = residentkb(s.victim);
    if(grown && !s.grow()) return false;
    // Once the victim has done with it all, an idle watch of the same length.
    floodresult r;
    floodround(*s.watcher, s.victims, s.server.port, FLOOD_TEXTURE, 0, "127.0.0.1", LISTENSECONDS, STEADYMS, r);
    s.idlegap = std::max(1LL, r.gap[s.victims[0]]);
    printf("%s: the victim at %lld MB (%lld MB before), its positions at most %lld ms apart with no flood\n",
           grown ? "grown" : benchmap, residentkb(s.victim) / 1024, before / 1024, s.idlegap);
    return true;
}

// A fresh session for s (the old one stopped), tried twice: a victim
// killed with a large world may hold the machine a while.
static bool restartworld(session *&s, bool grown)
{
    for(int attempt = 0; attempt < 2; attempt++)
    {
        delete s;
        s = new session;
        if(startworld(*s, grown)) return true;
    }
    return false;
}

// The most the stops stopped the victim within any window ms long.
static long long stoppedwithin(const std::vector<floodstop> &stops, long long window)
{
    long long most = 0;
    for(const floodstop &from : stops)
    {
        long long sum = 0, end = from.start + window;
        for(const floodstop &t : stops)
            sum += std::max(0LL, std::min(end, t.start + t.length) - std::max(from.start, t.start));
        most = std::max(most, sum);
    }
    return most;
}

// The world a stream works in: the stream that makes it, or -1 (its own).
static int worldof(int kind)
{
    if(strcmp(benchmap, "twinforts")) return -1;
    switch(kind)
    {
        case FLOOD_DENSE: case FLOOD_COARSE: case FLOOD_COARSEEIGHT: return FLOOD_DENSE;
        case FLOOD_GROW: case FLOOD_SLABEDITS: case FLOOD_SLABEDITSEIGHT: case FLOOD_WHOLE: return FLOOD_GROW;
        default: return -1;
    }
}

// Runs the streams in turn, each in a session of its own but for those
// that share a made world.
static bool runstreams(const std::vector<int> &streams, int seconds)
{
    printf("the victim's stops (gaps of its positions past %d ms): the longest (target %d ms), the most within %d s"
           " (target %d ms) and within a minute; whole-world edits: in all at most a tenth of the stream's time\n",
           int(FLOODSTOPMS), int(STOPMS), WINDOWMS / 1000, int(WINDOWSTOPMS));
    printf("%15s %8s %5s %5s %8s %8s %8s %8s %6s %8s %13s %11s %11s %s\n", "stream", "sent", "joins", "drops", "ms",
           "stop ms", "in 10 s", "in 60 s", "MB", "arrived", "late med/max", "largest", "counted", "within target");
    session *s = nullptr;
    int world = -2;
    floodkeepworld = false;
    for(int kind : streams)
    {
        int want = worldof(kind);
        if(!s || want < 0 || want != world)
        {
            floodkeepworld = want >= 0;
            bool shipped = kind == FLOOD_SLABS || (strcmp(benchmap, "twinforts") && kind >= FLOOD_COARSE);
            floodmap = shipped ? std::string(QM_SOURCE_DIR "/packages/base/") + benchmap + ".ogz" : "";
            if(!restartworld(s, false))
            {
                fprintf(stderr, "the session did not start\n");
                delete s;
                return false;
            }
            world = want;
            // The world is made first, within the pace, and kept.
            if(want >= 0 && kind != want)
            {
                floodresult r;
                floodround(*s->watcher, s->victims, s->server.port, want, 0, "127.0.0.19", LISTENSECONDS, STEADYMS, r);
                printf("%15s made in %.1f s: %lld blocks, %.0f%% of the block limit\n", floodnames[want],
                       r.flooded / 1000.0, r.blocks, 100.0 * double(r.blocks) / double(MAPMAXBLOCKS));
            }
        }
        int streamseconds = kind == FLOOD_WHOLE ? std::max(seconds, int(WHOLESECONDS)) : seconds;
        floodresult r;
        // Each from addresses of its own: the server keeps what an address spent.
        std::string from = "127.0.0." + std::to_string(20 + 8 * (s->address++ % 20));
        floodround(*s->watcher, s->victims, s->server.port, kind, streamseconds, from.c_str(), LISTENSECONDS, STEADYMS,
                   r);
        int cn = s->victims[0];
        const std::vector<floodstop> &stops = r.stops[cn];
        long long longest = 0;
        for(const floodstop &t : stops) longest = std::max(longest, t.length);
        long long inwindow = stoppedwithin(stops, WINDOWMS), inminute = stoppedwithin(stops, MINUTEMS);
        bool whole = kind == FLOOD_WHOLE, lost = r.again[cn] < 0 || !s->victimalive();
        bool arrived = r.sent > 0 && r.arrived * 1000 >= (long long)r.sent * STREAMARRIVED;
        bool prompt = r.latemax <= STREAMEDITLATEMS;
        // A stream of whole-world edits may stop the victim a tenth of its
        // time (each of them as long as it stops its sender).
        long long stopped = 0;
        for(const floodstop &t : stops) stopped += t.length;
        bool within = !lost && arrived && prompt && r.drops.empty() &&
                      (whole ? stopped * 10 <= r.flooded : longest <= STOPMS && inwindow <= WINDOWSTOPMS);
        char verdict[96];
        if(lost) snprintf(verdict, sizeof(verdict), "no: not steady again");
        else if(!r.drops.empty()) snprintf(verdict, sizeof(verdict), "no: dropped %d times", int(r.drops.size()));
        else if(!arrived) snprintf(verdict, sizeof(verdict), "no: only %lld of %d edits came on", r.arrived, r.sent);
        else if(!prompt) snprintf(verdict, sizeof(verdict), "no: edits up to %lld ms late", r.latemax);
        else snprintf(verdict, sizeof(verdict), "%s", within ? "yes" : "no");
        printf("%15s %8d %5d %5d %8lld %8lld %8lld %8lld %6lld %8lld %6lld/%-6lld %11lld %11lld %s\n", floodnames[kind],
               r.sent, r.connections, int(r.drops.size()), r.flooded, longest, inwindow, inminute,
               residentkb(s->victim) / 1024, r.arrived, r.latemedian, r.latemax, r.largest, r.counted, verdict);
        if(kind == FLOOD_DENSE || kind == FLOOD_GROW)
            printf("%15s %lld blocks, %.0f%% of the block limit\n", "", r.blocks,
                   100.0 * double(r.blocks) / double(MAPMAXBLOCKS));
        fflush(stdout);
    }
    delete s;
    floodkeepworld = false;
    return true;
}

int main(int argc, char **argv)
{
    if(!getenv("DISPLAY"))
    {
        fprintf(stderr, "bench_editflood needs a display for its victim (run it under xvfb-run)\n");
        return 1;
    }
    if(const char *m = getenv("QM_BENCHMAP")) benchmap = m;
    int seconds = argc > 1 ? atoi(argv[1]) : 0;
    std::vector<int> kinds;
    for(int i = 2; i < argc; i++)
    {
        int k = floodkind(argv[i]);
        if(k < 0)
        {
            fprintf(stderr, "no flood %s\n", argv[i]);
            return 2;
        }
        kinds.push_back(k);
    }
    if(kinds.empty())
        kinds = { FLOOD_SLABS, FLOOD_FACEPUSH, FLOOD_FACEPUSHTWO, FLOOD_MAPPERS, FLOOD_DENSE, FLOOD_COARSE,
                  FLOOD_COARSEEIGHT, FLOOD_GROW, FLOOD_SLABEDITS, FLOOD_SLABEDITSEIGHT, FLOOD_WHOLE };
    signal(SIGPIPE, SIG_IGN);
    std::vector<int> streams, floods;
    for(int k : kinds) (pacedstream(k) ? streams : floods).push_back(k);
    if(!streams.empty() && !runstreams(streams, seconds > 0 ? seconds : 30)) return 1;
    if(floods.empty()) return 0;
    if(seconds < 1) seconds = 10;
    kinds = floods;
    char lostnote[64];
    snprintf(lostnote, sizeof(lostnote), "no: not steady again within %d s", LISTENSECONDS);
    printf("%d s of each flood; the longest gap of the victim's positions, target at most %d ms\n", seconds, TARGETMS);
    for(int grown = 0; grown < 2; grown++)
    {
        session *s = nullptr;
        if(!restartworld(s, grown != 0))
        {
            fprintf(stderr, "the session did not start\n");
            delete s;
            return 1;
        }
        printf("%10s %9s %6s %16s %8s %9s %9s %8s %9s %17s %s\n", "kind", "sent", "joins", "drops", "refused",
               "relayed", "gap ms", "/ idle", "arrived", "late ms med/max", "within target");
        for(int kind : kinds)
        {
            floodresult r;
            std::string from = "127.0.0." + std::to_string(20 + s->address++ % 150);
            floodround(*s->watcher, s->victims, s->server.port, kind, seconds, from.c_str(), LISTENSECONDS, STEADYMS, r);
            long long gap = r.gap[s->victims[0]];
            bool lost = r.again[s->victims[0]] < 0 || !s->victimalive();
            int drops = int(r.drops.size()), refused = int(r.refusals.size()), droppedpace = 0;
            for(int d : r.drops) droppedpace += d == DISC_EDITPACE;
            char dropped[32];
            snprintf(dropped, sizeof(dropped), "%d (%d for %d)", drops, droppedpace, int(DISC_EDITPACE));
            printf("%10s %9d %6d %16s %8d %9lld %9lld %8.1f %9lld %8lld / %-6lld %s\n", floodnames[kind], r.sent,
                   r.connections, dropped, refused, r.relayed, gap, double(gap) / double(s->idlegap), r.arrived,
                   r.latemedian, r.latemax, lost ? lostnote : gap <= TARGETMS ? "yes" : "no");
            fflush(stdout);
            if(lost)
            {
                // The next kind starts from a world and a victim as before.
                if(!restartworld(s, grown != 0))
                {
                    fprintf(stderr, "the session did not start again\n");
                    delete s;
                    return 1;
                }
            }
        }
        delete s;
    }
    return 0;
}
