// A peer that floods a coop edit game with edit messages, the streams of a
// mapper's editor that keep to the pace as a real client does, and a
// watcher beside them: what the test client "editflood" (the whole-program
// test) and the benchmark of the same name share.
//
// The watcher is a client of its own that services its connection on a
// thread of its own, so that the arrival of each player's positions is
// timed as it comes, whatever the flooder is doing. The players that send
// positions are the victims (the flooder and the watcher send none).
#pragma once

#include "netharness.h"
#include "engine/editor/editor.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

long long floodnow();

// The kinds of flood. First the raw ones, each the costliest message of its
// type that the old count of cells let through, on a world of size 1024:
// the whole world at grid 512 (8 cells) retextured, filled with water and
// emptied of it, mirrored, turned, copied and pasted back; a texture
// replace of the whole world; a remip; single cells deleted at grid 1 all
// over the world; a new map. Each message goes in a packet of its own, as
// fast as the connection takes them, with no regard for any pace.
//
// Then the streams of a mapper's editor (floodstreams.cpp), which keep to
// the pace as a real client does: each edit counted in a world that
// follows the server's coop world before it goes, within the share of the
// pace the server tells (msg::editpace), whole-world edits only from a
// full share and waiting until the server sends them back or refuses them.
// Layers of the world deleted at grid 1 (slabs); a new map, then its whole
// top face pushed and pulled at grid 8 (128 x 128 cells), from one
// connection (facepush), from two connections of one address
// (facepushtwo), and from eight addresses at once (mappers); coarse edits
// of cells of floodregion (textures, flips, turns, water and air, copies
// and pastes), each at the coarsest grid from 128 down to 16 that the
// share takes, from one address (coarse) and from eight (coarseeight);
// on the grown world (grownslabz) textures, water, air and flips of
// pieces of its layers at grid 1,
// as large as the share takes, from one address (slabedits) and eight
// (slabeditseight); whole-world edits of the grown world, a remip and a
// texture replace in turn, each as soon as the pace lets it go (whole).
// Two make the worlds the others work in, within the pace as well, and end
// once done: a new map with its dense cube (dense), a new map with its
// grown layers, up to the block limit (grow); the streams after them keep
// their world (floodkeepworld).
// ORDER: floodnames follows.
enum
{
    FLOOD_TEXTURE = 0, FLOOD_MATERIAL, FLOOD_FLIP, FLOOD_ROTATE, FLOOD_REPLACE, FLOOD_COPYPASTE, FLOOD_REMIP,
    FLOOD_DELETES, FLOOD_NEWMAP,
    FLOOD_SLABS, FLOOD_FACEPUSH, FLOOD_FACEPUSHTWO, FLOOD_MAPPERS, FLOOD_COARSE, FLOOD_COARSEEIGHT,
    FLOOD_SLABEDITS, FLOOD_SLABEDITSEIGHT, FLOOD_WHOLE, FLOOD_DENSE, FLOOD_GROW, NUMFLOODS
};
// Whether the kind is a stream of a mapper's editor, which keeps to the pace.
inline bool pacedstream(int kind) { return kind >= FLOOD_SLABS && kind < NUMFLOODS; }
extern const char *const floodnames[NUMFLOODS];
// The kind of that name, -1 for none.
int floodkind(const char *name);
// Appends the n-th message of a raw flood of the kind (0, 1, 2, ...).
void floodmessage(packer &m, int kind, int n);
// The message of an edit, as an editor sends it.
void packedit(packer &m, const editop &e);
// A selection of s cells at the grid from o, on the face orient, its
// corner spans whole cells.
selinfo floodbox(const ivec3 &o, const ivec3 &s, int grid, int orient = 5);

// The streams keep their share over floodscale (1: the whole share; more
// leaves slow receivers that much less work: an edit larger than that
// part but within the burst told goes from a full part into its debt),
// and the layers of slabs are the world's side over it on a side (halved
// again while the share cannot take one).
extern int floodscale;
// The map file the server plays, which the streams' world is loaded from;
// empty: the blank world of a new map of scale 10 (what the server's coop
// world is without a file).
extern std::string floodmap;
// The cube of the world the coarse edits work in (origin, edge): by
// default the dense cube.
extern ivec3 floodregion;
extern int floodregionedge;
// Whether each stream starts from the world the stream before it left
// (the server's world stays between them), not from floodmap's.
extern bool floodkeepworld;
// The dense world: a new map with a cube of DENSEEDGE at DENSEORIGIN on
// each axis cut to unit cubes, every other layer deleted at grid 1.
enum { DENSEORIGIN = 128, DENSEEDGE = 128 };
// The grown world: a new map with GROWNSLABS whole layers deleted at grid
// 1, at the heights grownslabz gives.
enum { GROWNSLABS = 6 };
inline int grownslabz(int i) { return 100 + 40 * i; }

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
    // When each whole-world edit (a remip, a new or larger map, a texture
    // replace) came.
    std::vector<long long> wholes;
    std::map<int, int> bundles;      // the bundles relayed, by sender

    // Joins as "watcher" and starts servicing the connection.
    bool start(int port);
    // Waits until positions have come from count players (ms at most): their numbers.
    std::vector<int> waitvictims(int count, int ms);
    // Waits until positions have come from each of the players (ms at most).
    bool waitpositions(const std::vector<int> &players, int ms);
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

// A stop of a victim: the positions' gap from start, ms long.
struct floodstop
{
    long long start, length;
};
// Gaps of a victim's positions longer than this are stops.
enum { FLOODSTOPMS = 250 };

struct floodresult
{
    int sent = 0, connections = 0;
    // Edits a stream left out: larger than any share it was told, or past
    // the block limit of its world.
    int skipped = 0;
    // What each connection sent, and of those edits how many came on to
    // the watcher and how late (median and longest, ms from sending to
    // arrival; -1 none came); the shares the streams were told.
    std::vector<floodrun> sends;
    long long arrived = 0, latemedian = -1, latemax = -1, told = 0;
    long long relayed = 0, flooded = 0; // relayed messages; ms of the flood
    // What the streams' edits counted in all, and the count of the largest.
    long long counted = 0, largest = 0;
    std::vector<int> drops, refusals;    // the reasons of each
    // The start of the round, and when each whole-world edit came; the
    // blocks of the streams' world at its end.
    long long start = 0, blocks = 0;
    std::vector<long long> wholes;
    // By victim: the longest gap of its positions from the flood's start
    // to the end of listening, the longest from 3 s after the start, when
    // its positions came again after the flood's end (-1: not within the
    // listening), and its stops from the flood's start.
    std::map<int, long long> gap, lategap, again;
    std::map<int, std::vector<floodstop>> stops;
};

// Floods with the kind for seconds from the local address (the streams of
// eight addresses: from it and the seven after it), reconnecting when
// dropped or refused; then listens until each victim has sent 30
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

// --- Shared by the raw floods and the streams (floodpeer.cpp) ----------------------------

// At most this many packets wait in a connection: as fast as it takes
// them, without a queue of seconds.
enum { FLOODQUEUE = 32 };
// The share of the pace a packet of the server's tells (msg::editpace, in
// a packet of its own): false for any other packet.
bool toldshare(const unsigned char *data, size_t length, long long &burst, long long &rate);
// A connection that joined as cn: what it sends is counted from the edits
// the watcher has had from that number so far.
floodrun newrun(floodwatcher &w, int cn);
// A stream of the kind for seconds (floodstreams.cpp): what floodround
// runs for a paced kind before it listens.
void streamround(floodwatcher &w, int port, int kind, int seconds, const char *address, floodresult &r);
