// The script commands through which a player talks, names itself, picks a
// team, runs the match as master (master mode, kicks, spectators, pause,
// game speed), ignores others and asks about clients; and the ignore list.
#include "game/protocol/protocol.h"
#include "engine/editor/editor.h"
#include "game/client/client.h"
#include "game/server/server.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/charset.h"
#include "foundation/crypto.h"

#include <cstdlib>
#include <strings.h>

static growarray<int> ignored;

// Appends n to a list of numbers separated by single blanks.
static void addnumber(growarray<char> &text, int n)
{
    char num[16];
    formattext(num, sizeof(num), text.length() ? " %d" : "%d", n);
    for(const char *c = num; *c; c++) text.add(*c);
}

bool isignored(int cn)
{
    for(int i : ignored) if(i == cn) return true;
    return false;
}

void unignoreclient(int cn)
{
    if(!isignored(cn)) return;
    if(playerent *d = clientplayer(cn)) consoleinfo("stopped ignoring %s", colouredname(d));
    for(int i = ignored.length() - 1; i >= 0; i--) if(ignored[i] == cn) ignored.remove(i);
}

void clearignores() { ignored.shrink(0); }

// The settings of the radar and the mode HUDs, and of automatic login.
INTVARF(minradarscale, 0, 384, 10000, IDF_PERSISTENT);
INTVARF(maxradarscale, 1, 1024, 10000, IDF_PERSISTENT);
INTVARF(radarteammates, 0, 1, 1, IDF_PERSISTENT);
FLOATVARF(minimapalpha, 0, 1, 1, IDF_PERSISTENT);
INTVARF(capturetether, 0, 1, 1, IDF_PERSISTENT);
INTVARF(autorepammo, 0, 1, 1, IDF_PERSISTENT);
INTVARF(basenumbers, 0, 0, 1, IDF_PERSISTENT);
INTVARF(autoauth, 0, 1, 1, IDF_PERSISTENT);

static void ignorecmd(char *who)
{
    int cn = findplayerarg(who);
    if(cn < 0 || (player1 && cn == player1->cn)) return;
    playerent *d = clientplayer(cn);
    consoleinfo("ignoring %s", d ? colouredname(d) : who);
    if(!isignored(cn)) ignored.add(cn);
}
SCRIPTCOMMAND("ignore", "s", ignorecmd);

static void unignorecmd(char *who)
{
    int cn = findplayerarg(who);
    if(cn >= 0) unignoreclient(cn);
}
SCRIPTCOMMAND("unignore", "s", unignorecmd);

static void isignoredcmd(char *who) { resultint(isignored(findplayerarg(who)) ? 1 : 0); }
SCRIPTCOMMAND("isignored", "s", isignoredcmd);

// --- Talking, names and teams --------------------------------------------------
static void sayteam(char *text)
{
    createlocalplayer();
    consoleprint(CON_TEAMCHAT, "%s:\f1 %s", colouredname(player1), text);
    queuemessage(msg::teamchat, "rcs", player1, text);
}
SCRIPTCOMMAND("sayteam", "C", sayteam);

static void servcmd(char *text) { queuemessage(msg::servercommand, "rs", text); }
SCRIPTCOMMAND("servcmd", "C", servcmd);

static void getname() { resultcopy(player1 ? player1->name : ""); }
SCRIPTCOMMAND("getname", "", getname);

static void teamcmd(char *team)
{
    createlocalplayer();
    if(!team[0])
    {
        consoleinfo("your team is: %s", player1->team);
        return;
    }
    if(player1->cn < 0)
    {
        cleantext(player1->team, team, false, MAXPLAYERTEAMLEN);
        return;
    }
    queuemessage(msg::teamrequest, "rs", team);
}
SCRIPTCOMMAND("team", "s", teamcmd);

static void getteam() { resultcopy(player1 ? player1->team : ""); }
SCRIPTCOMMAND("getteam", "", getteam);

static void setteam(char *who, char *team)
{
    int cn = findplayerarg(who);
    if(cn >= 0) queuemessage(msg::teamchange, "ris", cn, team);
}
SCRIPTCOMMAND("setteam", "ss", setteam);

// --- Running the match ------------------------------------------------------------
static void kick(char *who, char *reason)
{
    int cn = findplayerarg(who);
    if(cn < 0 || (player1 && cn == player1->cn)) return;
    queuemessage(msg::kickrequest, "ris", cn, reason);
}
SCRIPTCOMMAND("kick", "ss", kick);

static void clearbans() { queuemessage(msg::banclear, "r"); }
SCRIPTCOMMAND("clearbans", "", clearbans);

static void mastermode(int *mode) { queuemessage(msg::mastermodechange, "ri", *mode); }
SCRIPTCOMMAND("mastermode", "i", mastermode);

