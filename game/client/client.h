// The game client core: the players, the match and the game's map entities.
// What the engine calls of it is declared in engine/gamehooks/gamehooks.h.
#pragma once

#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "game/protocol/protocol.h"
#include "foundation/tools.h"

struct worldentity;
struct databuffer;

struct model;
struct occlusionquery;
struct botbrain;
struct editclipboard;
struct g3d_gui;

// A player as the game keeps it: the local one, the others the server told
// about, and bots. Names hold at most 15 characters, teams at most 4.
enum { MAXPLAYERNAMELEN = 15, MAXPLAYERTEAMLEN = 4 };
struct playerent : dynent
{
    int health = 100, maxhealth = 100, armour = 0, armourkind = 0, quadleft = 0;
    int currentgun = GUN_PISTOL, shotwait = 0;
    int ammo[NUMGUNS] = { 1 };
    int botkind = 0, botskill = 0;
    int privilege = 0;
    // Real-clock time of the last position update and the mean interval between them.
    int lastposupdate = 0, avglag = 0;
    int ping = 0;
    int lastspawnrequest = -1, lastsuicidesent = -1;
    int lastshottime = 0, lastshotgun = GUN_PISTOL;
    bool attackheld = false;
    int attackloopsound = -1, attackloopchannel = -1, idleloopsound = -1, idleloopchannel = -1;
    int lasttaunttime = 0;
    int lastpickuptype = -1, lastpickuptime = 0;
    int touchedbase = -1, ammorefillbase = -1, heldflags = 0, carriedskulls = 0;
    int flagtouchmask = 0, scorecount = 0, protectflag = -1; // flags touched this approach (bit by index)
    vec3 collectcheckpos = vec3(-1e10f, -1e10f, -1e10f);
    int frags = 0, flags = 0, deaths = 0, totaldamage = 0, totalshots = 0;
    editclipboard *editclip = nullptr;
    // Smoothing: the offsets added back over smoothmove ms, the angles last received.
    float yawstep = 0, pitchstep = 0, rollstep = 0;
    float netyaw = 0, netpitch = 0, netroll = 0;
    int smoothstart = -1;       // game time the smoothing began; 0 or less none
    char name[MAXPLAYERNAMELEN + 1] = "";
    char team[MAXPLAYERTEAMLEN + 1] = "";
    textbuf label = "";
    int playermodel = -1;
    struct botbrain *botbrain = nullptr; // the mind of a bot this client runs
    bool botowned = false;      // a bot this client runs
    int botowner = -1;
    int lastwaypoint = -1;
    vec3 muzzle = vec3(-1, -1, -1);
};

// --- The players ---------------------------------------------------------------
// Makes the local player (made when missing) a spectator or an ordinary player.
void setlocalspectator(bool on);
// The local player: made at start-up, always players[0], never freed.
extern playerent *player1;
// Every player in the order they were made (the local player first), and
// the others by client number (null where none; never the local player).
extern growarray<playerent *> players, playersbycn;
// The player with that client number: the local player when it is its
// number (-1 too while it has none), else the table's entry or null.
playerent *clientplayer(int cn);
// The record of a player, made when missing for 0..255; other numbers are an
// illegal message (reported, no disconnect) and give null.
playerent *newclientplayer(int cn);
// The player a mode message names: the local player when it is its number
// (-1 too while it has none), else newclientplayer's.
playerent *modemessageplayer(int cn);
// A client has left: the follow moves on, its record goes, "leave:" when announced.
void clientleft(int cn, bool announce);
// clientleft for every other player (disconnect, demo end).
void clearotherplayers(bool announce);
// The local player as a fresh player: life sequence 0, alive, no privilege.
void resetlocalplayer();
// The spawn reset of a player with the current mode's loadout; returns d.
playerent *resetforspawn(playerent *d);
// A player's name for messages: name (d's own when null; alt for the local
// player when given) with the client number beside it when it is empty,
// shared with another player or equal to alt, "[n]" for bots. Up to three
// results stay valid at once.
const char *colouredname(const playerent *d, const char *name = nullptr, const char *prefix = "", const char *suffix = "",
                         const char *alt = nullptr);
// colouredname in team colours in team modes.
const char *teammarkedname(const playerent *d, const char *alt = nullptr);
// A text about a team in that team's colour; alt replaces it for another team.
const char *teammarkedtext(const char *text, const char *team, const char *alt = nullptr);
const char *teammarkedtext(const char *text, bool sameteam, const char *alt);

