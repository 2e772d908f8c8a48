// The game protocol: the numbered messages both ends speak, the game modes
// table, and the client's protocol side. What the engine calls of it is
// declared in engine/gamehooks/gamehooks.h.
#pragma once

#include "engine/gamehooks/gamehooks.h"
#include "foundation/geom.h"
#include "foundation/tools.h"

struct identifier;
struct stream;
struct databuffer;
struct outpacket;
struct dynent;
struct playerent;
struct botstate;
struct botgoal;

// A name as players see it, on the client and on the server: printable, no
// whitespace, at most 15 characters, "unnamed" when nothing is left.
void cleanplayername(char *dst, const char *src);
// The ignore list: chat of these client numbers is not shown.
bool isignored(int cn);
void unignoreclient(int cn);
void clearignores();
// The client number a command argument names (a number or a player's name), or -1.
int findplayerarg(const char *arg);
// Asks for the map in the mode: a ballot to a remote server; otherwise the
// local server changes its map, and the player joins it when not connected.
void requestmapmode(const char *name, int mode);
// Prints who set which map variable to what.
void announcemapvar(const playerent *d, const identifier *id);
// Applies every message of a channel-1 buffer: from the server itself (cn -1,
// no player) or, inside a bundle, from client cn (its player, or null when unknown).
void readmessages(int cn, playerent *d, databuffer &p);
// What the server's greeting said: the session, its description and auth
// domain (at most 259 characters each), and the master mode it announced last.
extern int sessionid, clientmastermode;
// Counts the resets of the session (disconnects).
extern int sessioncount;
extern char serverdescription[], serverauthdomain[];
// The join request answering the greeting (the stored connect password is
// used for the answer and wiped), into p or sent reliably.
void buildjoinrequest(outpacket &p);
void sendjoinrequest();
// The answer to a password challenge: 48 hex digits of "cn session password".
bool hashsessionpass(int cn, int session, const char *password, char *out, size_t size);
// The paused flag and game speed (clamped to 10..1000) the server announces.
void setclientpaused(bool on);
void setclientspeed(int speed);
// The game speed in percent (100 normal).
int clientspeed();
// Whether a demo is playing back.
extern bool demoplayback;

// --- Messages --------------------------------------------------------------
// A packet is a run of messages, each its type number and then its fields,
// with nothing between them: a reader has to know every field of a message
// (or its size from messagelengthlookup) to find the next one. The protocol
// version travels in the server's greeting and in demo headers.
enum { PROTOCOL_VERSION = 259, NUMMESSAGES = 115 };

// Guns 0..6: fist, shotgun, chaingun, rocket launcher, rifle, grenade
// launcher, pistol; 7..11 the monsters' attacks and the barrel.
enum { NUMGUNS = 12 };
enum { GUN_FIST = 0, GUN_SG, GUN_CG, GUN_RL, GUN_RIFLE, GUN_GL, GUN_PISTOL, GUN_FIREBALL, GUN_ICEBALL, GUN_SLIMEBALL,
       GUN_BITE, GUN_BARREL, NUMPLAYERGUNS = GUN_FIREBALL };

// One gun: the game sound of a shot (-1 none), the wait after a shot (ms),
// the damage of a ray, a direct hit or an explosion's centre, the scatter of
// a ray's end per 1024 units of shot, the speed of what it launches (0: hit
// scan), the recoil, the longest shot (0: unlimited), the rays of a shot,
// the push of a hit, the explosion radius (0: none), a grenade's lifetime
// (ms), the name, the folder of the held models (none for the monsters'
// attacks and the barrel) and the glow particle of a monster's ball.
struct gunstats
{
    int sound, attackdelay, damage, spread, projectilespeed, kick, range, rays, hitpush, blastradius, lifetime;
    const char *name, *modelfolder;
    short trailparticle;
};
extern const gunstats guns[NUMGUNS];
// A gun by number ("3", "0x3"; any value) or by its two-letter code ("RL",
// any case), or -1.
int parsegunname(const char *name);
// The most rays any gun fires in one shot.
int maxgunrays();

