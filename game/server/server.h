// The game server: its global state, the record it keeps of every client,
// admission and the welcome; the hooks the engine's server host calls are
// declared in engine/gamehooks/gamehooks.h.
// The engine knows clients only by slot number and the record each slot
// carries; client numbers below 128 are slot numbers, bots start at 128.
#pragma once

#include "game/protocol/protocol.h"
#include "foundation/tools.h"

#include <climits>

struct bignum;
struct databuffer;
struct outpacket;
struct gameevent;
struct servmode;
struct mapentity;
struct stream;
typedef struct _ENetPacket ENetPacket;

enum { MAXBOTS = 128, BOTNUMBASE = 128, MAXSERVERTEXT = 5000, MAXAUTHNAMELEN = 100 };
// What a client's chat and team chat may put into the log and before the
// others: a burst of lines, then lines a second.
enum { CHATBURST = 5, CHATPERSECOND = 1 };

// A time of one of the server's clocks in ms (servermillis, or the
// servergamemillis and serverelapsedmillis of the platform), and what is
// measured on them: wide enough never to overflow, however long the server
// or a match without a time limit runs. It never goes on the wire as it
// is: only differences small enough for an int do.
typedef long long servertime;
enum { PRIV_NONE = 0, PRIV_MASTER, PRIV_AUTH, PRIV_ADMIN };

// The ids of a client's rockets or grenades still in the air; with more
// than MAXFLYING the oldest is forgotten.
struct flyingshots
{
    enum { MAXFLYING = 8 };
    int ids[MAXFLYING] = {};
    int count = 0;

    void add(int id);
    // Forgets id; false when it was not in the air.
    bool take(int id);
};

// What a spawn, a death and the welcome carry of a player.
struct gamestateblock
{
    int health = 100, maxhealth = 100;
    int armour = 0, armourtype = 0;
    int quadmillis = 0;
    int gunselect = GUN_PISTOL, gunwait = 0;
    int ammo[NUMGUNS] = {};
    int bottype = 0, botskill = 0;
    float o[3] = { -1e10f, -1e10f, -1e10f };
    int state = CS_DEAD, editstate = CS_DEAD;
    servertime lastdeath = 0, deadflush = 0, lastspawn = -1;
    int lifesequence = 0;
    servertime lastshot = 0;
    int frags = 0, flags = 0, deaths = 0, teamkills = 0, shotdamage = 0, damage = 0, tokens = 0;
    servertime lasttimeplayed = 0, timeplayed = 0; // servergamemillis of the last mark; ms
    float effectiveness = 0;
    flyingshots rockets, grenades; // outlive the life that fired them

    // A new life with the given maximum health; scores survive it.
    void respawn(int health);
};

struct serverclient
{
    int number = -1, owner = -1;
    servertime connectmillis = 0;    // serverelapsedmillis when accepted
    int sessionid = 0;
    int messagecount = 0;
    textbuf name = "", team = "", mapvote = "";
    int playermodel = -1;
    int modevote = 2147483647;
    int privilege = PRIV_NONE;
    bool joined = false, local = false;
    int ping = 0;
    // Its chat lines, taken from a budget of CHATBURST that gains
    // CHATPERSECOND a second; told once when lines are dropped, until one passes again.
    ratebudget chatbudget;
    bool chattoofast = false;
    gamestateblock state;
    bytevector position, messages;
    growarray<serverclient *> bots;
    int botreinit = 0;               // a bot's: 2 when its owner must announce and restart it
    int connectreason = 0;           // the reason applied if a pending connect-time check fails
    // Its authentication in progress (auth.cpp): the request id (0 none),
    // who it says it is, the answer its challenge expects (owned), and the
    // kick that follows a right answer (the reason owned, null none).
    int authrequestid = 0;
    char authname[MAXAUTHNAMELEN + 1] = "";
    textbuf authdomain = "";
    bignum *authanswer = nullptr;
    int authkicktarget = -1;
    char *authkickreason = nullptr;
    // Its last copied selection as a packet for the others (one reference
    // held), when it was copied (serverelapsedmillis, 0 none), whether the
    // packet still goes to every other client at its next paste (it may not
    // be the copy they hold), and since when it needs the others' clipboards
    // (it took the map then).
    ENetPacket *clipboard = nullptr;
    servertime clipboardtime = 0;
    bool clipboardforall = false;
    servertime clipboardwanted = 0;
    // The cells its pastes count: those of its last copy, or of the
    // clipboard it sent since when that is larger.
    long long editclipcells = 0;
    // Its pace of edits (editpace.cpp), for a remote person: the budget that
    // mirrors the share it was told (made on first use), the part of the
    // budget's debt that a whole-world edit left (it does not count towards
    // the drop), and whether it was told a burst of 1 while in debt.
    ratebudget editbudget;
    long long editexcused = 0;
    bool editindebt = false;
    // Its part in the sharing of the pace: whether the shares count it as
    // active (since editactivesince), until when it stays so (EDITIDLEMS
    // after a paced edit, EDITMODEMS after entering edit mode), its last
    // paced edit (-1 none), whether entering edit mode counted on this map
    // since then, and what it spent in each of the last EDITUSESECONDS
    // seconds of the server's clock, the newest first (editspentat: the
    // newest second).
    bool editactive = false;
    servertime editactivesince = 0, editactiveuntil = 0, editlast = -1;
    bool editmodecounted = false;
    long long editspent[4] = {};
    servertime editspentat = 0;
    // The share of the pace it was told last (msg::editpace; 0 before it
    // was told: it then keeps the whole shared pace), and the largest share
    // it was told until editwasuntil, which edits already on the way may
    // still keep to.
    long long editburst = 0, editrate = 0;
    long long editwasburst = 0, editwasrate = 0;
    servertime editwasuntil = 0;
    // Its edits were made on the map before the last switch (mapchange.cpp)
    // until its next mapchecksum, which every client sends once it applied
    // a switch; the map its welcome named, whether it sent a checksum since
    // its join, and whether the first one it sends may be its welcome's.
    bool mapstale = false, mapreported = false, stalewelcome = false;
    textbuf welcomemap = "";
    ENetPacket *mappacket = nullptr;   // the map on its way to it
    ENetPacket *demopacket = nullptr;  // the demo on its way to it
    servertime pushed = 0, exceeded = 0; // servermillis of the last knockback, and of fast movement away from it
    bool gameclip = false;           // the last position said the feet are in a game-clip volume
    int bundlestart = 0, bundlelen = 0; // where its own and its bots' bytes lie in the chunk being flushed
    textbuf clientmap = "";
    int mapcrc = 0;
    bool mapwarned = false;          // everybody was told it plays a modified map
    // What it did, waiting for the game clock (events.cpp); owned here.
    ownedarray<gameevent> events;
    bool timesync = false;           // gameoffset maps its clock onto servermillis
    servertime gameoffset = 0, lastevent = 0;

