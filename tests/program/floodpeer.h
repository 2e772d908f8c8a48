// A raw peer that floods a coop edit game with one type of edit message as
// fast as its connection takes them, and a watcher beside it: what the test
// client "editflood" (the whole-program test) and the benchmark of the same
// name share.
//
// The watcher is a client of its own that services its connection on a
// thread of its own, so that the arrival of each player's positions is
// timed as it comes, whatever the flooder is doing. The players that send
// positions are the victims (the flooder and the watcher send none).
#pragma once

#include "netharness.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

long long floodnow();

// The kinds of flood, each the costliest message of its type that the old
// count of cells let through, on a world of size 1024: the whole world at
// grid 512 (8 cells) retextured, filled with water and emptied of it,
// mirrored, turned, copied and pasted back; a texture replace of the whole
// world; a remip; single cells deleted at grid 1 all over the world; a new
// map. Each message goes in a packet of its own, as fast as the connection
// takes them, with no regard for any pace: a raw peer.
//
// Then the streams of a mapper's editor, which keep to the pace the server
// tells them (msg::editpace: their share of the pace of all senders, the
// whole of it until told), each edit charged what the server counts of its
// message (editmessagecost): whole layers of the world deleted at grid 1
// (slabs); a new map of twinforts (the map as it ships), then the whole
// top face of it pushed and pulled at grid 8 (128 x 128 cells), from one
// connection (facepush), from two connections of one address
// (facepushtwo), and from eight addresses at once (mappers). The new map
// waits for the server to send it back before anything follows, and goes
// again when the server refused it, once it said it may.
// ORDER: floodnames follows.
enum
{
    FLOOD_TEXTURE = 0, FLOOD_MATERIAL, FLOOD_FLIP, FLOOD_ROTATE, FLOOD_REPLACE, FLOOD_COPYPASTE, FLOOD_REMIP,
    FLOOD_DELETES, FLOOD_SLABS, FLOOD_NEWMAP, FLOOD_FACEPUSH, FLOOD_FACEPUSHTWO, FLOOD_MAPPERS, NUMFLOODS
};
// Whether the kind is a mapper's stream of face pushes.
inline bool facepushes(int kind) { return kind >= FLOOD_FACEPUSH; }
extern const char *const floodnames[NUMFLOODS];
// The kind of that name, -1 for none.
int floodkind(const char *name);
// Appends the n-th message of a flood of the kind (0, 1, 2, ...). charge
// gets what the server counts of it (0 for the raw floods, which keep no
// pace).
void floodmessage(packer &m, int kind, int n, long long *charge = nullptr);
// The mappers' streams keep their share over floodscale (1: the whole
// share; more leaves slow receivers that much less work), and the layers
// are the world's side over it on a side (a slower receiver takes a
// smaller layer in time).
extern int floodscale;

// A connection that floods: joined, alive and in edit mode, or refused.
// Returns false when the server refused it (reason in refusal: the reason
// it gave, -1 when it did not answer).
// joined gets its number, share the burst and the rate of the share of the
// pace the server told it on the way (left as it was when none came).
bool floodjoin(testclient &c, int port, const char *address, int &refusal, int *joined = nullptr,
               long long *share = nullptr);

struct floodwatcher
{
    testclient client;
    std::mutex lock;
    std::thread thread;
    bool stopping = false;
    // Arrival times of each player's positions, by client number.
    std::map<int, std::vector<long long>> positions;
    // The edit messages the server relayed, by sender, and when the last came.
    std::map<int, long long> relayed;
    // When each edit the server relayed came, by sender.
    std::map<int, std::vector<long long>> arrivals;
    long long lastrelay = 0;
    int newmaps = 0;                 // new maps relayed
    std::map<int, int> bundles;      // the bundles relayed, by sender

    // Joins as "watcher" and starts servicing the connection.
    bool start(int port);
    // Waits until positions have come from count players (ms at most): their numbers.
    std::vector<int> waitvictims(int count, int ms);
    ~floodwatcher();
};

// What one connection sent: its client number, how many edits the watcher
// had from that number when it joined (a number is given again to the
// next to join), and when it sent each of its edits.
struct floodrun
{
    int cn = -1;
    size_t base = 0;
    std::vector<long long> times;
};

struct floodresult
{
    int sent = 0, connections = 0;
    // What each connection sent, and of those edits how many came on to
    // the watcher and how late (median and longest, ms from sending to
    // arrival; -1 none came); the shares the mappers' streams were told.
    std::vector<floodrun> sends;
    long long arrived = 0, latemedian = -1, latemax = -1, told = 0;
    long long relayed = 0, flooded = 0; // relayed messages; ms of the flood
    std::vector<int> drops, refusals;    // the reasons of each
    // By victim: the longest gap of its positions from the flood's start
    // to the end of listening, the longest from 3 s after the start, and
    // when its positions came again after the flood's end (-1: not within
    // the listening).
    std::map<int, long long> gap, lategap, again;
};

// Floods with the kind for seconds from the local address (the mappers:
// from it and the seven after it), reconnecting when dropped or refused
// (a stream's new map that the server turns away goes again when it says
// it may); then listens until each victim has sent 30
// positions since, the last of them steadily for steady ms (none more than
// half a second after the one before), and nothing was relayed for a
// second, or listen seconds at most.
void floodround(floodwatcher &w, const std::vector<int> &victims, int port, int kind, int seconds,
                const char *address, int listen, int steady, floodresult &r);
// One line: "editflood: KIND sent=N connections=C relayed=R ms=T
// drops=REASONxCOUNT,... refusals=REASONxCOUNT,... victims=CN:GAP:AGAIN:LATEGAP,...
// arrived=A late=MEDIAN:LONGEST told=S" (drops or refusals "none" when there
// were none).
void printfloodresult(int kind, const floodresult &r);
