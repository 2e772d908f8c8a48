// Bots and their waypoints: the waypoint graph and its file, the spatial
// cache that answers nearest-waypoint and distance-band queries, obstacle
// sets of blocked waypoints, route search over the graph, the waypoints
// players drop as they move, the bots' minds and how they follow routes.
#pragma once

#include "foundation/tools.h"
#include "foundation/geom.h"

struct physbody;
struct playerent;
struct worldentity;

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

// --- Bots: their records and management (bots.cpp) ------------------------------------
// A state of a bot's state stack: what it does and to what.
enum { BS_WAIT = 0, BS_DEFEND, BS_PURSUE, BS_INTEREST };
enum { BT_NONE = -1, BT_NODE = 0, BT_PLAYER, BT_AFFINITY, BT_ENTITY };
struct botstate
{
    int kind = BS_WAIT;
    int millis = 0;             // game time it was pushed or last retargeted
    int targetkind = BT_NONE;
    int target = -1;            // waypoint, client number, mode target or entity index
    int idle = 0;               // 1 guarding with no enemy about, 2 with one
    bool override = false;      // wandering near its target on a route of its own
};

// The mind of a bot this client runs. The state stack holds at most
// MAXBOTSTATES entries and never moves in memory, so a state being run may
// push others while the caller still holds it.
enum { RECENTNODES = 6, MAXBOTSTATES = 64 };
struct botbrain
{
    growarray<botstate> states;  // the last is the active one; never empty while the bot runs
    growarray<int> route;        // the destination first, the start last
    vec3 aimpoint = vec3(0, 0, 0), movepoint = vec3(0, 0, 0);
    int enemy = -1, enemyseen = 0, enemysince = 0;
    int prefgun = 6;
    int recentnodes[RECENTNODES] = { -1, -1, -1, -1, -1, -1 }; // left or given up lately, newest first
    int goalnode = -1, lastgoalnode = -1, goalnodetime = 0, goalnoderetries = 0;
    int lastthink = 0, lastprogress = 0, lastroutecheck = 0;
    int nextjump = 0, nextrandomjump = 0;
    int blocktime = 0, progressretries = 0, blockretries = 0;
    int aimjitteruntil = 0;
    float lookyaw = 0, lookpitch = 0;
    float viewwide = 0, viewnarrow = 0, viewdist = 0;
    vec3 aimjitter = vec3(0, 0, 0);
    bool standstill = false, cautious = false, wipestates = false;
    // The life a respawn was last asked for, and the game time of the asking.
    int spawnlife = -0x7FFFFFFF, spawnasked = 0;

    botbrain() { states.reserve(MAXBOTSTATES); }
    botstate &active() { return states.last(); }
};

// A goal a bot may take up: the state it would push, the waypoint to head
// for, the target and its kind, and its score (lower is better).
struct botgoal
{
    int kind = BS_WAIT, waypoint = -1, target = -1, targetkind = BT_NODE;
    float score = 0;
};

extern int aidebug, aiforcegun;

// A fresh wait state begun now.
botstate waitstate();
// Pushes a state; a full stack first loses its oldest entry above the bottom.
botstate &pushstate(botbrain &b, const botstate &s);
// The active state takes the new target when it has this kind and target
// kind, or when it is the wandering state (interest in a waypoint), keeping
// its own kinds; otherwise a new state is pushed. The state it ends in.
botstate &retargetstate(botbrain &b, int kind, int targetkind, int target);
// Puts n in front of the recent waypoints, the oldest dropping out.
void pushrecentnode(botbrain &b, int n);
// The bot's record, made when missing with a fresh wait state.
botbrain *createbotbrain(playerent *d);
// A new life: aim, enemy, times and retries afresh, then a soft reset.
void resetbotbrain(playerent *d);
// Route and states cleared with a fresh wait state and a random look; the
// full reset also clears standing still and caution.
void softresetbot(playerent *d);
void fullresetbot(playerent *d);
// The gun a bot prefers at spawn in the current mode.
int spawnbotgun();