// A single digit claims (1) or gives up (0) master for oneself or another;
// any other text claims for oneself with it as the admin password, sent
// only as the session's hash of it.
static void setmaster(char *arg, char *who)
{
    if(!arg[0]) return;
    int cn = who[0] ? findplayerarg(who) : player1 ? player1->cn : -1;
    if(cn < 0) return;
    if(arg[0] >= '0' && arg[0] <= '9' && !arg[1])
    {
        queuemessage(msg::privilegeclaim, "riis", cn, arg[0] - '0', "");
        return;
    }
    // A password only ever goes out for our own claim.
    if(!player1 || cn != player1->cn) return;
    char hash[PASSWORDDIGESTLEN + 1] = "";
    if(!hashsessionpass(player1->cn, sessionid, arg, hash, sizeof(hash))) return;
    queuemessage(msg::privilegeclaim, "riis", cn, 1, hash);
    memset(hash, 0, sizeof(hash));
}
SCRIPTCOMMAND("setmaster", "ss", setmaster);

void pausegame(bool on)
{
    if(!sessionconnected) return;
    if(sessionremote) queuemessage(msg::pausestate, "ri", on ? 1 : 0);
    else setpaused(on, nullptr);
}
static void pausegamecmd(int *on) { pausegame(*on > 0); }
SCRIPTCOMMAND("pausegame", "i", pausegamecmd);

// paused and gamespeed read like variables (alone they print, as a value they
// give it) and, given a value, ask the server for it like pausegame.
static void pausedcmd(int *on, int *numargs, identifier *id)
{
    if(*numargs > 0) pausegame(clampintvalue(id, *on, 0, 1) > 0);
    else if(!*numargs) printintvalue(id, clientpaused() ? 1 : 0);
    else resultint(clientpaused() ? 1 : 0);
}
SCRIPTCOMMAND("paused", "iN$", pausedcmd);

void requestgamespeed(int speed)
{
    if(!sessionconnected) return;
    speed = clampvalue(speed, 10, 1000);
    if(sessionremote) queuemessage(msg::speedstate, "ri", speed);
    else setgamespeed(speed, nullptr);
}

static void gamespeedcmd(int *speed, int *numargs, identifier *id)
{
    if(*numargs > 0) requestgamespeed(clampintvalue(id, *speed, 10, 1000));
    else if(!*numargs) printintvalue(id, clientspeed());
    else resultint(clientspeed());
}
SCRIPTCOMMAND("gamespeed", "iN$", gamespeedcmd);

int timeremainingsecs() { return matchend - gamemillis > 0 ? (matchend - gamemillis) / 1000 : 0; }

static void timeremaining(int *text)
{
    int secs = timeremainingsecs();
    if(!*text)
    {
        resultint(secs);
        return;
    }
    char buf[32];
    formattext(buf, sizeof(buf), "%d:%02d", secs / 60, secs % 60);
    resultcopy(buf);
}
SCRIPTCOMMAND("timeremaining", "i", timeremaining);

static void checkmaps() { queuemessage(msg::mapcheckrequest, "r"); }
SCRIPTCOMMAND("checkmaps", "", checkmaps);

// --- Moving the viewer --------------------------------------------------------------
// Puts the local player 32 units behind pos along its own view direction,
// with no smoothing left to play out.
static void gobehind(const vec3 &pos)
{
    float yaw = player1->yaw * RAD, pitch = player1->pitch * RAD;
    vec3 dir(-sinf(yaw) * cosf(pitch), cosf(yaw) * cosf(pitch), sinf(pitch));
    player1->position = pos - dir * 32;
    player1->resetinterp();
    player1->smoothstart = 0;
}

// To a player, while editing or spectating.
static void gotoplayer(char *who)
{
    if(!player1 || (!editing && player1->state != CS_SPECTATOR)) return;
    playerent *d = clientplayer(findplayerarg(who));
    if(d) gobehind(d->position);
}
SCRIPTCOMMAND("goto", "s", gotoplayer);

// To the edit selection, while editing.
static void gotosel()
{
    if(!player1 || !editing) return;
    gobehind(selectionpos());
}
SCRIPTCOMMAND("gotosel", "", gotosel);

// --- Mode commands that belong to no mode -------------------------------------------
static void dropflag()
{
    if(m_ctf(currentmode) && player1 && player1->heldflags > 0)
        queuemessage(msg::flagdroprequest, "rc", player1);
}
SCRIPTCOMMAND("dropflag", "", dropflag);

// Whether the local player stands inside a valid base whose ammo it already
// holds at the most it can carry.
static bool fullatbase(const playerent *d)
{
    for(const capturebase &b : capturebases)
    {
        if(!validbase(b) || !insidebase(b, d)) continue;
        const itemstat *ammo = itemstatof(I_SHELLS + b.ammotype - 1);
        if(ammo && d->ammo[ammo->info] >= ammo->max) return true;
    }
    return false;
}

