// Bots and their waypoints: the waypoint graph and its file, the spatial
// cache that answers nearest-waypoint and distance-band queries, obstacle
// sets of blocked waypoints, and route search over the graph.
#pragma once

#include "foundation/tools.h"
#include "foundation/geom.h"

struct physbody;
struct playerent;

// --- The waypoint graph (waypoints.cpp) ---------------------------------------------
enum
{
    MAXWAYPOINTLINKS = 6,
    MAXWAYPOINTS = 65534,   // records in the list: the dummy entry and 65533 waypoints
    WAYPOINTDELETED = 0xFFFF // in neighbours[1] behind a 0 in neighbours[0]: marked for deletion
};

// One waypoint. Index 0 of the list is a dummy that is never a waypoint: n
// names a waypoint when 0 < n < waypoints.length(), and 0 among the
// neighbours or as a parent means none.
struct waypointrec
{
    vec3 pos;
    float pathcost;             // cost from the start of the current route search; -1 closed or excluded
    float estimate;             // estimated cost to the goal in that search
    int costfactor;             // multiplier of the cost of stepping here; -2 outside the world
    ushort searchstamp;         // the route search that last reached it; 0 none
    ushort parent;              // predecessor in the last route search
    ushort neighbours[MAXWAYPOINTLINKS]; // outgoing links from the front; the first 0 ends them

    bool haslinks() const { return neighbours[0] != 0; }
    bool marked() const { return neighbours[0] == 0 && neighbours[1] == WAYPOINTDELETED; }
    void mark() { neighbours[0] = 0; neighbours[1] = WAYPOINTDELETED; }
};
extern growarray<waypointrec> waypoints;

// Whether n names a waypoint (not the dummy).
inline bool validwaypoint(int n) { return n > 0 && n < waypoints.length(); }

// The path of the waypoint file read last; empty since the last full wipe.
extern char loadedwaypointfile[260];
// Players leave waypoints where they walk while set (not saved).
extern int dropwaypoints;

// Appends a waypoint with the cost factor (negative: its weight) and gives
// its index, or -1 when the list already holds more than 65533 records.
int appendwaypoint(const vec3 &pos, int costfactor = -1);
// The cost factor of a position: 1 on a floor, more high above one or over
// lava, death or water, 5 in a liquid with nothing below, -2 outside the world.
int waypointweight(const vec3 &pos);
// Adds the link w -> n unless w has it; with six links it replaces a random one.
void connectwaypoint(waypointrec &w, int n);
// Removes the marked waypoints and renumbers every index and link. The
// players' last waypoints and the cache are the caller's.
void compactwaypoints();
// Whether a waypoint may not stand at the position: clip, death or lava.
bool waypointclipped(const vec3 &pos);
// Removes the waypoints that stand in clip, death or lava; true when any went.
bool purgewaypoints();
// Fills an empty list: the dummy, then one waypoint per start, item,
// teleport, jump pad, base and flag entity.
void primewaypoints();
// Empties the list and the cache; full also forgets the loaded file and
// stops dropping.
void wipewaypoints(bool full);
// The waypoint file of the map (empty: the current one), normalised; false
// when there is no map name.
bool waypointfilename(char *path, size_t len, const char *mapname);
// Saves the graph when forced or while dropping; loads the map's file when
// forced, or when the list is empty and the file is not the one read last.
void writewaypointfile(bool force, const char *mapname);
void readwaypointfile(bool force, const char *mapname);

// The waypoint file read from a stream: the records of a valid file, the
// dummy first, each with its position and packed links (search fields and
// cost factors unset). False, with out untouched, on anything else: a wrong
// magic, more than 65533 waypoints, more than six links, a link outside
// 1..N, a coordinate that is not finite, or a stream that ends early.
struct stream;
bool parsewaypointfile(stream *f, growarray<waypointrec> &out);

// --- The spatial cache (waypointcache.cpp) ------------------------------------------
enum { WAYPOINTRADIUS = 16 };

// A kd-tree node: splits[0] the highest upper box edge of the left side
// along the axis, splits[1] the lowest lower edge of the right side.
// children[0]: axis in bits 30-31, then the left child's offset in nodes or
// the left leaf's waypoint; children[1]: bit 31 right is a leaf, bit 30 left
// is a leaf, then the right child's offset or the right leaf's waypoint.
struct waypointnode
{
    enum { EMPTYLEAF = 0x3FFFFFFF, INDEXMASK = 0x3FFFFFFF, RIGHTLEAF = 1u << 31, LEFTLEAF = 1u << 30 };
    float splits[2];
    uint children[2];

