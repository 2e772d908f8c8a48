// Server browsers against a dedicated server of the built program on
// loopback whose description is 100 characters: 200 browsers on addresses
// of their own ping its info port every 5 s as the game's does, spread over
// the 5 s, with no other queries and under floods of basic queries (2,000 a
// second from 3,000 addresses, and from one). For each it prints the
// server's processor time as a share of one core, the pings answered, how
// many browsers missed the three pings in a row after which the browser
// forgets a server, and what all the callers got back against what they
// sent, UDP and IP headers counted both ways.
//
//   bench_queries [seconds of each run, default 30]
#include "netharness.h"

#include "benchclocks.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

enum { UDPIPHEADERS = 28, BROWSERS = 200, PINGEVERYMS = 5000, LOSTAFTER = 3 };

struct floodkind
{
    const char *name;
    int rate;   // basic queries a second; 0: none
    int count;  // the addresses they come from, in turn
};

// One browser: its socket and the pings it sent (its clock at each), each
// marked once answered.
struct browserrecord
{
    std::unique_ptr<loopbacksocket> socket;
    std::vector<int> stamps;
    std::vector<bool> answered;
};

struct runresult
{
    double cpushare = 0;
    int pings = 0, answered = 0, lost = 0;
    long long sentbytes = 0, backbytes = 0;
};

static void senddatagram(int s, int port, const bytes &d, std::atomic<long long> &bytecount)
{
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if(::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) > 0)
        bytecount += long(d.size()) + UDPIPHEADERS;
}

static bool run(const floodkind &k, int seconds, runresult &r)
{
    testserver server;
    server.initcfg = "serverdesc \"Quillmarrow night games, capture the flag and team play, mappers welcome, "
                     "be kind to new players and\"\n";
    if(!server.start({})) return false;
    int infoport = server.port + 1;
    std::vector<browserrecord> browsers(BROWSERS);
    for(int i = 0; i < BROWSERS; i++) browsers[i].socket.reset(new loopbacksocket(256 + i));
    std::vector<std::unique_ptr<loopbacksocket>> flooders;
    for(int i = 0; i < k.count; i++) flooders.emplace_back(new loopbacksocket(16384 + i));
    std::atomic<long long> sentbytes{ 0 }, backbytes{ 0 };
    std::atomic<bool> reading{ true };
    std::mutex marks;
    // Every reply read; a browser's marks the ping it echoes.
    std::thread reader([&] {
        std::vector<pollfd> fds;
        for(auto &b : browsers) fds.push_back({ b.socket->s, POLLIN, 0 });
        for(auto &s : flooders) fds.push_back({ s->s, POLLIN, 0 });
        uchar buf[6000];
        while(reading)
        {
            if(poll(fds.data(), fds.size(), 50) <= 0) continue;
            for(size_t i = 0; i < fds.size(); i++)
                for(ssize_t n; (fds[i].revents & POLLIN) && (n = recv(fds[i].fd, buf, sizeof(buf), MSG_DONTWAIT)) >= 0;)
                {
                    backbytes += n + UDPIPHEADERS;
                    if(i >= browsers.size()) continue;
                    databuffer p(buf, int(n));
                    int stamp = unpackint(p);
                    if(p.remaining() <= 0) continue;
                    std::lock_guard<std::mutex> hold(marks);
                    browserrecord &b = browsers[i];
                    for(size_t j = 0; j < b.stamps.size(); j++) if(b.stamps[j] == stamp) b.answered[j] = true;
                }
        }
    });
    const bytes basic = packer().i(1).get();
    double cpu = cpuseconds(server.pid);
    long long start = nowms(), queries = 0;
    for(long long since; (since = nowms() - start) < seconds * 1000LL;)
    {
        for(long long due = k.rate ? since * k.rate / 1000 : 0; queries < due; queries++)
            senddatagram(flooders[size_t(queries) % flooders.size()]->s, infoport, basic, sentbytes);
        for(int i = 0; i < BROWSERS; i++)
        {
            browserrecord &b = browsers[i];
            long long next = 1LL * i * PINGEVERYMS / BROWSERS + 1LL * int(b.stamps.size()) * PINGEVERYMS;
            if(since < next) continue;
            int stamp = 1000000 + int(since);
            {
                std::lock_guard<std::mutex> hold(marks);
                b.stamps.push_back(stamp);
                b.answered.push_back(false);
            }
            senddatagram(b.socket->s, infoport, packer().i(stamp).get(), sentbytes);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.cpushare = (cpuseconds(server.pid) - cpu) / ((nowms() - start) / 1000.0);
    // The last replies come in.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    reading = false;
    reader.join();
    for(browserrecord &b : browsers)
    {
        int inarow = 0, most = 0;
        for(bool a : b.answered)
        {
            r.pings++;
            r.answered += a;
            inarow = a ? 0 : inarow + 1;
            most = std::max(most, inarow);
        }
        r.lost += most >= LOSTAFTER;
    }
    r.sentbytes = sentbytes;
    r.backbytes = backbytes;
    return true;
}

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 30;
    rlimit files;
    if(!getrlimit(RLIMIT_NOFILE, &files) && files.rlim_cur < 4096)
    {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const floodkind kinds[] = {
        { "no other queries", 0, 0 },
        { "2000 basic/s from 3000 addresses", 2000, 3000 },
        { "2000 basic/s from one address", 2000, 1 },
    };
    double quiet = 0;
    bool ok = true;
    for(const floodkind &k : kinds)
    {
        runresult r;
        if(!run(k, seconds, r))
        {
            printf("%-34s the server did not start\n", k.name);
            fflush(stdout);
            ok = false;
            continue;
        }
        if(!k.rate) quiet = r.cpushare;
        printf("%-34s server %5.1f%% of a core (%5.1f times without a flood); %d of %d pings answered (%.1f%%),"
               " %d of %d browsers lost the server; back %.2f times what was sent\n",
               k.name, 100 * r.cpushare, quiet > 0 ? r.cpushare / quiet : 0.0, r.answered, r.pings,
               r.pings ? 100.0 * r.answered / r.pings : 0.0, r.lost, BROWSERS,
               r.sentbytes ? double(r.backbytes) / double(r.sentbytes) : 0.0);
        // Before the next server's fork, which would print it again.
        fflush(stdout);
        if(r.answered * 20 < r.pings * 19 || r.lost) ok = false;
    }
    return ok ? 0 : 1;
}