// --- The match ------------------------------------------------------------------
// Starts the match on the newly loaded map.
void beginmatch();
// Seconds left in the match; 0 or less starts the intermission.
void updateremainingtime(int secs);
// Places and resets a player or monster for a new life.
void spawnplayer(playerent *d);
// Respawns the local player: locally in local-only modes, else asks the server.
void respawnself();
// A dead local player's attempt to respawn.
void tryrespawn();
// The per-frame motion of the remote players: prediction and smoothing.
void updateotherplayers(int frametime);
// The spawn-request key: the life and the second of game time.
int spawnrequestkey(const playerent *d);
extern int intermission, matchstart, matchstartreal, matchend, respawnpoint, lasthittime, respawnwaitstart,
    lastregentime;
extern int deathammo[NUMGUNS];
extern int smoothmove, smoothdist, slowmosp, spawnwait, showmodeinfo;

// --- Capture bases (capture.cpp) -----------------------------------------------------
// A base of the capture modes as the client knows it: where it stands and
// the ammo it hands out (1..6, the ammo items in order; anything else makes
// no valid base). The capture mode fills the list from the server's base list.
struct capturebase
{
    vec3 o;
    int ammotype = 0;
    textbuf owner = "", enemy = "";    // owning and converting teams, empty for none
    vec3 ammospot;                     // above the base model: ammunition, labels and meters
    textbuf basename = "", infotext = "";
    lightsample light;
    int ammo = 0, converted = 0;
};
extern growarray<capturebase> capturebases;
// A team's score in the capture modes as the server announced it.
struct capturescore
{
    textbuf team = "";
    int total = 0;
};
extern growarray<capturescore> capturescores;
extern int capturetether, autorepammo, basenumbers;
// The base list of the map's base entities, in map order; scores cleared.
void setupcapturebases();
// The server's news of a base: captures and losses printed, sparks, the
// ammunition that arrived; numbers outside the list do nothing.
void updatebase(int i, const char *owner, const char *enemy, int converted, int ammo);
// The team's score, added with 0 when missing.
capturescore &capturescoreof(const char *team);
// Builds the base's label (n its number from 1); the label's colour.
int baseinfotext(capturebase &b, int n);
// The base a player of the team spawns near: in regen capture the calm own
// base farthest from the enemy, else the one nearest to it; -1 for none.
int capturespawnbase(const char *team, bool regen);
// Where a blip for the base goes on the radar of the disc whose left edge is
// x0: its centre in HUD units; s is the blip's size in disc radii.
void basebliplocation(const playerent *d, const vec3 &q, float x0, float s, float camerayaw, float &x, float &y);
// Whether the base hands out ammo (type 1..6).
bool validbase(const capturebase &b);
// Whether d stands inside the base: within 64 units across and 24 units up
// or down of its feet.
bool insidebase(const capturebase &b, const playerent *d);

// --- Map entities and items (entities.cpp) -------------------------------------------
// Which items lie in the map at the start of a match (all when forced).
void setupitemspawns(bool forced);
void clearitemspawns();
// Writes itemstates: the index and type of every item the mode uses, then -1.
void writeitemlist(databuffer &p);
// Marks the item at index present or taken; an index outside the list is ignored.
void setitemspawned(int index, bool on);
// The HUD icon of the item at index, -1 for anything else.
int entityicon(int index);
// The model an item type shows (types 0..30), or null.
const char *itemmodelname(int type);
// Whether the player may take an item of that type now.
bool canpickup(const playerent *d, int type);
// The entity at index touched by d: a teleport, jump pad, respawn point or
// an item it may take (claimed from the server, absent at once).
void touchentity(int index, playerent *d);
// The server granted the item at index to d (null: nobody we know).
void applypickup(int index, playerent *d);
// One pickup's worth of an ammo type (the capture bases); local plays and
// announces its sound.
void addbaseammo(playerent *d, int type, bool local);
// Draws the item models, teleporters, carrots and respawn points.
void renderentities();
// Queues the models and sounds the map's entities need.
void preloadentities();
// A jump pad's push (units per second).
vec3 jumppadpush(const worldentity &e);

// --- Teleports, jump pads and triggers (triggers.cpp) ---------------------------------
// The touch of a teleport or jump pad, with their lockouts.
void touchteleport(int index, playerent *d);
void touchjumppad(int index, playerent *d);
// Moves a body through the teleport at index to a destination of its tag.
void teleportplayer(int index, dynent *d);
// The sounds of a teleport or jump pad; local also tells the server.
void teleportfx(dynent *d, int teleport, int destination, bool local);
void jumppadfx(dynent *d, int pad, bool local);
// Another player's teleport or jump pad as the server relayed it: indexes
// outside the list or of the wrong type do nothing.
void remoteteleport(playerent *d, int teleport, int destination);
void remotejumppad(playerent *d, int pad);
// The touch radius of a triggerable map model (20 solid, 12 other); 0 when
// the model has no trigger type.
int triggerradius(const worldentity &e);
// An edited map model: reset with the flags of its trigger type; false when
// it has none.
bool resettrigger(worldentity &e);
// Every triggerable map model back to reset.
void resettriggers();
// The state the level scripts see (-1 touched while locked, 1 set off, 0 reset).
extern int triggerstate;

