// How long a flood of edit messages from one raw peer stops a player's
// positions in coop edit, and how many of a mapper's edits come on and how
// late. A dedicated server of the built program runs twinforts in coop
// edit; the victim is the built program as a windowed player on it (this
// needs a display); a watcher times the victim's positions as they come
// and the edits the server relays, and the peer floods with each kind of
// edit message in turn (tests/program/floodpeer.h), as fast as its
// connection takes them, joining again each time the server drops it. Each
// kind runs on twinforts as it ships and on twinforts grown to near the
// block limit first (six layers deleted at grid 1, one every 2.3 s or
// slower, as the victim takes them).
// For each it prints the longest gap of the victim's positions from the
// flood's start until they come steadily again, against the target of 5 s
// and against the peer: the longest gap of the same watch with no flood.
// Beside it, what the peer sent, how often it was dropped or refused, how
// many of its messages the server passed on, and of its edits how many
// reached the watcher and how late (median and longest, from sending).
//
// The streams of a mapper's editor (facepush, facepushtwo, mappers: a new
// map, then the whole top face pushed and pulled at grid 8, each keeping
// the share of the pace the server tells it) each run on twinforts as it
// ships, in a session of their own, and print the longest gap from the
// stream's start and the longest from 3 s after it, against the targets:
// at most 3 s in all and 1 s after the first 3 s for one connection or two
// of one address, at most 3 s for the eight mappers; and the victim's
// memory; and how many of the stream's edits reached the watcher and how
// late. A stream is within target only when nearly all its edits came on
// (STREAMARRIVED in a thousand), none more than STREAMEDITLATEMS after it
// was sent (what a mapper's link may hold back).
//
//   bench_editflood [seconds of each flood, default 10; of each stream 30] [kind ...]
// With no kind: the three streams.
#include "floodpeer.h"
#include "engine/net/net.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

enum
{
    TARGETMS = 5000, LISTENSECONDS = 90, STEADYMS = 3000,
    GROWLAYERS = 6, GROWSPACING = 2300, GROWWAIT = 10000, GROWNKB = 100 << 10,
    STREAMALLMS = 3000, STREAMLATEMS = 1000, STREAMARRIVED = 990, STREAMEDITLATEMS = 3000
};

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
    server.initcfg = "maxclients 16\nmaprotation \"coop edit\" \"twinforts\"\n";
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
            "waitin = [if (&& (isconnected 1 0) (= (getmode) 1) (=s (mapname) twinforts)) [echo vic ready]"
            " [stayjoined; sleep 50 waitin]]\n"
            "connect 127.0.0.1 %s\n"
            "waitin\n",
            port.c_str(), port.c_str());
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

// Deletes GROWLAYERS whole layers at grid 1, at least GROWSPACING ms
// apart, each splitting the world down to its cells there. A layer the
// victim did not take (its memory grew by less than GROWNKB within
// GROWWAIT ms: its pace of the peer's edits was spent) goes again after as
// long once more, and the spacing doubles; a peer that the server drops all
// the same comes again from another address.
bool session::grow()
{
    int spacing = GROWSPACING, tries = 0;
    for(int layer = 0; layer < GROWLAYERS && tries < 3 * GROWLAYERS && victimalive(); tries++)
    {
        testclient c;
        int refusal = 0;
        std::string from = "127.0.0." + std::to_string(200 + address++ % 50);
        if(!floodjoin(c, server.port, from.c_str(), refusal))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(spacing));
            continue;
        }
        while(layer < GROWLAYERS && c.connected && tries < 3 * GROWLAYERS)
        {
            long long before = residentkb(victim), sent = floodnow();
            packer m;
            floodmessage(m, FLOOD_SLABS, layer);
            c.send(m.get(), CHAN_MESSAGE);
            bool taken = false;
            while(c.connected && !taken && floodnow() < sent + GROWWAIT)
            {
                c.receive(50);
                taken = residentkb(victim) - before >= GROWNKB;
            }
            while(c.connected && floodnow() < sent + spacing) c.receive(20);
            if(taken) layer++;
            else
            {
                tries++;
                printf("  the victim did not take layer %d: going slower\n", layer);
                spacing *= 2;
            }
        }
        if(!c.connected)
        {
            printf("  the growing peer was dropped with reason %d: going slower\n", c.disconnectreason);
            spacing *= 2;
        }
    }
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
           grown ? "twinforts grown" : "twinforts", residentkb(s.victim) / 1024, before / 1024, s.idlegap);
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

int main(int argc, char **argv)
{
    if(!getenv("DISPLAY"))
    {
        fprintf(stderr, "bench_editflood needs a display for its victim (run it under xvfb-run)\n");
        return 1;
    }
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
    if(kinds.empty()) for(int k = FLOOD_FACEPUSH; k < NUMFLOODS; k++) kinds.push_back(k);
    signal(SIGPIPE, SIG_IGN);
    std::vector<int> streams, floods;
    for(int k : kinds) (facepushes(k) ? streams : floods).push_back(k);
    if(!streams.empty())
    {
        int streamseconds = seconds > 0 ? seconds : 30;
        printf("%d s of each stream; the victim's positions stopped at most: in all (target %d ms), and from 3 s on "
               "(target %d ms, the mappers %d ms)\n", streamseconds, STREAMALLMS, STREAMLATEMS, STREAMALLMS);
        printf("%12s %9s %6s %9s %9s %9s %9s %9s %11s %7s %s\n", "stream", "sent", "joins", "drops", "relayed",
               "gap ms", "late ms", "MB", "arrived", "shares", "edits late ms (median / longest), within target");
        for(int kind : streams)
        {
            session *s = nullptr;
            if(!restartworld(s, false))
            {
                fprintf(stderr, "the session did not start\n");
                delete s;
                return 1;
            }
            floodresult r;
            floodround(*s->watcher, s->victims, s->server.port, kind, streamseconds, "127.0.0.20", LISTENSECONDS,
                       STEADYMS, r);
            int cn = s->victims[0];
            long long gap = r.gap[cn], late = r.lategap[cn];
            bool lost = r.again[cn] < 0 || !s->victimalive();
            bool arrived = r.sent > 0 && r.arrived * 1000 >= (long long)r.sent * STREAMARRIVED;
            bool prompt = r.latemax <= STREAMEDITLATEMS;
            bool within = !lost && arrived && prompt && gap <= STREAMALLMS &&
                          (kind == FLOOD_MAPPERS ? true : late <= STREAMLATEMS);
            char came[32], verdict[96];
            snprintf(came, sizeof(came), "%lld", r.arrived);
            if(lost) snprintf(verdict, sizeof(verdict), "no: not steady again");
            else if(!arrived) snprintf(verdict, sizeof(verdict), "no: only %lld of %d edits came on", r.arrived, r.sent);
            else if(!prompt) snprintf(verdict, sizeof(verdict), "no: edits up to %lld ms late", r.latemax);
            else snprintf(verdict, sizeof(verdict), "%s", within ? "yes" : "no");
            printf("%12s %9d %6d %9d %9lld %9lld %9lld %9lld %11s %7lld %6lld / %-6lld %s\n", floodnames[kind], r.sent,
                   r.connections, int(r.drops.size()), r.relayed, gap, late, residentkb(s->victim) / 1024, came, r.told,
                   r.latemedian, r.latemax, verdict);
            fflush(stdout);
            delete s;
        }
    }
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