// The game's map entity types, after the engine's 0..7. ORDER: these are
// the numbers map files store; never renumber.
enum
{
    I_SHELLS = 8, I_BULLETS, I_ROCKETS, I_ROUNDS, I_GRENADES, I_CARTRIDGES, I_HEALTH, I_BOOST, I_GREENARMOUR,
    I_YELLOWARMOUR, I_QUAD, TELEPORT, TELEDEST, MONSTER, CARROT, JUMPPAD, BASE, RESPAWNPOINT, BOX, BARREL, PLATFORM,
    ELEVATOR, FLAG, MAXENTTYPES,
    I_FIRSTITEM = I_SHELLS, I_LASTITEM = I_QUAD
};
inline bool isitemtype(int type) { return type >= I_FIRSTITEM && type <= I_LASTITEM; }
inline bool isammotype(int type) { return type >= I_SHELLS && type <= I_CARTRIDGES; }

// One item type: what a pickup adds and the cap, the game sound of a pickup,
// the short name, the cell of the HUD icon sheet, and the gun an ammo item
// fills or the armour kind an armour gives (1 green, 2 yellow).
struct itemstat
{
    int add, max, sound;
    const char *name;
    int icon, info;
};
// The row of an item type (I_SHELLS..I_QUAD), or null for any other type.
const itemstat *itemstatof(int type);

// Life states as client, server and messages carry them.
enum { CS_ALIVE = 0, CS_DEAD, CS_SPAWNING, CS_LAGGED, CS_EDITING, CS_SPECTATOR };

// Channels (CHAN_*) are the engine's: engine/gamehooks/gamehooks.h.

// Message numbers. ORDER: these are wire values; never renumber.
namespace msg
{
    enum
    {
        joinrequest = 0, serverhello, welcomestart, playerinfo, posupdate, chattext, soundcue, playerleft,
        fireshot, explosionhits, selfkill, fragged, damagereport, knockback, shoteffect, blasteffect,
        spawnrequest, spawnloadout, spawnconfirm, forcedkill, weaponswitch, playertaunt, mapswitch, mapballot,
        teamscores, itemappear, itemclaim, itemgranted, teleportused, padlaunch, latencyprobe, latencyecho,
        pingreport, timeleft, endmission, servertext, itemstates, stateresume, editmodeswitch, entityupdate,
        faceedit, texedit, matedit, flipedit, copyedit, pasteedit, rotateedit, replaceedit,
        deleteedit, remipedit, mapreset, maprequest, mapfile, clipdata, mapvarset, mastermodechange,
        kickrequest, banclear, privilegelist, spectatechange, privilegeclaim, teamchange, baselist, basestatus,
        basetally, ammorefill, baseheal, spawnwarning, demolistrequest, demolist, demorequest, demofile,
        playbackstate, recordtoggle, recordstop, demodelete, flagtaken, flagreturned, flagreset, flaghidden,
        flagdroprequest, flagdropped, flagscored, flaglist, teamchat, clientbundle, authrequest, authkickrequest,
        authchallenge, authanswer, authdemand, pausestate, speedstate, botadd, botremove, botinfo,
        botsource, botcap, botteambalance, mapchecksum, mapcheckrequest, namechange, modelchange, teamrequest,
        skulllist, skulltaken, skullsexpired, skullsdropped, skullsdelivered, skullsstolen, servercommand, demodata,
        editcharge, editpace, editrefused
    };
}
// editpace (server to client): the burst and the rate, in edit units, of
// the share of the pace of all senders' edits that the server gives this
// client now; its own pace of edits keeps to it. editcharge (what an older
// sender declared its pace charged its next edit) stays a valid message,
// read and ignored: no count but the message's own decides anything.
// editrefused (server to client): the type of an edit of this client's
// that the server did not relay (a whole-world edit the pace of those
// cannot take now, or a map it has none of to send) and the milliseconds
// until it may, -1 when it may not: the client, which waited for it to come
// back, takes it that it never ran.

// (message number, declared size) pairs ended by number -1. The size counts
// the type itself when every field is a packint; 0 marks a message of
// variable length. teleportused, padlaunch and clipdata have no pair.
struct messagelength { int type, size; };
extern const messagelength messagelengths[];
// The declared size of a message type: -1 for a type without a pair or
// outside 0..114, 0 for variable length, otherwise the number of ints.
int messagelengthlookup(int type);
// The 42 types a client must never send.
enum { NUMSERVERONLY = 42 };
extern const int serveronlymessages[NUMSERVERONLY];
bool isserveronlymessage(int type);
// The message's name ("joinrequest"), or null outside 0..114.
const char *messagename(int type);

