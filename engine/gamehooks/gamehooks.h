// The engine's whole contract with the game: every call the engine makes into
// the game is declared here, and the game (game/) defines it. The engine
// includes nothing of game/; the game's own calls into the engine use the
// engine folders' public headers. Two more hooks belong to the script
// language, which includes only the foundation: checkedittoggle,
// mapvarallowed and sendmapvar, declared in engine/script/script.h.
#pragma once

#include "foundation/tools.h"

struct databuffer;
struct g3d_gui;
struct mapentity;
struct outpacket;
struct vec3;
struct physbody;
struct selinfo;
struct serverclient;
struct stream;
struct vec3;
struct worldentity;

// --- The player and the camera ---------------------------------------------------
// Makes the local player record (start-up).
void createlocalplayer();
// The local player's body (null before it is made).
physbody *localplayer();
// The bodies of players, then monsters, then movable objects; 0 is the local
// player; null at dynentcount and past it.
int dynentcount();
physbody *dynentat(int i);
// The attack key's state (a press respawns a dead player), and whether the
// local player may jump now (asking first respawns a dead one).
void setattack(bool on);
bool mayjump();
// The local player's movement-key flags (the player made when missing):
// 0 left, 1 right, 2 forward, 3 backward.
uchar &localmovementkey(int key);
// Whether the local player is a spectator (chooses the spectator bindings).
bool localplayerspectating();
// Called at the start of the camera update.
void followcamera();
// Whether the viewed player is dead (the camera then detaches).
bool viewerdead();
// Whether the third-person camera collides with the world.
bool cameracollides();
// Whether mouse look may turn the camera: not while a remote server keeps
// the game paused, unless editing.
bool lookallowed();

// --- Physics ----------------------------------------------------------------------
// Whether the body may steer: every body but a player that taunted within
// the last second.
bool maymove(const physbody *body);
// What physics reports of a body: floorlevel 1 a jump, -1 a landing;
// liquidlevel -1 entering, 1 leaving the liquid of volume material.
void physicsevent(physbody *body, bool local, int floorlevel, int liquidlevel, int material);
// A living body fell below the world or touched a deadly material.
void killself(physbody *body);
// The body ran into other along the normal n (pointing toward the body); a
// monster or movable object landing on another body remembers it.
void stackcollision(physbody *body, physbody *other, const vec3 &n);

// A bouncer hit the world with that outward normal (gibs leave blood).
void bouncesplat(physbody *body, const vec3 &normal);

// --- Effects ---------------------------------------------------------------------
// Each frame's lights of the flying rockets and grenades (the dynamic lights ask).
void projectilelights();
// Keeps a particle from start to end that follows its owner on the owner's
// gun and aim; a light's origin and its first-person origin likewise.
void followmuzzle(const physbody *owner, vec3 &start, vec3 &end);
void followmuzzlelight(const physbody *owner, vec3 &origin, vec3 &fporigin);

// The light computed for a body's model; the game may change it.
void adjustactorlight(physbody *body, vec3 &colour, vec3 &dir);

// --- Each frame ----------------------------------------------------------------------
// The game's per-frame update: the server connection and what goes to it.
void updategame();
// Whether the client-side game is paused.
bool clientpaused();
// ms times the game speed percentage (the caller divides by 100).
int clientspeedscale(int ms);
// The game's models; the first-person gun.
void drawgamemodels(bool mainpass);
void drawviewgun();
// The player model of that number, team and weapon, drawn for a menu's
// picture inside the viewport and camera that the GUI's preview set up.
void drawplayerpreview(int model, int team, int weapon);
// Per GUI frame: adds the scoreboard's window while it is shown.
void addscoreboardgui();
// Width the game mode keeps free at the right of the console on a w x h screen.
int modeconsoleclip(int w, int h);