    serverclient();
    ~serverclient();
    serverclient(const serverclient &) = delete;
    serverclient &operator=(const serverclient &) = delete;
};

// An item of the map as the server keeps it: its type, the ms until it comes
// back (0 none), and whether it is there to take.
struct serveritem
{
    int type = 0, respawn = 0;
    bool spawned = false;
};

// The game server's global state; one instance lives for the program.
struct serverstate
{
    bool itemsunknown = true;               // no item list for the map yet: a client reports it
    growarray<serveritem> items;            // by entity index
    int mode = 0;
    servertime servermillis = 0, serverlimit = 0, nextexceeded = 0;
    int speed = 100;
    bool paused = false, stepping = true;
    textbuf mapname = "";
    servertime intermissionend = 0;
    int mastermode = 0;
    int mastermask = 0x100f;
    bool reliableflush = false;
    bool botrefresh = false;
    bool demonextmatch = false;
    bool teamkillspending = false;          // team kills were counted: enforceteamkills runs
    int rotationindex = 0;
    int mapcrc = 0;                         // the checksum of the map's file; 0 unknown
    uint nextauthid = 0;                    // the next authentication request's id; 0 is skipped
    stream *mapdata = nullptr;              // the map that can be sent to clients; owned
    servmode *servmodeobject = nullptr;     // the current mode's rules; never owned
    ratebudget editwhole;                   // the pace of whole-world edits (editpace.cpp); made on first use
    bool editsharesstale = false;           // an active sender left: the shares are counted again
    servertime editsharescounted = 0;       // serverelapsedmillis when the shares were counted last
};
extern serverstate servstate;

// Whole seconds from the game clock to the match's limit, 0 once past it.
inline int secondstolimit()
{
    servertime left = (servstate.serverlimit - servstate.servermillis) / 1000;
    return left <= 0 ? 0 : left >= INT_MAX ? INT_MAX : int(left);
}

// A coordinate in whole sixteenths, toward zero, as messages carry it; a
// player that never sent a position lies far outside any world, and a
// peer may send any value: both stay within an int.
inline int sixteenths(float v)
{
    float s = v * 16;
    if(s != s) return 0;
    return int(s < -2147483520.0f ? -2147483520.0f : s > 2147483520.0f ? 2147483520.0f : s);
}
// Joined clients in join order, and clients with a slot that have not joined.
extern growarray<serverclient *> joinedclients, connectingclients;
// Bots by (number - 128); removed bots leave null entries.
extern growarray<serverclient *> serverbots;

extern char *serverdesc, *serverpass, *adminpass, *serverauth, *servermotd;
extern int publicserver;
extern int serverbotlimit, serverbotbalance, restrictdemos, maxdemos, maxdemosize;

// --- Records and lookups (server.cpp) ------------------------------------------
// The record of client n: a slot's for n < 128, a bot's from 128; null when none.
serverclient *serverclientof(int n);
int countclients(int exclude = -1, bool nospectators = false, bool nobots = false, bool keepprivileged = false);
bool teamhasclients(const char *team);
// "good" or "evil" for a joining client in a team mode.
const char *pickteam(serverclient *c);
// Team scores by team name.
int teamscore(const char *team);
bool teamhasscore(const char *team);
void setteamscore(const char *team, int score);
void clearteamscores();
// Gives the team (cut to 4 characters) an entry of score 0 unless it has one;
// with 128 entries listed one must be pruned first, else false.
enum { MAXTEAMS = 128, MAXTEAMNAME = 4 };
bool addteam(const char *team);
// Calls f(team, score) for every entry of the team-score table.
void forteamscores(void (*f)(const char *team, int score, void *arg), void *arg);
// The message type when a client may send it now, -1 to refuse, -2 for a flood.
int servermessagefilter(int type, serverclient *c);
const char *privilegename(int privilege);
// Takes -n -o -p -y; false for anything else.
bool parseserverarg(const char *arg);
// A new 24-bit session id.
int newsessionid();