// --- Game modes ------------------------------------------------------------
// Every mode-dependent decision tests bits of the mode's flag word; an
// invalid mode number has no flags.
enum
{
    M_TEAMMODE = 1 << 0, M_NOITEMS = 1 << 1, M_NOAMMO = 1 << 2, M_INSTA = 1 << 3, M_EFFICIENCY = 1 << 4,
    M_TACTICS = 1 << 5, M_CAPTURE = 1 << 6, M_REGEN = 1 << 7, M_CTF = 1 << 8, M_PROTECT = 1 << 9,
    M_HOLD = 1 << 10, M_EDIT = 1 << 12, M_DEMO = 1 << 13, M_LOCALONLY = 1 << 14, M_LOBBY = 1 << 15,
    M_DMSP = 1 << 16, M_CLASSICSP = 1 << 17, M_COLLECT = 1 << 19
};
struct modeentry
{
    const char *name;
    int flags;
    const char *description; // null for the local-only modes
};
// Modes -3..22; the row of mode m is at m + 3.
enum { STARTMODE = -3, NUMMODES = 26, INVALIDMODE = 2147483647 };
extern const modeentry modetable[NUMMODES];

// Unsigned arithmetic: every int, the invalid start value included, is safe.
inline bool validmode(int mode) { return uint(mode) - uint(STARTMODE) < uint(NUMMODES); }
inline int modeflagsof(int mode) { return validmode(mode) ? modetable[mode - STARTMODE].flags : 0; }
inline bool modehas(int mode, int flags) { return (modeflagsof(mode) & flags) != 0; }
inline bool modehasall(int mode, int flags) { return (modeflagsof(mode) & flags) == flags; }
// The mode's name, or fallback for an invalid mode.
const char *modenameof(int mode, const char *fallback);
// The mode's description, or null.
const char *modedescriptionof(int mode);

// The predicates the script commands of the same names answer.
inline bool m_noitems(int m) { return modehas(m, M_NOITEMS); }
inline bool m_noammo(int m) { return modehas(m, M_NOITEMS | M_NOAMMO); }
inline bool m_insta(int m) { return modehas(m, M_INSTA); }
inline bool m_tactics(int m) { return modehas(m, M_TACTICS); }
inline bool m_efficiency(int m) { return modehas(m, M_EFFICIENCY); }
inline bool m_capture(int m) { return modehas(m, M_CAPTURE); }
inline bool m_regencapture(int m) { return modehasall(m, M_CAPTURE | M_REGEN); }
inline bool m_ctf(int m) { return modehas(m, M_CTF); }
inline bool m_protect(int m) { return modehasall(m, M_CTF | M_PROTECT); }
inline bool m_hold(int m) { return modehasall(m, M_CTF | M_HOLD); }
inline bool m_collect(int m) { return modehas(m, M_COLLECT); }
inline bool m_teammode(int m) { return modehas(m, M_TEAMMODE); }
inline bool m_demo(int m) { return modehas(m, M_DEMO); }
inline bool m_edit(int m) { return modehas(m, M_EDIT); }
inline bool m_lobby(int m) { return modehas(m, M_LOBBY); }
inline bool m_sp(int m) { return modehas(m, M_DMSP | M_CLASSICSP); }
inline bool m_dmsp(int m) { return modehas(m, M_DMSP); }
inline bool m_classicsp(int m) { return modehas(m, M_CLASSICSP); }
// Timed modes end by the clock: valid and none of edit, demo, local-only.
inline bool m_timed(int m) { return validmode(m) && !modehas(m, M_EDIT | M_DEMO | M_LOCALONLY); }

// A team's score as a mode object lists it (the name is the mode's own);
// teamscoreorder puts higher scores first, then names in ascending order.
struct teamscoreentry
{
    const char *team;
    int score;
};
bool teamscoreorder(const teamscoreentry &a, const teamscoreentry &b);