// View limits and the health that sends a bot for more, by skill (1..101).
float botviewwide(int skill);
float botviewnarrow(int skill);
float botviewdist(int skill);
bool healthtoolow(int skill, int health);

bool botactive(const playerent *d);
bool isbotenemy(const playerent *bot, const playerent *other);
float gunminrange(int gun);
float gunmaxrange(int gun);
bool ingunrange(int gun, float dist2);
bool ispickupgun(int gun);
bool hasfirepower(const playerent *d);
bool modecheckgoal(playerent *d, botstate &s);

// A player spawned: the brain of a bot run here starts a new life.
void resetbotonspawn(playerent *d);
// The server announced a bot (skill already 1..101, name and team cleaned):
// its record takes kind, owner, skill, model, name and team; the bot's brain
// is made when this client runs it and freed when another does.
void setupbot(playerent *d, int bottype, int owner, int skill, int model, const char *name, const char *team);

// --- Waypoint dropping (dropping.cpp) -------------------------------------------------
// Whether waypoints are tracked at all: dropping is on or a bot plays.
bool waypointsneeded();
// One player's step: its last waypoint, and for a recording player new
// waypoints and links along its way.
void updateplayerwaypoint(playerent *d);
// A player was teleported from the teleporter to the destination.
void linkteleportwaypoints(playerent *d, const vec3 &from, const vec3 &to, float reach);

// --- Route following (routefollow.cpp) ------------------------------------------------
// The bots' obstacles: live players, the outside of the world and flying
// shots, rebuilt once a second.
extern obstacleset botobstacles;
void buildobstacles();
// A route from the bot's last waypoint to node (or to the linked waypoint
// nearest the point); with check a route already heading there stands.
// Failing searches are retried, each excluding less, up to retry level 2.
bool routetonode(playerent *d, botstate &s, int node, bool check, int retry);
bool routetopoint(playerent *d, botstate &s, const vec3 &point, bool check, int retry);
// A route to a random waypoint between guard and wander from the point (the bot's feet).
bool wanderaround(playerent *d, botstate &s, const vec3 &point, float guard, float wander);
bool wandernearby(playerent *d, botstate &s, float guard, float wander);
// Stays near the point: walk 0 always routes there, 1 unless within guard,
// 2 only wanders around it.
bool keepnear(playerent *d, botstate &s, const vec3 &point, float guard, float wander, int walk, bool retried);
// Stands guard at the point with walk 0 when within guard, else keeps near it.
bool guardpoint(playerent *d, botstate &s, const vec3 &point, float guard, float wander, int walk);
// The next point to walk to along the route, or a random route without one.
bool nextroutestep(playerent *d, botstate &s);
// The route entry within 32 of the bot's feet to walk on from, or -1.
int closestroutenode(playerent *d);
// A random walk of up to steps waypoints on from the last waypoint.
bool randomroute(playerent *d, botstate &s, int steps);
// A random neighbour of node that is neither recent nor on the route, or -1.
int randomnextnode(playerent *d, int node);
// Jumps towards the point when the bot may and should.
void botjump(playerent *d, botstate &s, const vec3 &point);
// The blocked, same-goal and no-progress ladders, up to a suicide.
void checkbotstuck(playerent *d, botstate &s);
// Where the world stops a look from the position along the angles.
vec3 viewraypoint(const vec3 &o, float yaw, float pitch);
// The bot's feet: its eye lowered by its eye height.
vec3 feetof(const playerent *d);

// --- Targets, aiming and weapon choice (aim.cpp) ---------------------------------------
// Where the bot aims at the target with its current gun: rockets at the
// feet, grenades at the eye, the rest at mid-body, plus the bot's aim error.
vec3 botaimpoint(playerent *d, const playerent *target);
// The yaw and pitch (degrees) from one point to another.
void anglestopoint(const vec3 &from, const vec3 &to, float &yaw, float &pitch);
// Whether the point lies within maxdist and the angle bounds of the view and
// in sight; hit receives where the sight line stopped.
bool inbotview(const vec3 &eye, float yaw, float pitch, const vec3 &point, vec3 &hit, float maxdist,
               float pitchbound, float yawbound);
