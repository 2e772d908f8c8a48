/*
 * Runs the real server as a child process and talks to it over loopback UDP with ENet clients, raw
 * datagrams and a relay that delays traffic. A server start picks a port pair, forks, and polls
 * with infoquery until the info port answers; its output goes to a log that waitforlog searches.
 * ENet has no thread here, so a client sends, receives or notices a disconnect only while one of
 * its calls services the host. Other helpers drive the game client inside the test process,
 * feeding it messages and reading back its console lines and outgoing packet.
 */
#include "netharness.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The steady clock keeps deadlines right when the system time is set during a test.
static long long nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ENet is started once for the whole test program.
static void netinit()
{
    static bool done = false;
    if(done) return;
    done = true;
    enet_initialize();
    atexit(enet_deinitialize);
}

// Whether a UDP port on 127.0.0.1 can be bound now.
static bool portfree(int port)
{
    // The socket is closed before returning, so a free port is only a good guess: another process
    // can bind it before the server does.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    close(s);
    return ok;
}

// Never blocks: with a timeout of 0 each host is drained of what has already come, so callers
// repeat it while they wait. Peers without a host are skipped.
void servicepeers(const std::vector<loopbackpeer *> &peers)
{
    for(loopbackpeer *c : peers)
    {
        ENetEvent ev;
        while(c->host && enet_host_service(c->host, &ev, 0) > 0)
        {
            if(ev.type == ENET_EVENT_TYPE_DISCONNECT)
            {
                c->gone = true;
                c->reason = int(ev.data);
            }
            else if(ev.type == ENET_EVENT_TYPE_RECEIVE)
            {
                // Copied first, since destroying the packet frees its data.
                c->inbox.push_back(bytes(ev.packet->data, ev.packet->data + ev.packet->dataLength));
                enet_packet_destroy(ev.packet);
            }
        }
    }
}

// Sends one datagram and gathers the answers. waitms is the longest wait for each reply, not for
// the whole call: with waitms 100 and three replies allowed, it can take up to 300 ms. An answer
// without content still counts as a reply.
std::vector<bytes> infoquery(int port, const bytes &query, int waitms, int maxreplies)
{
    std::vector<bytes> replies;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, query.data(), query.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    while(int(replies.size()) < maxreplies)
    {
        pollfd p = { s, POLLIN, 0 };
        if(poll(&p, 1, waitms) <= 0) break;
        uchar buf[6000];
        ssize_t n = recv(s, buf, sizeof(buf), 0);
        if(n < 0) break;
        replies.push_back(bytes(buf, buf + n));
    }
    close(s);
    return replies;
}