// --- The HUD -------------------------------------------------------------------------
// The crosshair slot of this frame (-1 none, 0 default, 1 teammate, 2 hit)
// and its colour, 0..1 per channel.
int choosecrosshair(float &r, float &g, float &b);
// The file a crosshair slot shows until a script loads another.
const char *crosshairfile(int slot);
// The game's HUD over a w x h canvas, and the fraction of the screen height
// above its status bar.
void drawgamehud(int w, int h);
float abovehudfraction();
// Whether the current mode shows a radar, which the renderer's mini-map feeds.
bool wantsminimap();

// --- The map's entities (the engine's entity store works on this list) -------------
// The list of map entity records; indices are the entities' names everywhere.
growarray<worldentity *> &mapentities();
// A new record: flags clear, white light from above, no partner.
worldentity *newmapentity();
void freemapentity(worldentity *e);
// Frees every map entity and empties the list (map reset).
void clearmapentities();
// Type names: the engine's 0..7, the game's from 8; empty past the last.
const char *enttypename(int type);
// Whether a game entity looks for a partner, and which candidates it takes.
bool entattaches(const worldentity &e);
bool entattachtarget(const worldentity &e, const worldentity &candidate);
// Adjusts an entity placed in edit mode.
void orientnewentity(worldentity &e);
// The game's own description of an entity; false to use the generic text.
bool describegameentity(const worldentity &e, char *buf);
// Extra text shown after an entity's type name.
const char *entinfotext(const worldentity &e);
// The model the game shows for an entity, or none.
const char *entmodelname(const worldentity &e);
// The game's own markers of an entity in edit mode.
void drawentityguides(const worldentity &e, bool colours);
// The height above the floor at which a game entity settles.
float entdropheight(const worldentity &e);
// An entity changed; local changes are sent to the other players.
void onentityedit(int index, bool local);
// The animation (and its start time) of a map model drawn with EF_ANIMATED;
// both are left alone when the game has none for it.
void mapmodelanim(const worldentity &e, int &anim, int &basetime);

// --- Each map, and what map files carry of the game ----------------------------------
// The current map name (empty when none) and the hook after a map started.
const char *curmapname();
void onmapload(const char *name);
// The game's identity, naming its configuration script and stored in map files.
const char *gameidstring();
// The game mode's text for the loading screen, or none; loads the game's
// models and sounds for a new map.
const char *modeinfotext();
void loadgameassets();
// Bytes of game data stored after each entity (0 in this game).
int entextrasize();
// The game's own upgrade of an entity read from a map of that version;
// extras are its entextrasize bytes, or none.
void upgradegameentity(mapentity &e, const uchar *extras, int version);
// The game's own block of a map file.
void readmapextras(const uchar *data, int len);
// What the game writes of its own into a map: the block, and the
// entextrasize bytes of one entity.
void writemapextras(bytevector &out);
void writeentextras(const mapentity &e, uchar *out);

// --- Editing with other players --------------------------------------------------------
// Sends an edit operation on the selection to the other players (edit modes only).
void sendeditop(const selinfo &sel, int op, int arg1, int arg2, float arg3);
// Asks for the map in coop edit mode.
void requesteditmap(const char *name);
// Sends a new map of that scale (-1: the world was enlarged).
void sendnewmap(int scale);
// Sends the local player's whole-world edit (remip, new or larger world,
// texture replace) to the server at once, with what was queued before it,
// not at the next frame's flush; false when it cannot go (no coop edit game).
struct editop;
bool sendwholeworldedit(const editop &e);
// The wait for a whole-world edit or a map (op: EDITOP_* or EDITWAIT_MAP)
// ended without an answer from the server.
void editwaitexpired(int op);
// The local player enters edit mode: the game clears what must not stay.
void prepareedit();
// The local player's side of an edit-mode switch: entering, its state is
// kept and it becomes an editor; leaving, it takes the kept state back and
// stands on its feet in a free spot.
void playereditmode(bool on);
// The player switched edit mode itself (not forced): the game tells the
// server and puts the player's death and scoreboard right.
void edittoggled(bool on);