// --- Following and the view -----------------------------------------------------
extern int followcn, followstep;
// The valid follow target, or null; whose view is shown.
playerent *followedplayer();
playerent *viewedplayer();
// Ends the follow ("follow off") when there is one.
void leavefollow();
// Steps to the next player to follow in direction dir (-1 or 1).
void followstepby(int dir);
// maymove (engine/gamehooks/gamehooks.h): not within a second of a taunt.

// What physics reported through physicsevent and killself, oldest first;
// the latest 64 are kept (killed marks a killself).
struct physicsreport
{
    const physbody *body;
    bool local;
    int floorlevel, liquidlevel, material;
    bool killed;
};
extern growarray<physicsreport> physicsreports;
// Notes a killself in the reports.
void notekillself(physbody *body);

// --- Game sounds -------------------------------------------------------------------
// Plays game sound n at loc, or without position when loc is null; cut
// off after expire ms (-1 never).
void playgamesound(int n, const vec3 *loc = nullptr, int expire = -1);
// Plays a sound of d's event and tells the others when this client speaks
// for d (no entity, the local player, a bot run here): message 6.
void announcesound(int n, dynent *d);
// The latest 64 game sounds asked for, oldest first (the tests look).
struct soundreport
{
    int sound;
    bool positioned;
    vec3 position;
    bool looped;
    int radius;
};
extern growarray<soundreport> soundreports;
// Starts or keeps game sound n looping for ever on channel chan (fade < 0
// only keeps it where it plays); returns the channel or -1.
int loopgamesound(int n, const vec3 *loc, int fade, int chan, int radius = 0);

// --- Damage, deaths and frags -----------------------------------------------------
// Damage to a player: through its armour when local (the modes played
// without a server); from the server's report only the effects.
void damageplayer(int damage, playerent *d, dynent *actor, bool local);
// A player died: the frag line, the dead state, the bots' notice.
void playerkilled(playerent *d, dynent *actor);
// Puts a player into the dead state; restore for a return to an earlier death.
void setdead(playerent *d, bool restore);
extern int hitsound, teamcolorfrags, deathscore;

// --- Guns and shooting ----------------------------------------------------------------
// Switches the player's gun, telling the server and playing the switch
// sound when it changes.
void selectgun(int gun, playerent *d);
// The automatic choice of another loaded gun (the fist at last).
void autoswitchgun(playerent *d);
// One hit as fireshot and explosionhits carry it.
struct hitrecord
{
    int target, lifeserial, dist, rays, dir[3];
};
// The hits of the current shot, projectile step or grenade burst.
extern growarray<hitrecord> pendinghits;
// The ray ends of the current multi-ray shot.
enum { MAXRAYS = 20 };
extern vec3 rayends[MAXRAYS];
// Fires d's current gun at target when its wait is over.
void fireweapon(playerent *d, const vec3 &target);
// One scattered ray end: towards a point scattered around to, cut by the
// world and by range.
void scatterray(const vec3 &from, const vec3 &to, int spread, int range, vec3 &out);
// The damage of a ray or direct hit of d's gun: four times with quad
// damage, a quarter for monsters.
int shotdamage(const playerent *d, int gun);
// A bullet mark at the end of a shot from from.
void bulletmark(const vec3 &at, const vec3 &from, float radius);
// Finds the bodies the rays of d's shot hit and registers the hits; a
// single ray's end moves to its hit.
void hitscandamage(const vec3 &from, vec3 &to, playerent *d);
// Registers one hit: at once in the modes without a server, else as a record.
void applyhit(int damage, dynent *target, dynent *attacker, const vec3 &dir, int gun, float dist, int rays);
// Blood and the floating damage number on a body.
void showdamage(int damage, dynent *d, bool shownumber);
// Whether from..to meets d's body, with the fraction along the segment.
bool segmenthitsentity(const dynent *d, const vec3 &from, const vec3 &to, float &t);
// The nearest living body from..to meets other than skip, or null.
dynent *closestactorhit(const vec3 &from, const vec3 &to, const dynent *skip, float &t);
extern int blood;

// The shots' rays: models by their triangles, alpha texels let through, glass stops.
enum { WEAPONRAY = RAY_ALPHA | RAY_GLASS };
// Fires the guns and moves what they launched, each frame.
void updateweapons(int frametime);
// Where a shot of d visibly starts: its drawn gun's muzzle when set, else
// worked out from d's position, aim and the camera.
vec3 muzzleorigin(int gun, const vec3 &from, const vec3 &to, const playerent *d);
extern int hudgun, chainsawhudgun;