// True once the server answers on its info port. On failure the folder stays until the destructor,
// so the log can still be read.
bool testserver::start(const std::vector<std::string> &options)
{
    netinit();
    char tmpl[] = "/tmp/qmnettestXXXXXX";
    if(!mkdtemp(tmpl)) return false;
    home = tmpl;
    logpath = home + "/server.log";
    // Always written, so that the configuration that ships is not read.
    FILE *f = fopen((home + "/server-init.cfg").c_str(), "w");
    if(!f) return false;
    fputs(initcfg.c_str(), f);
    fclose(f);
    // Process id and time together give test programs running side by side different ports to
    // begin with.
    std::mt19937 rng(unsigned(getpid()) * 7919u + unsigned(nowms()));
    for(int attempt = 0; attempt < 20; attempt++)
    {
        // Even ports from 20000 to 59998, so that port + 1, the info port, is odd and never
        // another server's game port. A draw of 7 gives 20014 and 20015.
        port = 20000 + int(rng() % 20000) * 2;
        if(!portfree(port) || !portfree(port + 1)) continue;
        std::vector<std::string> args = { QM_BINARY_DIR "/quillmarrow", "-d", "-q" + home, "-j" + std::to_string(port),
                                          "-i127.0.0.1" };
        args.insert(args.end(), options.begin(), options.end());
        pid = fork();
        // The child leaves by execv or _exit, never by return or exit, which would run the exit
        // handlers inherited from the test program. Code 127 ends it early, and the parent then
        // tries another port.
        if(pid == 0)
        {
            FILE *out = freopen(logpath.c_str(), "w", stdout);
            if(!out) _exit(127);
            // Both streams share one log, so waitforlog finds text from either.
            dup2(fileno(stdout), fileno(stderr));
            unsetenv("DISPLAY");
            std::vector<char *> argv;
            // The pointers reach into args, which must stay unchanged until execv.
            for(std::string &a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Up when the info port answers; gone when the port was taken after all.
        long long until = nowms() + 30000;
        while(nowms() < until)
        {
            int status;
            // The child is already reaped, so pid is cleared to keep stop() from signalling a
            // process that is no longer ours; the next attempt draws a new port.
            if(waitpid(pid, &status, WNOHANG) == pid) { pid = -1; break; }
            if(!infoquery(port + 1, packer().i(1).get(), 100).empty()) return true;
        }
        // Still running after 30 seconds but silent: another port would not help, so the start
        // fails.
        if(pid > 0) { stop(); return false; }
    }
    return false;
}

// Asks the server to end and blocks until it has. Gives its exit code, or -1 when nothing was
// running or a signal killed it, so a second call gives -1.
int testserver::stop()
{
    if(pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string testserver::log() const
{
    std::ifstream f(logpath);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Searches the whole log each time, so text written before the call counts too, and a repeated
// line can't be told from its first appearance.
bool testserver::waitforlog(const std::string &text, int timeoutms) const
{
    long long until = nowms() + timeoutms;
    while(log().find(text) == std::string::npos)
    {
        if(nowms() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

testserver::~testserver()
{
    // Stopped first, so that the server no longer writes into the folder being removed.
    stop();
    if(!home.empty())
    {
        std::string cmd = "rm -rf '" + home + "'";
        if(system(cmd.c_str())) {}
    }
}

testclient::~testclient()
{
    // The server isn't told: destroying the host sends no disconnect, so it keeps the client until
    // its own time-out.
    if(host) enet_host_destroy(host);
}

bool testclient::connect(int port, int timeoutms, const char *localaddress, int localport)
{
    netinit();
    ENetAddress local;
    local.host = ENET_HOST_ANY;
    if(localaddress) enet_address_set_host(&local, localaddress);
    local.port = enet_uint16(localport);
    // Bound only when an address or a port is asked for. With an address alone, port 0 lets the
    // system choose one.
    host = enet_host_create(localaddress || localport ? &local : nullptr, 1, 3, 0, 0);
    if(!host) return false;
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = enet_uint16(port);
    peer = enet_host_connect(host, &address, 3, 0);
    if(!peer) return false;
    long long until = nowms() + timeoutms;
    ENetEvent ev;
    while(nowms() < until)
    {
        if(enet_host_service(host, &ev, 10) <= 0) continue;
        if(ev.type == ENET_EVENT_TYPE_CONNECT)
        {
            // The acknowledgement of the server's verify, which ends the
            // handshake, goes now, not at the next service.
            enet_host_flush(host);
            return connected = true;
        }
        if(ev.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            disconnectreason = int(ev.data);
            return false;
        }
    }
    return false;
}

void testclient::send(const bytes &data, int channel, bool reliable)
{
    ENetPacket *p = enet_packet_create(data.data(), data.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // A peer that is not connected takes nothing: the packet is still ours.
    if(enet_peer_send(peer, enet_uint8(channel), p) < 0) enet_packet_destroy(p);
    enet_host_flush(host);
}

// Returns the next packet, or empty bytes on time-out or disconnect; connected tells the two
// apart. A disconnect ends the loop and leaves its reason in disconnectreason.
bytes testclient::receive(int timeoutms, int *channel)
{
    long long until = nowms() + timeoutms;
    ENetEvent ev;
    while(connected && nowms() < until)
    {
        if(enet_host_service(host, &ev, 10) <= 0) continue;
        if(ev.type == ENET_EVENT_TYPE_RECEIVE)
        {
            bytes b(ev.packet->data, ev.packet->data + ev.packet->dataLength);
            int ch = ev.channelID;
            enet_packet_destroy(ev.packet);
            // Skipped packets do not extend the deadline.
            if(!keepeditpace && !b.empty() && reader(b).i() == msg::editpace) continue;
            if(channel) *channel = ch;
            return b;
        }
        if(ev.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            connected = false;
            disconnectreason = int(ev.data);
        }
    }
    return bytes();
}

// Packets that arrive meanwhile are thrown away. Gives the reason, or -1 if still connected at the
// deadline.
int testclient::waitdisconnect(int timeoutms)
{
    long long until = nowms() + timeoutms;
    while(connected && nowms() < until) receive(int(until - nowms()));
    return connected ? -1 : disconnectreason;
}

// Must be the first read after connect, since it expects the server's greeting: type 1, then the
// client number. It doesn't wait for an answer to the join message, so the next receive gets what
// follows, such as the welcome.
bool testclient::join(const char *name, int *cn)
{
    bytes hello = receive();
    reader r(hello);
    if(hello.empty() || r.i() != 1) return false;
    int n = r.i();
    if(cn) *cn = n;
    send(packer().i(0).s(name).i(3).s("").s("").s("").get());
    return true;
}

// Returns the life number that follows cn in the spawn message: for cn 4, the values spawnloadout,
// 4, 2 give 2. Each receive counts as 100 ms however soon it returns, so a timeoutms of 5000 means
// at most 50 of them. All packets read on the way are used up.
int testclient::waitloadout(int cn, int timeoutms)
{
    for(int waited = 0; waited < timeoutms; waited += 100)
    {
        bytes data = receive(100);
        if(data.empty()) continue;
        // Reading every value as an int is enough to find the message:
        // strings are packed as ints too.
        reader r(data);
        std::vector<int> v;
        while(!r.atend() && !r.overread()) v.push_back(r.i());
        // Written as i + 2 because size() - 2 would wrap around for fewer than two values.
        for(size_t i = 0; i + 2 < v.size(); i++)
            if(v[i] == msg::spawnloadout && v[i + 1] == cn) return v[i + 2];
    }
    return -1;
}

// Counts the edit messages in a row of messages. The size includes the type, so a size of 3 means
// two more values to skip. Counting stops at a type without a positive size, as the next message's
// start is then unknown, and a message cut short isn't counted.
int bundleedits(databuffer b)
{
    int edits = 0;
    while(b.remaining() > 0)
    {
        int type = unpackint(b), size = messagelengthlookup(type);
        if(size < 1) break;
        for(int i = 1; i < size; i++) unpackint(b);
        if(b.overread()) break;
        if(type >= msg::faceedit && type <= msg::mapreset) edits++;
    }
    return edits;
}

std::vector<std::string> consolelines()
{
    std::vector<std::string> out;
    for(int i = numconsolelines() - 1; i >= 0; i--) out.push_back(getconsoleline(i).text);
    return out;
}

// Takes the packet the client would send now and unpacks it value by value; a string shows up as
// one int per character. Empty when there is nothing to send.
std::vector<int> flushedmessages()
{
    std::vector<int> out;
    ENetPacket *p = buildmessagepacket();
    if(!p) return out;
    databuffer b(p);
    while(b.remaining() > 0) out.push_back(unpackint(b));
    enet_packet_destroy(p);
    return out;
}

bool printed(const char *text)
{
    for(const std::string &l : consolelines()) if(l.find(text) != std::string::npos) return true;
    return false;
}

void clientread(const packer &m)
{
    bytes b = m.get();
    databuffer p(b.data(), int(b.size()));
    readpacket(CHAN_MESSAGE, p, 0);
}

// The player must exist before its fields are filled in. The last two calls discard what the
// set-up itself queued and printed, so a test sees only its own messages and lines.
void startclientsession()
{
    createlocalplayer();
    clearsessionstate(true);
    startsession(true);
    copytext(player1->name, "me", sizeof(player1->name));
    copytext(player1->team, "good", sizeof(player1->team));
    player1->cn = 0;
    player1->playermodel = playermodel;
    player1->state = CS_ALIVE;
    gamemillis = 50000;
    flushedmessages();
    clearconsole();
}

// Builds by hand the datagram that opens an ENet connection, so a test can send it from a plain
// socket and need not finish the handshake. Fields not set stay zero.
bytes connectdatagram(enet_uint32 connectid)
{
    ENetProtocolHeader header = {};
    // The maximum peer id says that no peer has been assigned yet. The sent-time flag is required
    // because the command asks for an acknowledgement, which echoes that time.
    header.peerID = ENET_HOST_TO_NET_16(ENET_PROTOCOL_MAXIMUM_PEER_ID | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
    ENetProtocolConnect c = {};
    c.header.command = ENET_PROTOCOL_COMMAND_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    c.header.channelID = 0xFF;
    c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
    // 0xFF means no earlier session, which leaves the choice to the receiver.
    c.incomingSessionID = c.outgoingSessionID = 0xFF;
    c.mtu = ENET_HOST_TO_NET_32(ENET_HOST_DEFAULT_MTU);
    c.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    c.channelCount = ENET_HOST_TO_NET_32(3);   // the game's channels
    c.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
    c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_DECELERATION);
    c.connectID = ENET_HOST_TO_NET_32(connectid);
    bytes datagram(sizeof(header) + sizeof(c));
    memcpy(datagram.data(), &header, sizeof(header));
    memcpy(datagram.data() + sizeof(header), &c, sizeof(c));
    return datagram;
}

// Binds to 127.0.0.n on a port the system picks: n = 5 gives 0x7F000005. s is -1 if that fails.
loopbacksocket::loopbacksocket(int n)
{
    s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000000u | uint32_t(n));
    if(s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) < 0)
    {
        close(s);
        s = -1;
    }
}

loopbacksocket::~loopbacksocket()
{
    if(s >= 0) close(s);
}

static unsigned long long addresskey(const sockaddr_in &a)
{
    return (unsigned long long)ntohl(a.sin_addr.s_addr) << 16 | ntohs(a.sin_port);
}

static sockaddr_in keyaddress(unsigned long long key)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(uint32_t(key >> 16));
    a.sin_port = htons(uint16_t(key & 0xFFFF));
    return a;
}

static int boundsocket(int n)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000000u | uint32_t(n));
    if(s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) < 0)
    {
        close(s);
        return -1;
    }
    return s;
}

// The port is read back because the bind left it to the system. The thread starts last, when front
// and port are set; if front can't be bound, there is no thread.
delayrelay::delayrelay(int n, int serverport, int delayms) : n(n), serverport(serverport), delayms(delayms)
{
    front = boundsocket(n);
    if(front < 0) return;
    sockaddr_in a = {};
    socklen_t len = sizeof(a);
    getsockname(front, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] { run(); });
}

// The thread is joined before the sockets it uses are closed. Its poll waits at most 5 ms, so it
// soon sees the flag. Datagrams still queued are dropped.
delayrelay::~delayrelay()
{
    running = false;
    if(thread.joinable()) thread.join();
    if(front >= 0) close(front);
    for(caller &c : callers) close(c.s);
}

enet_uint32 delayrelay::address() const { return htonl(0x7F000000u | uint32_t(n)); }

// Each caller gets its own socket towards the server, so the server sees separate clients and the
// socket a reply arrives on tells whose it is. Both directions share one queue, and all sockets
// are used from this one thread.
void delayrelay::run()
{
    uchar buf[4096];
    while(running)
    {
        long long now = nowms();
        // What is due goes, oldest first (every datagram waits as long).
        while(!holding && !queue.empty() && queue.front().due <= now)
        {
            datagram &d = queue.front();
            // A key of 0 marks a datagram for the server; otherwise it is the caller's address.
            sockaddr_in to = d.to ? keyaddress(d.to) : keyaddress((0x7F000001ull << 16) | uint16_t(serverport));
            sendto(d.s, d.data.data(), d.data.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
            queue.pop_front();
        }
        std::vector<pollfd> fds;
        // Front is entry 0 and callers[i - 1] is entry i. A caller added below is polled from the
        // next pass on.
        fds.push_back({ front, POLLIN, 0 });
        for(caller &c : callers) fds.push_back({ c.s, POLLIN, 0 });
        int wait = 5;
        // Sleeps no longer than the oldest datagram has left: 3 ms if it is due in 3. While
        // holding, the wait stays at 5, since overdue datagrams would make it 0 and the loop would
        // spin.
        if(!holding && !queue.empty()) wait = int(std::min<long long>(5, std::max<long long>(0, queue.front().due - now)));
        if(poll(fds.data(), fds.size(), wait) <= 0) continue;
        // Read again after the poll, so that the delay counts from arrival.
        now = nowms();
        for(size_t i = 0; i < fds.size(); i++)
        {
            if(!(fds[i].revents & POLLIN)) continue;
            sockaddr_in from = {};
            socklen_t len = sizeof(from);
            // Doesn't block even if the datagram poll announced is gone, which would stall the
            // relay and the join in the destructor.
            ssize_t got = recvfrom(fds[i].fd, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
            if(got < 0) continue;
            if(!i)
            {
                unsigned long long key = addresskey(from);
                caller *c = nullptr;
                for(caller &k : callers) if(k.key == key) c = &k;
                if(!c)
                {
                    int s = boundsocket(n);
                    if(s < 0) continue;
                    callers.push_back({ key, s });
                    c = &callers.back();
                }
                forwarded++;
                queue.push_back({ now + delayms, c->s, 0, bytes(buf, buf + got) });
            }
            else
            {
                caller &c = callers[i - 1];
                // Loses only the first reply to each caller. Answered is also set when a reply
                // passes, so switching this on later doesn't affect callers already served.
                if(dropfirstreply && !c.answered)
                {
                    c.answered = true;
                    dropped++;
                    continue;
                }
                c.answered = true;
                returned++;
                // Sent from front, so the caller hears from the same address and port it wrote to.
                queue.push_back({ now + delayms, front, c.key, bytes(buf, buf + got) });
            }
        }
    }
}