// inbotview with the bot's own view; never for a dead or waiting bot.
bool botcansee(playerent *d, const vec3 &point, vec3 &hit);
// Whether the bot's view is close enough to the aim to pull the trigger.
bool botcanfire(playerent *d, botstate &s, const playerent *target, float yaw, float pitch, float dist2);
// Turns yaw and pitch towards the target angles by the share amount of the
// difference (the pitch by amount x pitchfactor), never past them.
void turntowards(float &yaw, float &pitch, float targetyaw, float targetpitch, float amount, float pitchfactor);
// Takes the player as the bot's enemy; pursue 1 or more also routes to it
// (3 or more fails when no route is found). False for no valid enemy.
bool attackplayer(playerent *d, botstate &s, playerent *e, int pursue);
// Attacks the nearest enemy it sees (any with force), within limit units
// when limit is above 0; further ones are tried when an attack fails.
bool findenemy(playerent *d, botstate &s, int pursue, bool force, float limit);
// Attacks the nearest enemy it sees or that stands within limit units.
bool findenemynear(playerent *d, botstate &s, float limit, bool pursue);
// Chooses a gun for the enemy (or none) and runs botdecide; true when an
// enemy is engaged.
bool choosegun(playerent *d, botstate &s);
// Walks, aims and decides to fire: 0 no enemy, 1 one kept out of view, 2
// engaged, 3 firing (the attack flag is set).
int botdecide(playerent *d, botstate &s);
// What botdecide asks before it aims the shot: the enemy (from position to
// position) within the current gun's range, a valid enemy (never a
// team-mate), ammunition in the gun, and the gun's wait over.
bool canshootnow(const playerent *d, const playerent *e);
// Whether the player holding the fist stands on the ground within reach of the enemy.
bool meleereach(const playerent *d, const playerent *e, float reach);

// --- Goals and reactions (goals.cpp) ------------------------------------------------------
// Whether the player could use an item of that type (8..18).
bool needsitem(const playerent *d, int type);
// Collects the goals a bot could take up and takes the best it can reach.
bool findgoals(playerent *d, botstate &s);
void addentitygoal(playerent *d, const worldentity &e, int index, botstate &s, growarray<botgoal> &goals);
// Goals to defend the team-mates (humans only unless includebots).
void addteammategoals(playerent *d, botstate &s, growarray<botgoal> &goals, bool includebots);
// Takes the goals out best first until one can be reached; that one becomes
// the active state. Empties the list when none can.
bool choosegoal(playerent *d, botstate &s, growarray<botgoal> &goals, bool ignoreteam);
// The client numbers of the living bots other than d whose active state
// matches (negative values match anything), on d's team only with teamonly;
// count receives the number of players considered, d included.
bool findbotsongoal(growarray<int> &list, const playerent *d, int kind, int targetkind, int target, bool teamonly,
                    int *count = nullptr);
// An item came back at that entity index: bots that want it now go for it.
void botnoticeitem(int index);

// --- The state machine (think.cpp) ----------------------------------------------------
// -1, or aiforcegun outside multiplayer; refreshed once a second.
extern int forcedbotgun;
// The number (from 1) of the bot whose state runs this frame; 0 none.
extern int thinkturn;
// Forgets the turn and refresh times (a new game clock).
void resetbotturns();
void thinkbot(playerent *d, bool run);
void botstep(playerent *d, botstate &s);
int dowait(playerent *d, botstate &s);
int dodefend(playerent *d, botstate &s);
int dopursue(playerent *d, botstate &s);
int dointerest(playerent *d, botstate &s);

// --- Debug drawing (botdebug.cpp) -------------------------------------------------------
extern int showwaypoints, showwaypointsradius;
void drawbotroute(playerent *d, float lift);