// --- Projectiles, bouncers and explosions ------------------------------------------
// A flying rocket or monster ball. Its muzzle offset (the visible launch
// point minus the launch point) is drawn shrinking over offsettime ms.
struct projectile
{
    vec3 dir, position, target, muzzleoffset;
    float speed = 0;
    playerent *owner = nullptr;
    int gun = GUN_RL;
    bool local = false;
    int offsettime = 500;
    int id = 0;                 // launch time when local, else the shooter's shot id
    lightsample light;
};
// A grenade, gib or piece of debris: a physical body that bounces.
enum { BNC_GRENADE = 0, BNC_GIB, BNC_DEBRIS, BNC_BARRELDEBRIS };
struct bouncer : physbody
{
    int lifetime = 0, bounces = 0;
    float lastyaw = 0;          // facing while it moves slowly; roll spins it
    bool local = false;
    playerent *owner = nullptr;
    int kind = BNC_GRENADE, variant = 0;
    vec3 muzzleoffset;
    int offsettime = 500;
    int id = 0;
    lightsample light;
};
// In launch order.
extern growarray<projectile> projectiles;
extern growarray<bouncer *> bouncers;
extern int maxdebris, maxbarreldebris;
void launchprojectile(const vec3 &from, const vec3 &to, float speed, bool local, int id, playerent *owner, int gun);
bouncer *launchbouncer(const vec3 &from, const vec3 &to, bool local, int id, playerent *owner, int kind, int lifetime,
                       int speed, const lightsample *light);
// One gib or piece of debris thrown from a point in a random direction.
void scatterbouncer(const vec3 &from, playerent *owner, int kind, const lightsample *light);
// Gibs of a body that died with damage beyond its health.
void spawngibs(int damage, playerent *d);
// An explosion at v: fireball, light, sparks, debris and, when local, the
// blast on every body but excluded.
void explodeat(bool local, dynent *owner, const vec3 &v, dynent *excluded, int damage, int gun);
// The blast's hurt and push on one body.
void blastdamage(dynent *o, const vec3 &v, int damage, dynent *at, int gun);
// Message 15: the owner's projectile or grenade of that id bursts here too.
void projectileexploded(int gun, playerent *owner, bool local, int id);
void updateprojectiles(int frametime);
void updatebouncers(int frametime);
void drawprojectiles();
// Bot hook: the waypoints within radius of each shot's blast go into the set.
struct obstacleset;
void avoidprojectiles(obstacleset &avoid, float radius);
void drawbouncers();
// How see-through a bouncer is drawn: gibs and debris fade out at the end.
float bouncertransparency(const bouncer &b);
void removeownedprojectiles(playerent *owner);
void clearprojectiles();
void clearbouncers();
// Queues the models of projectiles, gibs and debris for loading.
void preloadweaponmodels();
// The names of those models (null-terminated).
extern const char *const weaponmodelnames[];

// --- Shot effects and weapon sounds -------------------------------------------------
extern int muzzleflash, muzzlelight;
// The effects of a shot: flash, tracers, sparks, marks, light, the launch of
// what the gun fires, and its sound. local for shots fired here; id the
// shooter's shot id otherwise; prevshot the shooter's last shot time before it.
void shotfx(int gun, const vec3 &from, const vec3 &to, playerent *d, bool local, int id, int prevshot);
// Each frame for every player: the upkeep of its attack loop and its idle
// sound; hearer when it is heard without position.
void updateattacksounds(playerent *d, bool hearer);
void updateidlesound(playerent *d, bool hearer);
// Stops the player's attack and idle loops at once (they loop until
// stopped): before its record goes or is reset.
void stoploopsounds(playerent *d);

// --- The HUD (hud.cpp) -------------------------------------------------------------
// The ammo icon rows that ammohudup, ammohuddown and ammohudcycle set: gun
// numbers, -1 for an empty entry.
enum { AMMOROWUPPER = 3, AMMOROWLOWER = 3, AMMOROWCYCLE = 7 };
extern int ammorowupper[AMMOROWUPPER], ammorowlower[AMMOROWLOWER], ammorowcycle[AMMOROWCYCLE];
extern int ammohud, teamcrosshair, hitcrosshair;
// A cell of the icon sheet drawn as a square with its top left at (x, y),
// and a number drawn with its top left at (x, y).
struct hudicon
{
    int icon;
    float x, y, size;
};
struct hudnumber
{
    int value, x, y;
};
// The status bar of d: its numbers in twice the HUD unit, its icons in HUD units.
void statusbarlayout(const playerent *d, growarray<hudnumber> &numbers, growarray<hudicon> &icons);
// The shown icons of the three ammo rows for d, in 0.3125 of the HUD unit.
void ammorowslayout(const playerent *d, growarray<hudicon> &icons);
// Draws cell icon (column icon % 4, row icon / 4) of "packages/hud/items.png".
void drawhudicon(int icon, float x, float y, float size);
// The status bar (and the ammo rows when ammohud is on), and the ammo rows
// alone, drawn in HUD units.
void drawhudstatus(const playerent *d);
void drawammohud(const playerent *d);