static void repammo()
{
    if(!m_capture(currentmode) || m_regencapture(currentmode) || !player1) return;
    if(!fullatbase(player1)) queuemessage(msg::ammorefill, "rc", player1);
}
SCRIPTCOMMAND("repammo", "", repammo);

// The 1-based numbers of the valid bases the living local player stands in.
static void insidebases()
{
    growarray<char> text;
    if(m_capture(currentmode) && player1 && player1->state == CS_ALIVE)
        for(int i = 0; i < capturebases.length(); i++)
            if(validbase(capturebases[i]) && insidebase(capturebases[i], player1)) addnumber(text, i + 1);
    text.add('\0');
    resultcopy(text.data);
}
SCRIPTCOMMAND("insidebases", "", insidebases);

// --- Asking about clients ------------------------------------------------------
int findplayerarg(const char *arg)
{
    if(arg[0] && strspn(arg, "0123456789") == strlen(arg) && strlen(arg) < 10)
    {
        int cn = atoi(arg);
        if((player1 && cn == player1->cn) || cn < playersbycn.length()) return cn;
        return -1;
    }
    if(player1 && player1->cn >= 0 && !strcmp(player1->name, arg)) return player1->cn;
    for(const playerent *d : playersbycn) if(d && !strcmp(d->name, arg)) return d->cn;
    if(player1 && player1->cn >= 0 && !strcasecmp(player1->name, arg)) return player1->cn;
    for(const playerent *d : playersbycn) if(d && !strcasecmp(d->name, arg)) return d->cn;
    return -1;
}

static void listclients(int *local, int *bots)
{
    growarray<char> text;
    if(*local > 0 && sessionconnected && player1 && player1->cn >= 0) addnumber(text, player1->cn);
    for(const playerent *d : playersbycn)
        if(d && d != player1 && (*bots || d->cn < 128)) addnumber(text, d->cn);
    text.add('\0');
    resultcopy(text.data);
}
SCRIPTCOMMAND("listclients", "bb", listclients);

static void getclientnum(char *name)
{
    resultint(name[0] ? findplayerarg(name) : player1 ? player1->cn : -1);
}
SCRIPTCOMMAND("getclientnum", "s", getclientnum);

static void getclientname(int *cn)
{
    playerent *d = clientplayer(*cn);
    resultcopy(d ? d->name : "");
}
SCRIPTCOMMAND("getclientname", "i", getclientname);

static void getclientteam(int *cn)
{
    playerent *d = clientplayer(*cn);
    resultcopy(d ? d->team : "");
}
SCRIPTCOMMAND("getclientteam", "i", getclientteam);

static void getclientmodel(int *cn)
{
    playerent *d = clientplayer(*cn);
    resultint(d ? d->playermodel : -1);
}
SCRIPTCOMMAND("getclientmodel", "i", getclientmodel);

// The scoreboard icon of a client: its player model's own-team or enemy icon
// in team modes, its free-for-all icon otherwise; "spectator" for a spectator
// or an unknown client.
static void getclienticon(int *cn)
{
    playerent *d = clientplayer(*cn);
    const playermodelspec *row = d && d->state != CS_SPECTATOR ? playermodelof(d) : nullptr;
    if(!row)
    {
        resultcopy("spectator");
        return;
    }
    if(!m_teammode(currentmode)) resultcopy(row->plainicon);
    else resultcopy(player1 && !strcmp(d->team, player1->team) ? row->blueicon : row->redicon);
}
SCRIPTCOMMAND("getclienticon", "i", getclienticon);

static int clientprivilege(int cn)
{
    playerent *d = clientplayer(cn);
    return d ? d->privilege : 0;
}
static void ismaster(int *cn) { resultint(clientprivilege(*cn) > 0 ? 1 : 0); }
SCRIPTCOMMAND("ismaster", "i", ismaster);
static void isauth(int *cn) { resultint(clientprivilege(*cn) > 1 ? 1 : 0); }
SCRIPTCOMMAND("isauth", "i", isauth);
static void isadmin(int *cn) { resultint(clientprivilege(*cn) > 2 ? 1 : 0); }
SCRIPTCOMMAND("isadmin", "i", isadmin);

static void isspectator(int *cn)
{
    playerent *d = clientplayer(*cn);
    resultint(d && d->state == CS_SPECTATOR ? 1 : 0);
}
SCRIPTCOMMAND("isspectator", "i", isspectator);

static void isai(int *cn, int *)
{
    playerent *d = clientplayer(*cn);
    resultint(d && d->botkind == 1 ? 1 : 0);
}
SCRIPTCOMMAND("isai", "ii", isai);

// Asks the server to make a player (the local one when none is named) a
// spectator or a player again.
static void spectator(int *on, char *who)
{
    int cn = who[0] ? findplayerarg(who) : player1 ? player1->cn : -1;
    if(cn < 0) return;
    queuemessage(msg::spectatechange, "rii", cn, *on ? 1 : 0);
}
SCRIPTCOMMAND("spectator", "is", spectator);