// The objective modes' own rules on the client (capture, capture the flag,
// collect). The game core, HUD, scoreboard, messages and bots ask the
// current object and play plain deathmatch when there is none.
// ORDER: the operations stand in the order every mode binds them.
struct clientmode
{
    virtual ~clientmode() {}
    virtual void loadmodeassets() {}
    // The width at the right of the console that the mode's HUD keeps free.
    virtual int consoleclipwidth(int, int) { return 0; }
    // The mode's own HUD (radar, scores) for the HUD's player, on a w x h
    // screen, drawn in the HUD's space 1800 units high.
    virtual void drawmodehud(const playerent *, int, int) {}
    // The mode's own objects in the world, drawn in every model pass.
    virtual void drawmodeworld() {}
    virtual void onrespawn(playerent *) {}
    virtual void startmodemap() {}
    virtual void touchmodeitems(playerent *) {}
    // Seconds the player still has to wait before it may spawn; below 0 the
    // HUD shows no countdown.
    virtual int spawndelay(const playerent *) { return 0; }
    // Places the player for a new life: at a player start by default.
    virtual void choosespawn(playerent *d);
    // The mode's own item list (bases, flags, skull bases) for the server.
    virtual void writemodeitems(outpacket &) {}
    virtual void onplayerleave(playerent *) {}
    virtual void onmatchend() {}
    // A mode that scores teams by its own points: the scoreboard leaves out
    // the frags and takes the teams' scores from here.
    virtual bool hidesfrags() { return false; }
    virtual int teamscoreof(const char *) { return 0; }
    virtual void collectteamscores(growarray<teamscoreentry> &) {}
    // The bots' say in the mode: goals to consider, and whether the mode
    // took over the bot's current state (waiting, defending, pursuing).
    virtual void botfindgoals(playerent *, botstate &, growarray<botgoal> &) {}
    virtual bool botcheckgoal(playerent *, botstate &) { return false; }
    virtual bool botdefend(playerent *, botstate &) { return false; }
    virtual bool botpursue(playerent *, botstate &) { return false; }
};
// The object for a mode's flag word (capture before ctf before collect), or null.
clientmode *clientmodefor(int flags);
// The current mode's object, or null; chosen from the current mode's flags.
clientmode *currentclientmode();
void selectclientmode();
// The two teams of the objective modes: "good" 1, "evil" 2, any other 0.
int teamnumber(const char *team);
// Its inverse: "good" for 1, "evil" for 2, "" for any other.
const char *teamname(int team);
// For the modes that keep the two teams' scores as a pair, "good" first:
// the team's score (0 for any other team), and the scores that are not 0
// as entries in that order.
int pairedteamscore(const int scores[2], const char *team);
void listpairedteamscores(const int scores[2], growarray<teamscoreentry> &list);
// Puts a mode object in place until the next selectclientmode (tests).
void setclientmode(clientmode *m);
// Sets the local player's model and tells the server.
void sendplayermodel(int model);

// Master modes -1..4.
enum { MM_AUTH = -1, MM_OPEN = 0, MM_VETO, MM_LOCKED, MM_PRIVATE, MM_PASSWORD, MM_START = MM_AUTH, MM_COUNT = 6 };
// The master mode's name ("open"), or fallback outside -1..4.
const char *mastermodenameof(int mode, const char *fallback);