// --- The server browser (serverbrowser.cpp) -------------------------------------------
// Formats into 260 bytes (always terminated) and draws a button of g; the
// button's result.
int buttonf(g3d_gui &g, const char *format, int colour, const char *icon, ...) __attribute__((format(printf, 2, 5)));

// --- The game's services that arrive with their own code ------------------------
// Items and quad damage: quad time of a player runs down by frametime; the
// entities the player touches this frame.
void quadcountdown(int frametime, playerent *d);
void touchmapitems(playerent *d);
// Triggers of the single-player modes.
void checktriggers();
// Bots.
void trackplayerwaypoints();
void updatebots();
void freebotbrain(playerent *d);
void botattacked(playerent *d, dynent *actor);
void botkilled(playerent *d, dynent *actor);
void drawbotdebug();

// --- Drawing the players (playerdraw.cpp) ------------------------------------------
struct playermodelspec;
// Draws one player with a row of the player model table in team skin
// teamskin (0 none, 1 blue, 2 red): its animations, held gun and
// attachments, and in the main pass the tag that places its muzzle.
void drawplayer(playerent *d, const playermodelspec &row, int teamskin, float fade, bool mainpass);
// The team skin another player, a lingering body or the local player is drawn in.
int teamskinof(const playerent *d);
// Lingering bodies: a dead player about to respawn leaves its ragdoll to a
// copy that fades out ragdollmillis after the death (advanceragdoll and
// freeragdoll: engine/model/model.h). The death time of a copy is kept in
// its lastposupdate.
void keepragdoll(playerent *d);
void moveragdolls();
void clearragdolls();
extern growarray<playerent *> ragdolls;
// The on-change of playermodel: bodies drawn with the own model lose their ragdolls.
void playermodelchanged();
// Queue the first-person and held guns, and the player models a match may draw.
void preloadhudguns();
void preloadplayermodels();
// During the intermission: the players and teams who won.
extern growarray<playerent *> bestplayers;
extern growarray<const char *> bestteams;
extern int ragdoll, ragdollmillis, ragdollfade, hidedead, testquad, testarmour, testteam, teamskins;
// The player model the local player asks for (0..4).
extern int playermodel;

// --- The first-person gun (gameview.cpp) ---------------------------------------------
// Advances the gun's sway after the local player moved.
void swayhudgun(int frametime);
// The first-person gun's model name for d: the row's (or hudgunsdir's)
// folder, the gun's folder and the team suffix.
void hudgunname(const playerent *d, textbuf &name);
extern int hudgunsway, teamhudguns, testhudgun;
extern float swaystep, swayside, swayup, swaydist, swayfade, swayspeed;
extern vec3 swaydir;
extern char *hudgunsdir;
extern dynent guninterp;

// --- Player models (playermodels.cpp) ------------------------------------------------
// One row of the player model table: the models drawn outside team colours
// and in the blue and red skins, the folder of its first-person guns, its
// own held gun, power-up and armour attachments (null where none), its
// scoreboard icons and whether its bodies may fall as ragdolls.
struct playermodelspec
{
    const char *plainmodel, *bluemodel, *redmodel, *hudguns, *vwep, *powerupmodel, *armourmodels[3];
    const char *plainicon, *blueicon, *redicon;
    uchar hasragdoll;
};
enum { NUMPLAYERMODELS = 5 };
// A player model number from any 32-bit seed (its low 16 bits).
int wrapplayermodel(uint seed);
// The row n, or null when n is not a player model number.
const playermodelspec *findplayermodel(int n);
// The row d is drawn with: the own model for the local player, with
// forceplayermodels on, or when d's number is none.
const playermodelspec *playermodelof(const playerent *d);
extern int forceplayermodels;
// The held-gun models by gun number (0..6).
extern const char *const vwepmodels[NUMPLAYERGUNS];