// Server messages of one message each.
void sendserverhello(serverclient *c);
void sendstateresume(serverclient *c);
// The text formatted into 260 characters, to everybody.
void broadcasttextf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Sets up the client's spawn state and sends it to the client's owner.
void sendspawnstate(serverclient *c);
// Changes and announce the speed (10..1000) or the pause; nothing when unchanged.
void setgamespeed(int speed, serverclient *actor);
void setpaused(bool on, serverclient *actor);
// Whether another joined client has the name (the client's own when null).
bool duplicatename(serverclient *c, const char *name);
// How server texts name a client: the name alone when it is unique and not
// a bot's, else with the number in colour, "(n)" for people, "[n]" for bots.
// Three results stay valid at once.
const char *serverdisplayname(serverclient *c);
// Drops team scores of 0 that no joined client's team has; true when any went.
bool pruneteams();
// The joined client with the best effectiveness per time played, and its rate (-1 for none).
serverclient *mosteffectiveclient(float &rate);
// Whether an item type (8..18) spawns in the current mode, and whether it spawns late.
bool canspawnitem(int type);
bool isdelayeditem(int type);
// Whether a mode name matches a rotation pattern: the pattern's letters in
// order after an occurrence of its first one, spaces in the name skipped; a
// leading "." anchors at the start, a "." elsewhere matches only the end.
bool modenamematches(const char *name, const char *pattern);
// The 12 values of the game state block on the wire, into a packet or onto
// a relay buffer.
void writegamestate(outpacket &p, const gamestateblock &gs);
void writegamestate(bytevector &v, const gamestateblock &gs);

// --- Items (items.cpp) -------------------------------------------------------------
// Forgets the map's items.
void clearserveritems();
// How long a taken item of that type stays away (ms), by the number of players.
int itemrespawntime(int type);
// The player of that number takes the item at index when it is there and of
// use (a local player takes any); sends itemgranted. False when refused.
bool pickupitem(int index, int sender);
// Counts down the taken items by elapsed ms; announces those that come back.
void updateitems(int elapsed);
// itemstates of the items present, when the server knows the list.
void writeitemstates(outpacket &p);

// --- Queued events, shots and damage (events.cpp) ----------------------------------
// The server time of a shot or burst stamped t on the client's clock: the
// first after a pause in its shooting sets the client's offset.
servertime eventtime(serverclient *c, int clienttime);
// Takes e into c's queue, or deletes it (no client, a spectator, a full queue).
void queueevent(serverclient *c, gameevent *e);
// Applies every client's events that the game clock has reached; once a tick.
void processevents();
// Applies and removes c's events up to that time.
void runclientevents(serverclient *c, servertime now);
// Forgets c's events, all but the bursts of what is still in the air; the
// next shot sets the clock offset again.
void dropclientevents(serverclient *c);
// Forgets all of c's events and its clock offset (a new map).
void clearclientevents(serverclient *c);
// The one damage rule: armour, the reports, knockback, and at a death the
// frags, team frags and effectiveness. hitdir is 3 floats.
void applydamage(serverclient *target, serverclient *actor, int damage, int gun, const float *hitdir);

// --- Admission, the welcome and leaving (admission.cpp) ---------------------------
// Whether a client that asked to join may, with the hashed password answer;
// 0 or a disconnect reason.
int admitclient(serverclient *c, const char *answer);
// Whether the answer is the hash of "<cn> <session id> <password>"; compared in constant time.
bool checksessionpass(serverclient *c, const char *password, const char *answer);
void setupspawnstate(serverclient *c);
// Writes the welcome for a client (or a new demo without one); returns its channel.
int buildjoinstate(outpacket &p, serverclient *c);
void sendjoinstate(serverclient *c);
void clientjoined(serverclient *c);
void writeplayerinfo(serverclient *c, outpacket &p);
// A living client dies by its own hand.
void suicide(serverclient *c);