// The client's modes: the current one (set by a map switch) and the one the
// next map request asks for; both start invalid.
extern int currentmode, nextmode;
// Stores the mode for the next map request; refuses, with a console error,
// a local-only or invalid mode while in multiplayer.
bool choosenextmode(int mode);
// Runs the server's map switch: the mode becomes the current and next one
// (a local-only mode in multiplayer is refused for the first playable one),
// then the map loads; a map that cannot load gives an empty map and an error.
void applymapswitch(const char *name, int mode);
// How a map switch loads a map and starts an empty one (tests replace them).
extern bool (*mapswitchload)(const char *name);
extern void (*mapswitchblank)();
// Edit operations: 0 face, 1 texture, 2 material, 3 flip, 4 copy, 5 paste,
// 6 rotate, 7 replace, 8 delete, 9 remip.
enum { EDIT_FACE = 0, EDIT_TEX, EDIT_MAT, EDIT_FLIP, EDIT_COPY, EDIT_PASTE, EDIT_ROTATE, EDIT_REPLACE, EDIT_DELETE, EDIT_REMIP };
// The selection of an edit message (faceedit .. deleteedit): its 13 ints in
// the order sent (origin, size in grid units, grid, orientation, cx, cxs,
// cy, cys, corner).
struct selinfo;
selinfo readeditselection(databuffer &p);
// The cells of the box an edit message works on, as the sender's editor
// counts them: a face push the layer at the face, a turn its square, a paste
// the cells of the clipboard it pastes, the others their box (sizes below 0
// count none, each at most a world of cells).
long long editmessagecells(int type, const selinfo &sel, long long clipcells);
// The one count of an edit message, from the message alone (the editor's
// editopcost): editboxcost of those cells at the message's grid, and for a
// texture replace, a remip or a new map (which every client runs on the
// whole world) EDITFLOOR + EDITWHOLEWORLD. The server charges it against
// the pace of all senders, and the sender's own client charged its local
// pace exactly that much before it sent the message (a whole-world edit
// when the server sends it back and it runs).
long long editmessagecost(int type, const selinfo &sel, long long clipcells);
// The editor's operation (EDITOP_*) of an edit message type: the selection
// edits, remipedit and mapreset; -1 for any other type.
int editopofmessage(int type);
// The scale of the last new map announced (-2 before any).
extern int lastsentnewmap;
// The map asked for with /getmap replaces the world: from the request until
// it has loaded (endmaphold) the edit messages received are held, in order
// (heldeditcount of them), and run after the load; the player's own edits
// are refused meanwhile. A map switch or a disconnect drops them
// (dropmaphold). A player who leaves meanwhile (noteplayerleaving, before
// the record goes) leaves the hold what its held edits need. The hold keeps
// at most MAXHELDMESSAGES messages of MAXHELDBYTES bytes (some minutes of
// every sender's pace, a hundred packed clipboards): past that the map is
// given up, and what was held runs at once, in order, on the world as it
// was (the map is not loaded when it comes).
enum { MAXHELDMESSAGES = 16384, MAXHELDBYTES = 8 << 20 };
void startmaphold();
void endmaphold();
void dropmaphold();
bool mapholding();
int heldeditcount();
void noteplayerleaving(playerent *d);
// Whether the others can rebuild the local clipboard: -1 after it was sent,
// 0 after a copy; a player joining or a map going up adds 1 from 0 on
// (noteclipboardstale), and a paste above 0 sends the clipboard first.
extern int clipboardstate;
void noteclipboardstale();
// The local clipboard packed, as clipdata in a reliable packet of its own
// (both lengths 0 when it cannot be packed).
void sendeditbuffer();

// --- Position updates --------------------------------------------------------
// One decoded position update: feet position, angles in whole degrees as the
// layout keeps them, velocity and falling vector rebuilt from direction and
// whole-unit length.
struct positionupdate
{
    int cn = -1, physstate = 0, lifebit = 0, move = 0, strafe = 0;
    bool clipmaterial = false;
    vec3 feet, vel, falling;
    float yaw = 0, pitch = 0, roll = 0;
};
// Yaw and pitch as the two-byte angle pair (yaw 0..359 + 360 x pitch 0..180), and back.
int packangles(float yaw, float pitch);
void unpackangles(int v, float &yaw, float &pitch);
// Appends the player's position update (type included).
void writeposition(outpacket &p, const dynent &d);
// Reads one position update after its type; the caller tests the overread flag.
void readposition(databuffer &p, positionupdate &u);
// Reads a packet of the position channel and moves the players it names; any
// message that does not belong there ends the connection.
void readpositions(databuffer &p);

// --- Sending -------------------------------------------------------------------
// Whether a session with a server (remote or local) is up, and a remote one.
extern bool sessionconnected, sessionremote;
// Packs a message for the next flush; false when not connected, or (with a
// console error) when it does not fit a packet. Format letters: r reliable;
// c a dynent * the message speaks for; i an int (iN: N ints); f a float
// (fN: N floats); v a count and an int array; s a text. A value count that
// differs from the declared size of the type is a fatal error.
bool queuemessage(int type, const char *format, ...);
// The channel-1 packet of everything queued (and a latency probe when due);
// empties the queue. The caller owns the packet.
struct _ENetPacket *buildmessagepacket();
void flushmessages();
// Where flushmessages sends the packet it built: to the server (a test
// takes the packets instead; the taker owns them).
extern void (*sendmessagepacket)(struct _ENetPacket *packet);
// The local player's position update on channel 0.
void sendpositions();
// The body's position update alone in its own channel-0 packet, at once
// (alive or editing bodies only); it goes before a teleport or jump pad message.
void sendpositionnow(const dynent *d, bool reliable);
// Positions and queued messages, at most every 33 ms unless forced.
void sendupdates(bool force);
void clearmessagequeue();

// Asks the next flush to report the map's checksum and the items the map
// holds; cancelitemreport drops the second (the server knows them).
void requestmapreports();
void cancelitemreport();
// Whether the next flush reports the checksum and the items.
bool mapchecksumpending();
bool itemreportpending();