// --- The server browser ----------------------------------------------------------------
// The columns of the server list, from 0: begins column i as a list with
// its title; false (nothing drawn) past the last.
bool beginservercolumn(g3d_gui &g, int i);
void endservercolumn(g3d_gui &g, int i);
// One server's cell of column i as buttons, the same number of lines in
// every column; true when it was clicked. ping
// is -1 until the server answered; attributes are the integers of its info
// reply (protocol, mode, seconds left, most players, master mode) as far as
// it sent them.
bool drawservercell(g3d_gui &g, int i, const char *host, int port, const char *description, const char *map,
                    int ping, const growarray<int> &attributes, int players);
// Whether a server's info reply speaks the game's protocol (its first attribute).
bool sameprotocol(const growarray<int> &attributes);

// --- The client's session with a server (the network client) --------------------------
// Channels: positions, everything else, files.
enum { CHAN_POSITION = 0, CHAN_MESSAGE = 1, CHAN_FILE = 2, NUMCHANNELS = 3 };
// A connection was made (remote) or a local game started.
void startsession(bool remote);
// Forgets everything the session brought; cleanup also drops the other players.
void clearsessionstate(bool cleanup);
// Keeps the connect password for the answer to the server's greeting (at
// most 259 characters); clearconnectpass wipes it.
void setconnectpass(const char *password);
void clearconnectpass();
// Reads one packet from the server (remote, or handed over by the local
// server); packetflags are the network packet's (unsequenced ones are dropped).
void readpacket(int channel, databuffer &p, int packetflags = 0);
// Shows the text as the player's chat line and sends it to the server.
void say(const char *text);
// Asks for the map in the mode chosen by the mode command (the -l option).
void requestmap(const char *name);

// --- The game server (the network host's slots call these) ----------------------------
// A slot's game record, made when a client takes the slot and freed with it.
serverclient *newserverclient();
void freeserverclient(serverclient *c);
void acceptlocalclient(int n);
// 0, or the reason the connection is refused.
int acceptremoteclient(int n);
void clientleaving(int n);
void localclientleaving(int n);
// Whether client n exists and has joined.
bool receivesbroadcasts(int n);
// Reads every message of a packet client sender sent (packetflags: the
// network packet's flags); may drop the sender.
void parseclientmessages(int sender, int channel, databuffer &p, int packetflags);
// Hands a broadcast to the demo being recorded.
void recordbroadcast(int channel, const void *data, int len);
// The server's text message to everybody.
void broadcasttext(const char *text);
// The game-rules tick of the server's slice of the frame.
void servertick();
// Sends the buffered updates at most every 33 ms unless forced; true when
// packets were queued on a network peer.
bool flushclientbuffers(bool force);
// Empties what the server knows of the map (and the map name) before it starts.
void clearservergame();
// At exit: frees what the game server keeps for the program's life (the
// demos), without telling anybody.
void freeservergame();
// Game speed and pause as the server clock uses them.
bool serverpaused();
int serverspeedscale(int ms);
// Reads the query and writes the reply fields after the echoed request,
// which the reply already holds; sends the reply (extended queries may send
// several datagrams).
void serverinforeply(databuffer &request, databuffer &reply);
// A line from the master server that its link does not take itself (the
// authentication replies and the global bans); n is the length of its
// command word.
void parsemasterreply(const char *line, int n);

// --- Start-up and the saved configuration ------------------------------------------------
// Offers each argument to the game's parsers; reports what none takes.
void parsegameargs(growarray<const char *> &args);
// Names of the game's configuration files.
const char *userconfigpath();      // "config.cfg", the saved configuration
const char *restorepointpath();    // "restore.cfg", written after the defaults ran
const char *defaultspath();        // "data/defaults.cfg"
const char *startupscriptpath();   // "autoexec.cfg"
const char *serverlistpath();      // "servers.cfg"
// Runs "auth.cfg" silently when present.
void execauthconfig();
// Whether the game client takes a command-line option (it takes none); the
// game server's parser gets the ones it refuses.
bool parseclientarg(const char *arg);
// Appends the game's lines to the saved configuration ("name" and the player's name).
void writegameconfig(stream *f);