// --- Privileges, admission lists, kicks and bans (privileges.cpp) ------------------
// A timed ban; times are serverelapsedmillis.
struct banentry
{
    servertime added = 0, expires = 0;
    uint address = 0;
};
// A ban from the master server: addresses whose bits under mask equal address's.
struct globalban
{
    uint address = 0, mask = 0;
};
// What a player who left had scored, given back when it returns to the same
// map from the same address with the same name.
struct keptscore
{
    uint address = 0;
    textbuf name = "";
    int maxhealth = 0, frags = 0, flags = 0, deaths = 0, teamkills = 0, shotdamage = 0, damage = 0;
    servertime timeplayed = 0;
    float effectiveness = 0;
};
// The addresses (network order) that may join in private mode.
extern growarray<uint> allowedaddresses;
// Timed bans, earliest expiry first.
extern growarray<banentry> bannedaddresses;
extern growarray<globalban> globalbans;
extern growarray<keptscore> keptscores;
enum { KICKBANTIME = 4 * 60 * 60 * 1000 };
bool isgloballybanned(uint address);
void clearglobalbans();
bool isbanned(uint address);
// Bans the address for duration ms; it leaves the allowed list.
void banaddress(uint address, int duration);
// Drops the bans whose time has come.
void expirebans();
// Wrong passwords, counted by address: a join's wrong server password, or a
// wrong admin password in a join that is refused or in a claim. A few in a
// burst pass (one more each minute); the next refuses the address for ten
// minutes: its joins and claims are then answered "ip is banned" unchecked.
enum { WRONGPASSWORDBURST = 5, WRONGPASSWORDREFILLSECS = 60, WRONGPASSWORDREFUSAL = 10 * 60 * 1000 };
bool passwordrefused(uint address);
// Counts a wrong password from the address; true when that refuses it (the
// log says so).
bool wrongpassword(uint address);
void clearwrongpasswords();
// The coop world (coopworld.cpp): what every client does for an edit of c,
// counted before it goes on (its charge); the edit run, once it went on, in
// the order the server lets edits go; a clipboard c sent (clipdata's packed
// bytes), in place of the one c had there: false when the two differ (the
// others, who hold that one, must be sent this); a coop edit map that
// starts, a map a client sent, and c leaving.
struct editop;
long long coopeditcount(serverclient *c, const editop &e);
void coopeditrun(serverclient *c, const editop &e);
bool coopclipdata(serverclient *c, const uchar *packed, int packedlen, int rawlen);
void coopworldstart();
void coopworldupload(stream *mapdata);
void coopworldleave(serverclient *c);
// The coop world itself (null outside coop edit), for what looks at it.
struct editworld;
editworld *coopworldnow();
// The pace of edits (editpace.cpp). The server relays every edit at once,
// in the order it parses them, and holds none back. Each remote person
// keeps a budget on the server that mirrors the share of the pace it was
// told (msg::editpace; see EDITIDLEMS for the shares), and every edit it
// makes that costs the clients work is charged what the server counts of
// it (coopeditcount) at once: a client keeping its share stays within the
// budget, one whose count differs a little from the server's goes a little
// into debt and is told a burst of 1 until the budget is out of debt
// again, and one past its share by more than its burst is dropped with
// "edits past their pace". Whole-world edits go on only from a full budget
// and within a pace of their own shared by all senders (EDITWHOLEBURST),
// else their sender is told editrefused. A local player is not paced.
// c's edit (or its bot's) of that count: charged to c's budget when c is a
// remote person, which makes it active; false when c was dropped for it.
bool chargeedit(serverclient *c, long long count);
// Whether c's whole-world edit (message type) of that count may go on now:
// EDIT_GO (charged to c's budget and to the pace of whole-world edits),
// EDIT_REFUSED (nothing charged but a floor; c was told editrefused) or
// EDIT_DROPPED (c is gone).
enum { EDIT_GO = 0, EDIT_REFUSED, EDIT_DROPPED };
int admitwholeedit(serverclient *c, int type, long long count);
// Tells the sender that its edit (message type) does not go on: after
// waitms (-1: never), with msg::editrefused.
void refuseedit(serverclient *c, int type, long long waitms);
// The shares of the pace: a remote person counts as active for EDITIDLEMS
// after a paced edit, and for EDITMODEMS after entering edit mode, that
// only once on a map unless it edited since. The pace is divided among
// the active addresses and again among the active connections of each
// (editsharepart of that many parts), every joined client told the share
// it would have as one of them. An active connection that spent less than
// a quarter of its part's rate over the last EDITUSESECONDS (of a part it
// held that long) is told a smaller rate, EDITLIGHTPARTS of its part at
// least and twice what it spent (in halvings of its part), and what that
// leaves goes to the others that made a paced edit within EDITIDLEMS, in
// proportion to their parts.
// Bursts stay each its part of the shared burst. The shares are counted
// again when a connection becomes active or stops being so, and once every
// EDITSHAREMS while any is active; a client is told only a share that
// changed.
enum { EDITIDLEMS = 4000, EDITMODEMS = 1000, EDITUSESECONDS = EDITIDLEMS / 1000, EDITSHAREMS = 1000, EDITLIGHTPARTS = 8 };
// One of that many parts of the pace, as a client is told it: the burst
// and the rate shared out (of several parts, each rate one in
// EDITSHARESPARE less, so that the parts leave some of the pace unspent).
enum { EDITSHARESPARE = 8 };
void editsharepart(long long parts, long long &burst, long long &rate);
// Per server tick: activity that ended, the shares counted again when due,
// and the clients whose budgets came out of debt told their shares again.
void updateeditpace();
// c leaves: its budget stays with its address until it would be full again
// (the next connection from there starts from it), and the others' shares
// grow when it was active.
void leaveeditpace(serverclient *c);
// c entered edit mode (see EDITMODEMS).
void noteeditmode(serverclient *c);
// Tells every joined client its share of the pace now (entering coop edit)
// or only c (it joined); nothing outside the modes with editing.
void telleditshares(serverclient *c = nullptr);
// What c's budget holds now (negative: its debt), the part of the debt a
// whole-world edit left, and the most past its budget c may go.
long long clienteditlevel(serverclient *c);
long long clienteditexcused(serverclient *c);
long long clientedittolerance(serverclient *c);
// What the pace of whole-world edits holds now (negative: its debt).
long long wholeeditpaceleft();
// Forgets the pace of whole-world edits and the budgets that connections
// left to their addresses (a fresh server).
void clearservereditpace();
// Takes a master-server ban "a.b.c.d" (missing parts match anything) and
// drops the joined clients it covers.
void addglobalban(const char *text);
// Claims (wanted privilege, or admin with the admin password) or gives up a
// privilege and announces it; auth name and domain are null without an
// authentication. A trial only says whether it would succeed.
bool setprivilege(serverclient *c, bool claim, const char *answer, const char *authname, const char *authdesc,
                  int wanted, bool force, bool trial);