// --- The scoreboard (scoreboard.cpp) --------------------------------------------------
// Opens (at menuposition, from now) or closes the score window.
void setscoreboard(bool on);
bool scoreboardvisible();
// Fills the score window: header, groups of players, spectators.
void drawscoreboard(g3d_gui &g);
// The scoreboard's order of players: spectators last (by name), then more
// flags in the flag and skull modes, more frags, names ascending.
bool playerorder(const playerent *a, const playerent *b);
// The winners of the match: the players sharing the top score, or the names
// of the teams sharing it; appended to out. Team names stay valid until the
// team frags are cleared or the players or the mode object change.
void findbestplayers(growarray<playerent *> &out);
void findbestteams(growarray<const char *> &out);
// The teams' frags as the server reports them, at most 64 teams, each under
// the first four characters of its name (as stored and looked up); -1 for
// a team without an entry.
void setteamfrags(const char *team, int frags);
int getteamfrags(const char *team);
void clearteamfrags();
extern int scoreboard2d, showservinfo, showclientnum, showpj, showping, showspectators, highlightscore, showconnecting;

// --- Single-player monsters (monsters.cpp) ----------------------------
// A row of the monster table: the gun, speed, health, spawn weight, the
// bases of the aiming, re-decision and pain delays (ms), the anger it takes
// to turn on another monster, the size x 10, the push weight, the game
// sounds of pain and death, its name, model and held-weapon model (or null).
struct monsterspec
{
    short gun, speed, health, freq, lag, rate, pain, loyalty, bscale, weight, painsound, diesound;
    const char *name, *model, *vwep;
};
enum { NUMMONSTERTYPES = 9 };
extern const monsterspec monstertypes[NUMMONSTERTYPES];
// Monster states.
enum { M_NONE = 0, M_SEARCH, M_HOME, M_ATTACKING, M_PAIN, M_SLEEP, M_AIMING };
struct monster : playerent
{
    int monsterstate = M_NONE;
    int mtype = 0;
    int tag = 0;                // the map entity's, for the level scripts
    playerent *enemy = nullptr;
    float targetyaw = 0;
    int statetime = 0;          // game time the current state next decides
    vec3 attacktarget;
    int anger = 0;
    dynent *stacked = nullptr;  // the body it stands on and where that stood
    vec3 stackpos;
};
// In creation order; dead ones stay until the next level set-up.
extern ownedarray<monster> monsters;
extern int monstertotal, numkilled, remaining, spawnremain, nextmonster;
extern bool monsterhurt;
extern vec3 monsterhurtpos;
extern int skill, killsendsp;
// A monster of the type (0 with a warning when unknown) facing yaw, in
// state, deciding after delay ms, with the move key; appended to the list.
monster *makemonster(int type, int yaw, int state, int delay, int move);
// Frees the monsters and sets the level up for the current mode.
void clearmonsters();
// One frame of the invasion, the level end and every monster.
void updatemonsters(int frametime);
// One frame of a living monster's behaviour.
void monsteraction(monster *m, int frametime);
// A homing monster that sees its enemy at dist attacks with the chance
// 1 / the result; 0 when its gun cannot reach.
int attackchance(int gun, float dist);
// A hit on a monster; its death counts the kill.
void monsterpain(int damage, monster *m, dynent *attacker);
// A monster fell out of the world or into something deadly.
void monsterkillself(monster *m);
// A monster landed on another body.
void monsterstackedon(monster *m, dynent *other);
const char *monstername(const dynent *m);
// Dynent access for the body list.
int monstercount();
dynent *monsterat(int i);
// The single-player level ends (cleared: by killing every monster, else by
// reaching the exit).
void endsp(bool cleared);
// The single-player time score at the end of a level.
void timescore(int accuracy);
void drawmonsters();
void preloadmonsters();

// --- Movable objects and platforms (movables.cpp) ---------------------------------------
struct movable : dynent
{
    int etype = 0;              // BOX, BARREL, PLATFORM or ELEVATOR
    int mapmodel = -1;          // the map-model slot drawn for it
    int health = 0, weight = 25;
    int exploding = 0;          // a barrel's delayed blast (game time), 0 none
    int tag = 0, dir = 0;       // platforms and elevators
    dynent *stacked = nullptr;
    vec3 stackpos;
};
// In map order.
extern ownedarray<movable> movables;
void clearmovables();
void updatemovables(int frametime);
// A frame of t ms spent by a platform: steps of 20 ms and the rest; returns
// the number of steps written to steps (at most maxsteps).
int platformsteps(int t, int *steps, int maxsteps);
// A hit on a movable object: the push and a barrel's damage.
void movablehit(int damage, movable *m, dynent *attacker, const vec3 &dir, int gun);
// The object fell out of the world: it is gone, a barrel explodes.
void movablekillself(movable *m);
void movablestackedon(movable *m, dynent *other);
// Starts (1), reverses (-1) or stops (0) the platforms of a tag; tag 0 with
// direction 0 reverses the untagged ones.
void platformcommand(int tag, int direction);
int movablecount();
dynent *movableat(int i);
void drawmovables();

