// What the network tests share: a dedicated server started from the built
// program on loopback, a test client over ENet that speaks our wire
// encoding, and a datagram socket for the info port.
#pragma once

#include "foundation/wire.h"

#include <atomic>
#include <deque>
#include <enet/enet.h>
#include <string>
#include <thread>
#include <vector>

typedef std::vector<uchar> bytes;

// Packs ints and strings the way the game does.
struct packer
{
    bytevector v;
    packer &i(int n) { packint(v, n); return *this; }
    packer &s(const char *text) { packstring(v, text); return *this; }
    packer &raw(const bytes &b) { v.put(b.data(), int(b.size())); return *this; }
    bytes get() const { return bytes(v.begin(), v.end()); }
};

// Reads ints and strings from a received packet.
struct reader
{
    bytes data;
    databuffer b;
    explicit reader(const bytes &d) : data(d), b(data.data(), int(data.size())) {}
    int i() { return unpackint(b); }
    std::string s()
    {
        char text[5000];
        unpackstring(text, b, sizeof(text));
        return text;
    }
    bool atend() const { return b.remaining() <= 0; }
    bool overread() const { return b.overread(); }
};

// The program run as a dedicated server on 127.0.0.1 with a free port pair.
struct testserver
{
    int pid = -1;
    int port = 0;
    std::string home, logpath;
    // Written as "server-init.cfg" into the home folder before the start,
    // empty unless given.
    std::string initcfg;

    // Starts it with the extra options and waits until its info port answers.
    bool start(const std::vector<std::string> &options);
    // Stops it with SIGTERM; the exit status (or -1).
    int stop();
    // Everything the server logged so far.
    std::string log() const;
    // Waits until the log holds the text.
    bool waitforlog(const std::string &text, int timeoutms = 10000) const;
    ~testserver();
};

// One client connection.
struct testclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    bool connected = false;
    int disconnectreason = -1; // set when the server dropped or refused us
    // Whether receive returns the server's word on our share of the pace of
    // edits (msg::editpace, a packet of its own at a join in coop edit);
    // skipped unless a test asks for it.
    bool keepeditpace = false;

    ~testclient();
    // From the local address given (127.0.0.x), else any, and the local
    // port given, else one the system picks (host stays null when that
    // port is taken).
    bool connect(int port, int timeoutms = 5000, const char *localaddress = nullptr, int localport = 0);
    void send(const bytes &data, int channel = 1, bool reliable = true);
    // The next packet (channel in *channel), or an empty one on time-out or disconnect.
    bytes receive(int timeoutms = 5000, int *channel = nullptr);
    // Waits until the server drops us; the reason, or -1 on time-out.
    int waitdisconnect(int timeoutms = 5000);
    // The greeting, then joins with the name; false on failure. cn gets our number.
    bool join(const char *name, int *cn = nullptr);
    // The life sequence in the server's spawn loadout for player cn, read
    // from the packets that come within the time; -1 if none came.
    int waitloadout(int cn, int timeoutms = 10000);
};

// A datagram socket bound to 127.0.0.0/8 + n (n of 1 to 2^24 - 2): a source
// address of its own for raw packets; s is -1 when the bind failed.
struct loopbacksocket
{
    int s = -1;
    explicit loopbacksocket(int n);
    ~loopbacksocket();
    loopbacksocket(const loopbacksocket &) = delete;
    loopbacksocket &operator=(const loopbacksocket &) = delete;
};

// A link with a fixed delay both ways: a relay on 127.0.0.0/8 + n (its
// port in port) between callers and a server port on 127.0.0.1. Each
// caller's datagrams go on from a socket of the relay's own for it, on the
// same address, delayms after they came, and so do the replies back. With
// dropfirstreply the first datagram back to each caller is lost (its
// verify); while holding, nothing goes either way, and what came meanwhile
// goes once the hold ends. A thread of its own runs it.
struct delayrelay
{
    int port = 0;
    std::atomic<bool> dropfirstreply{ false }, holding{ false };
    std::atomic<int> forwarded{ 0 }, returned{ 0 }, dropped{ 0 };

    delayrelay(int n, int serverport, int delayms);
    ~delayrelay();
    delayrelay(const delayrelay &) = delete;
    delayrelay &operator=(const delayrelay &) = delete;
    // The relay's address in network order, from which the server sees it.
    enet_uint32 address() const;

    struct caller
    {
        unsigned long long key;
        int s;               // its socket towards the server
        bool answered = false;
    };
    struct datagram
    {
        long long due;
        int s;
        unsigned long long to;   // address and port of the caller; 0: the server
        bytes data;
    };
    int n, serverport, delayms, front = -1;
    std::atomic<bool> running{ true };
    std::vector<caller> callers;
    std::deque<datagram> queue;
    std::thread thread;
    void run();
};

// ENet's connect command in a datagram of its own, with the connect id, as
// a caller that never answers sends it (or one that forges its address).
bytes connectdatagram(enet_uint32 connectid);

// A test client of a server host in this process: its own ENet host and its
// link to the server, its client number once greeted, whether the server
// dropped it (and the reason), and the packets it received, oldest first.
struct loopbackpeer
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    int cn = -1;
    bool gone = false;
    int reason = -1;
    std::deque<bytes> inbox;
};
// Services each peer's host once without waiting: packets go to its inbox,
// a disconnect marks it gone with the reason.
void servicepeers(const std::vector<loopbackpeer *> &peers);

// Sends a query to the port on 127.0.0.1 and returns each reply datagram
// received until none comes for waitms.
std::vector<bytes> infoquery(int port, const bytes &query, int waitms = 2000, int maxreplies = 1);

// The world edits (faceedit .. mapreset) at the start of one relayed
// bundle: its messages are walked by their declared sizes up to the first
// of variable length (whose end only its own parser knows), so the count
// never goes above the truth.
int bundleedits(databuffer b);

// The client's console, oldest line first.
std::vector<std::string> consolelines();
// The ints of everything the client queued for the server (the queue is emptied).
std::vector<int> flushedmessages();
// Whether a line of the client's console holds the text.
bool printed(const char *text);
// The client reads the message as if the server had sent it.
void clientread(const packer &m);
// A fresh session of the client: the local player "me" of the team good,
// number 0, alive, at game time 50 s; the console empty, nothing queued.
void startclientsession();