// The actor kicks (and bans for four hours) the victim; true only for a
// trial that would succeed.
bool kickclient(serverclient *actor, int victim, const char *reason, const char *authname, const char *authdesc,
                int authpriv, bool trial);
// Drops every joined person at the address that the actor, acting with
// that privilege, may kick.
void kickaddress(uint address, serverclient *actor, int privilege);
// Writes the privilege list message: the master mode, then number and
// privilege of every privileged joined client, then -1.
void writeprivilegelist(outpacket &p);
keptscore *lookupkeptscore(serverclient *c, bool create);
void keepscore(serverclient *c);
bool resumescore(serverclient *c);
// Kicks (and bans as the rule says) the players whose team kills reached
// the limit of the rule for the current mode.
void enforceteamkills();

// --- Mode lists, rotation entries, team-kill rules (modelists.cpp) ------------------
// Bit m + 3 stands for mode m; the wildcard bit marks a list that held "*".
enum { MODELIST_WILDCARD = 1 << 26 };
int parsemodelist(const growarray<char *> &words);
struct rotationentry
{
    int modes = 0;
    textbuf map = "";
};
// Entries of mode mask 0 separate the groups.
extern growarray<rotationentry> rotation;
extern int coveredmodes;
bool addrotationentry(int modes, const char *map);
int findrotationentry(int mode, const char *map);
void clearrotation();
struct teamkillrule
{
    int modes = 0, limit = 0, bantime = 0;
};
struct teamkillrecord
{
    uint address = 0;
    int count = 0;
};
extern growarray<teamkillrule> teamkillrules;
extern growarray<teamkillrecord> teamkillrecords;
// Counts n team kills against the actor's address when they count.
void recordteamkill(serverclient *actor, serverclient *victim, int n);
// The rule for the current mode, or null.
const teamkillrule *currentteamkillrule();

// --- Authentication (auth.cpp) ------------------------------------------------------
// Adds the local user (name, domain) or replaces its key and privilege: 3
// when the privilege text begins with "a" or "A", else 2. A key that names
// no point of the curve is kept as none: the user cannot authenticate.
void adduser(const char *name, const char *domain, const char *pubkey, const char *privilege);
void clearusers();
// The privilege of the local user, or 0 when it is not listed.
int userprivilege(const char *name, const char *domain);
// Forgets the client's request, its expected answer and its pending kick;
// the connect reason stays.
void clearauthrequest(serverclient *c);
// Starts a request for the user of the domain (empty: the master server's
// accounts): a challenge to the client, or the master is asked. True while
// the request is pending.
bool startauth(serverclient *c, const char *name, const char *domain);
// The client's answer to its challenge: a right one gives the privilege,
// admits a waiting join or carries out the kick; anything else clears the
// request, and a waiting join is dropped with its connect reason. False
// when the client was dropped.
bool checkauthanswer(serverclient *c, int id, const char *answer, const char *domain);
// The joined client with that request id, or null.
serverclient *findauthrequest(uint id);
// The master refused the request: it is cleared, a waiting join dropped.
void failauthrequest(uint id);

// --- Map changes (mapchange.cpp) ------------------------------------------------
// Starts the map in the mode for everybody: items read from the map file,
// scores and per-map state reset, spawn states sent; remote clients are
// dropped for a local-only mode.
void switchmap(const char *name, int mode);
// The local player's change: an empty name outside edit modes takes the
// rotation's map for the mode, and nothing happens when there is none.
void forcelocalmap(const char *name, int mode);

// --- The rotation and votes (rotation.cpp) -------------------------------------
// 0 votes are free; 1 people without privilege, 2 people below admin, may
// only vote for what the rotation holds.
extern int lockmaprotation;
// Switches to the rotation's map: the next one of the current map's group,
// or (next false) the one the rotation stands at.
void rotatemap(bool next);
// The rotation's map for the mode in place of an empty name, into map (a
// textbuf): the current map's entry, else (on a named map) any entry for
// the mode; false when none.
bool rotationmapfor(int mode, char *map);
// Counts the votes; a majority changes the map. Forced (the intermission is
// over) the best vote with more than one voter wins, else the rotation goes on.
void countvotes(bool force);
// A client's vote for a map and mode: forced by the local player and by
// masters in veto mode, else counted.
void mapvote(serverclient *c, const char *map, int mode);