    int axis() const { return int(children[0] >> 30); }
    bool leftleaf() const { return (children[1] & LEFTLEAF) != 0; }
    bool rightleaf() const { return (children[1] & RIGHTLEAF) != 0; }
    int left() const { return int(children[0] & INDEXMASK); }
    int right() const { return int(children[1] & INDEXMASK); }
};

struct waypointcache
{
    growarray<waypointnode> treenodes; // depth-first from the root
    int firstindex = -1, lastindex = -1;
    int depth = -1;                   // -1 while cleared
    vec3 boxmin = vec3(1e16f, 1e16f, 1e16f), boxmax = vec3(-1e16f, -1e16f, -1e16f);
};
extern waypointcache wpcache;
// The cache must be built before the next query.
extern bool clearedcaches;
// Records in the list when the cache was built; later ones are scanned one by one.
extern int cachedwaypoints;

// Forgets the tree; the next query builds it again.
void resetwaypointcache();
// Builds the tree over every waypoint when it is cleared, then refills outsideavoid.
void buildwaypointcache();
// The waypoint strictly closer than dist to the point that lies nearest, or
// -1; with linkedonly only waypoints that have links count. Of two at the
// same distance the first found stays.
int nearestwaypoint(const vec3 &o, float dist, bool linkedonly);
// Appends every waypoint whose distance d from the point has near < d < far.
void waypointswithin(const vec3 &o, float near, float far, growarray<int> &result);

// --- Obstacle sets (obstacles.cpp) ----------------------------------------------------
// Waypoints grouped by what blocks them: each blocker owns the next count
// entries of blockednodes. clearheight is the height a bot must get over to
// pass above the blocker, negative when it cannot.
struct blocker
{
    const physbody *owner;
    int count;
    float clearheight;
};
struct obstacleset
{
    growarray<blocker> blockers;
    growarray<int> blockednodes;

    void clear() { blockers.shrink(0); blockednodes.shrink(0); }
    // Adds w under the last blocker when it has this owner, else under a new one.
    void add(int w, const physbody *owner, float clearheight);
    // Whether a blocker of another owner than player holds w.
    bool blockedbyother(int w, const physbody *player) const;
};
// The waypoints near waypoints outside the world, refilled with every cache build.
extern obstacleset outsideavoid;

// Adds every waypoint strictly closer than radius to the point under (owner, clear height).
void avoidwaypointsnear(obstacleset &obstacles, const physbody *owner, float clearheight, const vec3 &o, float radius);
// The waypoint a player walking to route waypoint n should use instead when
// others block n: n when nothing blocks it; a waypoint above the blocker;
// n with the target point lifted over the blocker; or on failure n with
// retry and -1 without. target may move to the waypoint or point chosen.
int remapavoided(const obstacleset &obstacles, physbody *player, int n, vec3 &target, bool retry);

// --- Route search (routes.cpp) --------------------------------------------------------
// The number of the current search; waypoints stamped with it were reached.
extern ushort routecounter;
// A route from start to goal into route, backwards: the goal (or the reached
// waypoint nearest it, within 64) first, the start last. The player's recent
// waypoints are excluded at retry levels 0 and 1, the obstacles of other
// owners at level 0. False, with the route untouched, for invalid arguments
// or when nothing near the goal was reached.
bool findroute(const playerent *d, int start, int goal, growarray<int> &route, const obstacleset &obstacles, int retry);

// --- The bot's brain ------------------------------------------------------------------
// What the route search reads of a bot this client runs: the waypoints it
// left lately, newest first, -1 in empty slots.
struct botstate
{
    int recentnodes[MAXWAYPOINTLINKS] = { -1, -1, -1, -1, -1, -1 };
};

// A goal a bot may take up: the state it would push (0 wait, 1 defend,
// 2 pursue, 3 interest), the waypoint to head for, the target and its kind
// (0 waypoint, 1 player, 2 mode target, 3 entity), and its score (lower is
// better).
struct botgoal
{
    int kind = 0, waypoint = -1, target = -1, targetkind = 0;
    float score = 0;
};

// An item came back at that entity index: bots may go for it. Bots do not
// plan their way to items yet; nothing happens.
void botnoticeitem(int index);
// A player spawned: its bot state starts afresh. Bots keep no state across
// lives yet; nothing happens.
void resetbotonspawn(playerent *d);
// The server announced bot cn (skill already 1..101, name and team cleaned):
// the record takes its kind, owner, skill, model, name and team, and the
// assignment is printed. The bots run no brain yet, so nothing more is kept.
void setupbot(playerent *d, int bottype, int owner, int skill, int cn, int model, const char *name, const char *team);