// Sets the current map name (curmapname reads it).
void setcurmapname(const char *name);

// --- What map files carry of the game ---
struct mapentity;


// --- The radar of the objective modes (radar.cpp) ----------------------------------
// A disc of the mini-map around the HUD's player, turned so that the
// camera's forward points up, in a frame at the top right of the HUD; the
// modes put their blips on it, teammates show as arrows, and a dead player
// sees the seconds until it may spawn. Coordinates are HUD units (the
// screen 1800 high).
extern int minradarscale, maxradarscale, radarteammates;
extern float minimapalpha;
enum { RADARY = 45, RADARSIZE = 450 };
// The world distance from the player to the disc's rim.
float radarscale();
// The left edge of the disc on a w x h screen.
float radarleft(int w, int h);
// Where the corner of a blip goes for a target q seen from p: the target
// lies r (radarscale) per disc radius away, clamped to 0.9 of the radius,
// turned by the camera's yaw; ox and oy shift the blip (fractions of the
// disc's radius) so that the right point of it marks the spot.
void radarblipcorner(const vec3 &p, const vec3 &q, float x0, float ox, float oy, float camerayaw, float &x, float &y);
// A textured square with its corner at (x, y), its texture bound by the caller.
void drawblip(float x, float y, float size);
// Binds the image and draws the blip for the target.
void radarblip(const char *image, const playerent *d, const vec3 &q, float x0, float size, float ox, float oy);
// The camera's yaw the radar turns by.
float radaryaw();
// The mini-map disc; the minimap texture bound by the caller.
void drawminimapdisc(const playerent *d, float x, float y, float size);
// The frame and the disc (with blending off at minimapalpha 1); the disc's
// left edge.
float drawradarframe(const playerent *d, int w, int h);
// Arrows for the living, then the dead teammates of the player in team
// modes; the number drawn.
int drawteammates(const playerent *d, float x, float y, float size);
// The countdown's position for a wait of n seconds; in the space scaled by 2.
void countdownposition(int w, int h, int n, int &x, int &y);
// A dead player's countdown, red while the local player's last attempt to
// spawn was refused less than 100 ms ago.
void drawspawncountdown(const playerent *d, int w, int h, int n);

// The objective modes' shared HUD: the radar with the mode's blips, the
// teammates and the countdown. The modes' own rules grow in their own files.
struct radarclientmode : clientmode
{
    int consoleclipwidth(int w, int h) override { return h * 12 / 40; }
    void drawmodehud(const playerent *d, int w, int h) override;
    // The mode's blips on the disc whose left edge is x0.
    virtual void drawradarblips(const playerent *, float) {}
};
struct captureclientmode : radarclientmode
{
    void loadmodeassets() override;
    void drawradarblips(const playerent *d, float x0) override;
    void drawmodeworld() override;
    void startmodemap() override { setupcapturebases(); }
    void touchmodeitems(playerent *d) override;
    int spawndelay(const playerent *d) override;
    void choosespawn(playerent *d) override;
    void writemodeitems(outpacket &p) override;
    bool hidesfrags() override { return true; }
    int teamscoreof(const char *team) override;
    void collectteamscores(growarray<teamscoreentry> &list) override;
    // Bots (modebots.cpp): bases to take or guard; pursuing one is defending it.
    void botfindgoals(playerent *d, botstate &s, growarray<botgoal> &goals) override;
    bool botdefend(playerent *d, botstate &s) override;
    bool botpursue(playerent *d, botstate &s) override;
};
struct ctfclientmode;
struct collectclientmode;
extern captureclientmode captureclientobject;
extern ctfclientmode ctfclientobject;
extern collectclientmode collectclientobject;

// --- Capture the flag, protect and hold (ctf.cpp) -----------------------------------
// A flag as the client shows it; the server decides every change.
struct ctfflag
{
    int index = 0, version = 0;
    int holdindex = -1;                 // hold: the spot it stands at; -1 out of play
    vec3 dropspot = vec3(0, 0, 0);      // x < 0: nowhere (no floor)
    vec3 homespot = vec3(0, 0, 0);
    int team = 0;                       // 1 "good", 2 "evil", 0 the hold flag
    int dropped = 0;
    int takentime = 0;
    playerent *carrier = nullptr;
    float dropyaw = 0, homeyaw = 0;
    lightsample light;
    vec3 glidefrom = vec3(0, 0, 0);     // shown position at the last change; x < 0 no glide
    float glideyaw = 0;
    int glidetime = 0;                  // 0 no glide
    int showntime = 0;                  // 0 faint; -1000 visible; else fading in from then
};
struct holdspot
{
    vec3 o;
    lightsample light;
};
enum { MAXCLIENTFLAGS = 20, MAXHOLDSPOTS = 100 };
struct ctfclientmode : radarclientmode
{
    growarray<holdspot> holdspots;
    growarray<ctfflag> flags;
    int scores[2] = { 0, 0 };