// --- The map's file (mapfiles.cpp) -----------------------------------------------
// A coop editor's upload: kept for others to fetch (at most 4 MB; nothing
// discards the last one).
void receivemapfile(int sender, const uchar *data, int len);
// Tells everybody (c null) or c who plays a modified map.
void checkmapcrcs(serverclient *c = nullptr);
// Reads the current map's items from its file, when the mode has items.
void loaditemspawns();
// An empty map in place of the current one: no name, checksum, entities or
// items, and none to wait for.
void clearservermap();
// The entities of the map file read for the current map (empty when none).
const growarray<mapentity> &serverentities();
// Forgets an uploaded map.
void dropuploadedmap();

// --- Demos (demos.cpp) ------------------------------------------------------------
// A demo file is gzip of the magic, the version and the protocol (32-bit
// little-endian), then records: match time, channel (0 or 1), length, data.
#define DEMOMAGIC "QUILLMARROW_DEMO"
enum { DEMOVERSION = 1, MAXDEMORECORD = 16 << 20 };
// What a demo file's header says.
enum { DEMO_OK = 0, DEMO_NOTDEMO, DEMO_NEWER, DEMO_OLDER };
// Whether a demo is being recorded, or played back.
bool demorecording();
bool demoplaying();
// Records the match from now on (not in edit and local-only modes).
void startdemorecording();
// Finishes the demo being recorded and keeps it, within maxdemos and maxdemosize.
void stopdemorecording();
// Drops the oldest stored demos so that maxdemos holds with extra more.
void prunedemos(int extra);
int storeddemocount();
// 0 deletes every stored demo, 1..count that one; other numbers nothing.
void cleardemo(int n);
// Frees every stored demo without telling anybody (shutdown and tests).
void clearalldemos();
// The demolist to client cn.
void senddemolist(int cn);
// Stored demo n (1-based, 0 the newest) to c on the file channel, one at a time.
void senddemo(serverclient *c, int n);
void forgetdemopacket(serverclient *c);
// A size as demo descriptions give it: kB up to 1 MiB, MB above.
void describedemosize(char *buf, size_t len, int size);
// Reads a demo file's 24-byte header: DEMO_OK or what is wrong with it.
int checkdemoheader(stream *f);
// Reads a record's channel and length after its time; false when short or
// out of range (a channel other than 0 and 1, a length outside 0..16 MiB).
bool readdemorecord(stream *f, int &channel, int &len);
// Plays "<map>.dmo" back to every client; each server tick sends what is due.
void startdemoplayback();
void readdemorecords();
void stopdemoplayback();

// --- The tick (tick.cpp) ---------------------------------------------------------
// Whether the timed match on the map is over. Without a map nothing is
// timed: until the map rotation starts one at the first join, the server
// that nobody started a map on plays on, as it never reaches an intermission.
bool matchover();
// The time window around a knockback in which fast movement is not held
// against the client: its owner's round trip and variance plus 2500 ms.
int pushrange(serverclient *c);
// Marks a knockback now; clears an exceeded time the push explains.
void setpushed(serverclient *c);
// Tells everybody the match is over and gives the intermission 10 s.
void startintermission();
// Lifts the pause when no joined client may keep it (local, or privileged
// enough for restrictpausegame).
void checkpause();
// Whether some joined client is local or holds at least that privilege.
bool privilegedjoined(int privilege);
extern int restrictpausegame, restrictgamespeed;

// --- The relay of buffered positions and messages (relay.cpp) ---------------------
// What the relay has done since the program started.
struct relaystats
{
    long long flushes = 0;
    long long buffered = 0;  // bytes taken from the clients' buffers, bundle headers included
    long long relayed = 0;   // bytes handed to clients, summed over every packet
    long long copied = 0;    // bytes written into flush buffers
    long long packets = 0;
};
extern relaystats relaycounts;
// The build of one flush from the clients' buffers; true when a packet was
// queued. Benchmarks swap in other builds to compare them with this one.
extern bool (*worldstatebuild)();
bool buildworldstate();


// --- Mode objects (servmodes.cpp) -------------------------------------------------
// What a kill is worth without a mode's own rule: +1 for another player,
// -1 for oneself and, in team modes, for a teammate.
int fragvalue(serverclient *victim, serverclient *actor);

// The objective modes' own rules on the server (capture, capture the flag,
// collect). The server asks the current object at every point where a mode
// may have a say, and plays plain deathmatch when there is none.
struct servmode
{
    virtual ~servmode() {}
    virtual void enterplay(serverclient *) {}
    // The client leaves play: it edits or spectates, or is gone.
    virtual void leaveplay(serverclient *, bool disconnecting) {}
    // Positions are 3 floats; the flags say whether the feet were in a game-clip volume.
    virtual void playermoved(serverclient *, const float *oldpos, bool oldclip, const float *newpos, bool newclip) {}
    virtual bool mayspawn(serverclient *, bool connecting) { return true; }
    virtual void playerspawned(serverclient *) {}
    virtual int fragvalueof(serverclient *victim, serverclient *actor) { return fragvalue(victim, actor); }
    // After fragged went out; actor is null for a suicide.
    virtual void playerdied(serverclient *victim, serverclient *actor) {}
    virtual bool mayswitchteam(serverclient *, const char *oldteam, const char *newteam) { return true; }
    virtual void teamswitched(serverclient *, const char *oldteam, const char *newteam) {}
    // The mode's state for a joining client, or (client null) for everybody.
    virtual void writemodestate(serverclient *, outpacket &, bool connecting) {}
    virtual void modeupdate() {}
    virtual void clearmode() {}
    virtual void setupmode() {}
    virtual void emptymapmode() {}
    virtual void modeintermission() {}
    // A mode that scores teams by its own points hides the frags.
    virtual bool concealsfrags() { return false; }
    virtual int serverteamscore(const char *) { return 0; }
    virtual void listteamscores(growarray<teamscoreentry> &) {}
    // What the info reply adds after a team's name and score; false when
    // nothing was written (the caller writes -1).
    virtual bool writeteaminfo(const char *team, databuffer &reply) { return false; }
};
// One object per objective mode, alive for the program; their rules grow in
// their own files.
// The capture modes: bases converted by standing in them, held for points,
// and giving ammunition (capture) or care (regen capture) to their owners.
struct capturebasestate
{
    float o[3] = { 0, 0, 0 };
    textbuf owner = "", enemy = "";
    int tag = 0, ammotype = 0, ammo = 0;
    int owners = 0, enemies = 0, converted = 0;
    int capturetime = -1;
};
struct capturetally
{
    textbuf team = "";
    int total = 0;
};
struct captureservmode : servmode
{
    enum { MAXBASES = 100 };
    growarray<capturebasestate> bases;
    growarray<capturetally> tallies;
    bool awaitingbases = true;

    void enterplay(serverclient *c) override;
    void leaveplay(serverclient *c, bool disconnecting) override;
    void playermoved(serverclient *c, const float *oldpos, bool oldclip, const float *newpos, bool newclip) override;
    bool mayspawn(serverclient *c, bool connecting) override;
    void playerspawned(serverclient *c) override;
    void playerdied(serverclient *victim, serverclient *actor) override;
    void teamswitched(serverclient *c, const char *oldteam, const char *newteam) override;
    void writemodestate(serverclient *c, outpacket &p, bool connecting) override;
    void modeupdate() override;
    void clearmode() override;
    void setupmode() override;
    void emptymapmode() override;
    bool concealsfrags() override { return true; }
    int serverteamscore(const char *team) override;
    void listteamscores(growarray<teamscoreentry> &list) override;
    bool writeteaminfo(const char *team, databuffer &reply) override;

    // Adds a base by a requested ammo type (negative: a tag) unless the
    // list is full.
    void addbase(int ammotype, const float *o);
    // Sends the base's state to everybody.
    void sendbasestatus(int i);
    // The team moved from old to new (clipped ones count as nowhere).
    void updatebaseoccupancy(const char *team, const float *oldpos, bool oldclip, const float *newpos, bool newclip);
    // The base list is known: sent to everybody, the living enter the bases.
    void basesready();
    capturetally &tallyof(const char *team);
};
struct ctfservmode;
struct collectservmode;
extern captureservmode captureobject;
extern ctfservmode ctfobject;
extern collectservmode collectobject;
// The object for a mode's flag word (capture before ctf before collect), or null.
servmode *servmodefor(int flags);
// servmodeobject becomes the current mode's object.
void selectservmode();

// --- The bot manager (botmanager.cpp) ---------------------------------------------
// Bots are played by their owners' programs; the server decides which exist,
// who owns each, their teams, and when an owner restarts one. Owners are
// joined people, not spectators unless local or privileged.
// The eligible owner with the fewest bots (the first joined of equals), not exclude.
serverclient *findbotowner(serverclient *exclude);
// The bot goes to the owner (to restart it there), or to nobody.
void assignbotowner(serverclient *bot, serverclient *owner);
// A new bot, or an ownerless one taken up again; false at the limit of owned
// bots (a negative limit is 32, the most there may ever be).
bool createbot(int skill, int limit);
// Announces the bot's going and frees it.
void deletebot(serverclient *bot);
// Deletes the last bot that has an owner; false when there is none.
bool removeonebot();
void deleteallbots();
// Gives each of the client's bots, from its last, to the owner with the fewest.
void handoverbots(serverclient *c);
// The upkeep has work once a person joins, leaves, spectates or changes team.
void markbotrefresh(serverclient *c);
// Deletes an ownerless bot; otherwise, when due, announces it and has its owner restart it.
void sendbotinit(serverclient *bot);
// Players in play by team, most first (names ascending among equals); with
// fewer than two teams "good" and "evil" are listed too.
struct teamcount
{
    char team[MAXTEAMNAME + 1] = "";
    int count = 0;
};
void countteammembers(growarray<teamcount> &teams);
// The team with the fewest players in play, or "".
const char *smallestteam();
// Moves bots from the largest teams to the smallest until none has two more.
void balancebotteams();
// The teams of a map change: "good" and "evil" take turns picking the best
// rated players while they do not lead.
void autoassignteams();
// Balancing comes back on at a map change unless a privileged player is in.
void resetbotbalance();
// The upkeep, once a tick while the game runs: balance, restarts, owners.
void maintainbots();