    void loadmodeassets() override;
    void drawmodehud(const playerent *d, int w, int h) override;
    void drawmodeworld() override;
    void onrespawn(playerent *d) override;
    void startmodemap() override;
    void touchmodeitems(playerent *d) override;
    int spawndelay(const playerent *d) override;
    void choosespawn(playerent *d) override;
    void writemodeitems(outpacket &p) override;
    void onplayerleave(playerent *d) override;
    bool hidesfrags() override { return true; }
    int teamscoreof(const char *team) override;
    void collectteamscores(growarray<teamscoreentry> &list) override;
    void drawradarblips(const playerent *d, float x0) override;
    // Bots (modebots.cpp): flags to fetch, bring home, win back or guard.
    void botfindgoals(playerent *d, botstate &s, growarray<botgoal> &goals) override;
    bool botcheckgoal(playerent *d, botstate &s) override;
    bool botdefend(playerent *d, botstate &s) override;
    bool botpursue(playerent *d, botstate &s) override;

    // Where the flag is shown and its yaw, the glide applied.
    vec3 shownflagpos(const ctfflag &f, float *yaw = nullptr) const;
    void beginflagglide(ctfflag &f);
    // Clears the flag's bit in every player's touch mask.
    void cleartouchbits(const ctfflag &f);
    // Where the flag stands for touching: its drop spot or home; false when skipped.
    bool touchspot(const ctfflag &f, vec3 &spot) const;
};
// The burst of a flag that jumps from one spot to another (x < 0: none).
void flagmoveeffect(const vec3 &from, const vec3 &to, int team);
// The server's flag messages; MESSAGE_UNKNOWN style: false for another type.
bool readflagmessage(int type, databuffer &p);

// --- Skull collector (collect.cpp, skullmessages.cpp) ---------------------------------
// A base of the collect modes, from a team flag entity of the map.
struct skullbase
{
    int index = 0;
    int team = 0;                       // 1 "good", 2 "evil"
    vec3 o = vec3(0, 0, 0);
    int stealtime = 0;                  // game time of the last delivery or theft; 0 none
    vec3 skullspot = vec3(0, 0, 0);     // where its floating skull is drawn
    char label[260] = "";               // the score shown over it; the label particle keeps a pointer
    lightsample light;
};
// A skull lying in the world: team t, or -t for one a player of team t carried.
struct skulltoken
{
    int id = 0, team = 0;
    int droptime = 0;
    vec3 o = vec3(0, 0, 0);
    lightsample light;
};
enum { MAXCLIENTSKULLBASES = 20, SKULLCARRYLIMIT = 5 };
struct collectclientmode : radarclientmode
{
    growarray<skullbase> bases;
    int scores[2] = { 0, 0 };
    growarray<skulltoken> skulls;

    void loadmodeassets() override;
    void drawmodehud(const playerent *d, int w, int h) override;
    void drawmodeworld() override;
    void startmodemap() override;
    void touchmodeitems(playerent *d) override;
    int spawndelay(const playerent *d) override;
    void choosespawn(playerent *d) override;
    void writemodeitems(outpacket &p) override;
    bool hidesfrags() override { return true; }
    int teamscoreof(const char *team) override;
    void collectteamscores(growarray<teamscoreentry> &list) override;
    void drawradarblips(const playerent *d, float x0) override;
    // Bots (modebots.cpp): skulls to pick up, enemy bases to bring them to.
    void botfindgoals(playerent *d, botstate &s, growarray<botgoal> &goals) override;
    bool botcheckgoal(playerent *d, botstate &s) override;
    bool botpursue(playerent *d, botstate &s) override;

    // A new skull at the floor spot near o (the burst once, for n 0, from
    // the source player when there is one); null without a floor.
    skulltoken *dropskull(playerent *source, int id, const vec3 &o, int team, int yaw, int n);
    // Removes the first skull of the id (the last takes its place); false when none.
    bool removeskull(int id);
    skulltoken *findskull(int id);
    skullbase *baseat(int i) { return i >= 0 && i < bases.length() ? &bases[i] : nullptr; }
};
// Where a skull dropped at o toward yaw comes to rest on the floor;
// (-1, -1, -1) when there is none.
vec3 skulldropspot(const vec3 &o, float yaw);
// Whether a skull of skullteam counts as team's: the same team, or one
// that a player of the other team carried.
bool skullforteam(int skullteam, int team);
// The radar image of a base for the local player; null for a base of no team.
const char *skullbaseblip(const skullbase &b);
// The server's skull messages; false for another type.
bool readskullmessage(int type, databuffer &p);