// --- Capture the flag, protect and hold (ctf.cpp) --------------------------------
// A flag as the server keeps it: at home (owner -1, droptime 0), carried
// (owner >= 0) or lying dropped (owner -1, droptime not 0). Times are servergamemillis.
struct flagstate
{
    int index = 0;
    int version = 0;          // counts takes, drops, returns, resets and scores
    int spawnindex = -1;      // hold: the hold spot it stands at
    float droppos[3] = { 0, 0, 0 }, spawnpos[3] = { 0, 0, 0 };
    int team = 0;             // 1 "good", 2 "evil"; 0 in hold
    servertime droptime = 0, owntime = 0;
    int owner = -1;
    int dropcount = 0;        // takes in a row by its last dropper; INT_MAX: the team-killer may not
    int dropper = -1;
    servertime invisiblesince = 0; // protect: hidden from then on for 20 s; 0 visible
};
// The flags modes share one object: plain ctf, protect (a team carries its
// own flag and touches the enemy's) and hold (one neutral flag at spots).
enum { MAXFLAGS = 20, MAXHOLDSPAWNS = 100, FLAGRESETMILLIS = 10000, FLAGHIDEMILLIS = 20000, HOLDMILLIS = 20000,
       FLAGLIMIT = 10 };
struct ctfservmode : servmode
{
    growarray<vec3> holdspawns;
    growarray<flagstate> flags;
    int scores[2] = { 0, 0 };
    bool awaitingflags = true;   // no flag list for the map yet

    void leaveplay(serverclient *c, bool disconnecting) override;
    bool mayspawn(serverclient *c, bool connecting) override;
    void playerdied(serverclient *victim, serverclient *actor) override;
    bool mayswitchteam(serverclient *, const char *oldteam, const char *newteam) override;
    void teamswitched(serverclient *c, const char *oldteam, const char *newteam) override;
    void writemodestate(serverclient *, outpacket &p, bool connecting) override;
    void modeupdate() override;
    void clearmode() override;
    void setupmode() override;
    void emptymapmode() override;
    bool concealsfrags() override { return true; }
    int serverteamscore(const char *team) override;
    void listteamscores(growarray<teamscoreentry> &list) override;

    // Drops (or in protect, at its home, returns) every flag the client
    // carries; penalty marks them as not to be taken by the dropper.
    void dropcarriedflags(serverclient *c, int dropper, bool penalty);
    // Moves the flag to a random other hold spot.
    void pickholdspot(flagstate &f);
    // Home again: not dropped, no owner, hidden from invisiblesince (0 visible).
    void returnflag(flagstate &f, servertime invisiblesince = 0);
    // The score of team number 1 or 2, changed by delta; 0 for any other.
    int addscore(int team, int delta);
    void forgetdropper(serverclient *c);
};
// The stored map entities of the current map (mapfiles.cpp).
const growarray<mapentity> &servermapentities();
extern int ctftkpenalty;

// --- Skull collector (collect.cpp) -----------------------------------------------
// A base of the collect modes: deliveries and thefts happen there.
struct skullbasestate
{
    int index = 0;
    int team = 0;             // 1 "good", 2 "evil"
    float o[3] = { 0, 0, 0 };
    servertime lasttheft = 0; // servermillis of the last delivery or theft; 0 none
};
// A skull lying in the world. Its team is t for a skull of team t's own
// player (or thief), -t for one a player of team t carried and dropped.
struct skullstate
{
    int id = 0;
    int team = 0;
    servertime created = 0;   // servergamemillis
    float o[3] = { 0, 0, 0 };
    int yaw = 0;
    int dropper = 0;          // client number; ~b when stolen from base b; SKULLGONE once its dropper left
};
enum { MAXSKULLBASES = 20, MAXCARRIEDSKULLS = 5, SKULLLIFEMILLIS = 10000, SKULLTHEFTMILLIS = 5000, MAXSTOLENSKULLS = 5,
       SKULLLIMIT = 50, SKULLGONE = INT_MIN };
struct collectservmode : servmode
{
    growarray<skullbasestate> bases;
    growarray<skullstate> skulls;
    int scores[2] = { 0, 0 };
    int lastskullid = 0;
    bool awaitingbases = true;   // no base list for the map yet

    void leaveplay(serverclient *c, bool disconnecting) override;
    bool mayspawn(serverclient *c, bool connecting) override;
    void playerdied(serverclient *victim, serverclient *actor) override;
    bool mayswitchteam(serverclient *, const char *oldteam, const char *newteam) override;
    void writemodestate(serverclient *, outpacket &p, bool connecting) override;
    void modeupdate() override;
    void clearmode() override;
    void setupmode() override;
    void emptymapmode() override;
    bool concealsfrags() override { return true; }
    int serverteamscore(const char *team) override;
    void listteamscores(growarray<teamscoreentry> &list) override;

    // The victim's own skull and, unless team-killed, the ones it carried
    // fall around it; its oldest drops past the limit go.
    void dropskulls(serverclient *victim, bool teamkilled);
    // A new skull id: one past the last, 1 again where it would turn negative.
    int nextskullid();
    // Removes skull i: the last one takes its place.
    void removeskull(int i);
    int *scoreof(int team) { return team == 1 || team == 2 ? &scores[team - 1] : nullptr; }
};
