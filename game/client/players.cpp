// The players: the local one, the others the server names by client number,
// the spawn reset with each mode's loadout, and how players are named in
// messages.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/effects/effects.h"
#include "engine/model/model.h"
#include "engine/script/script.h"
#include "foundation/random.h"

#include <algorithm>

playerent *player1 = nullptr;
growarray<playerent *> players, playersbycn;

// Client numbers run 0..255; numbers from 128 up belong to bots.
enum { MAXCLIENTNUMBER = 256 };

void createlocalplayer()
{
    if(player1) return;
    player1 = new playerent;
    // A name to start from until the configuration gives one.
    copytext(player1->name, "unnamed", sizeof(player1->name));
    resetforspawn(player1);
    players.insert(0, player1);
}

physbody *localplayer() { return player1; }

uchar &localmovementkey(int key)
{
    createlocalplayer();
    switch(key)
    {
        case 0: return player1->keyleft;
        case 1: return player1->keyright;
        case 2: return player1->keyforward;
        default: return player1->keybackward;
    }
}

playerent *clientplayer(int cn)
{
    if(player1 && cn == player1->cn) return player1;
    if(cn < 0 || cn >= playersbycn.length()) return nullptr;
    return playersbycn[cn];
}

playerent *newclientplayer(int cn)
{
    if(cn < 0 || cn >= MAXCLIENTNUMBER)
    {
        illegalmessage("clientnum", false);
        return nullptr;
    }
    if(player1 && cn == player1->cn) return player1;
    while(playersbycn.length() <= cn) playersbycn.add(nullptr);
    if(!playersbycn[cn])
    {
        playerent *d = new playerent;
        d->cn = cn;
        playersbycn[cn] = d;
        players.add(d);
    }
    return playersbycn[cn];
}

playerent *modemessageplayer(int cn)
{
    if(player1 && cn == player1->cn) return player1;
    return newclientplayer(cn);
}

void clientleft(int cn, bool announce)
{
    if(cn < 0 || cn >= playersbycn.length()) return;
    unignoreclient(cn);
    if(playerent *d = playersbycn[cn])
    {
        if(announce && d->name[0]) consoleinfo("\f4leave:\f7 %s", colouredname(d));
        noteplayerleaving(d);
        removeownedprojectiles(d);
        removetrackedparticles(d);
        removetrackeddynlights(d);
        if(clientmode *m = currentclientmode()) m->onplayerleave(d);
        // The physics cache may point at the record: forget it before it goes.
        resetentcache();
        // The order of the others stays: the scoreboard and dynentat walk it.
        players.remove(players.find(d));
        stoploopsounds(d);
        freebotbrain(d);
        freeragdoll(d);
        freeeditbuffer(d->editclip);
        delete d;
        playersbycn[cn] = nullptr;
    }
    // The follow moves on once the entry is gone, so that it cannot land on
    // the player who left.
    if(cn == followcn)
    {
        if(followstep) followstepby(followstep);
        else leavefollow();
    }
}

void clearotherplayers(bool announce)
{
    for(int cn = 0; cn < playersbycn.length(); cn++) if(playersbycn[cn]) clientleft(cn, announce);
}

void resetlocalplayer()
{
    createlocalplayer();
    // What the record holds goes first: it is copied whole, so a ragdoll
    // taken along would be read after it is freed, and a loop left playing
    // would lose the only note of its channel and play on for ever.
    freeragdoll(player1);
    stoploopsounds(player1);
    playerent fresh;
    // The player keeps who it is and where it stands; its game state starts over.
    copytext(fresh.name, player1->name, sizeof(fresh.name));
    copytext(fresh.team, player1->team, sizeof(fresh.team));
    fresh.playermodel = player1->playermodel;
    static_cast<physbody &>(fresh) = static_cast<const physbody &>(*player1);
    *player1 = fresh;
}

int dynentcount() { return players.length() + monstercount() + movablecount(); }

physbody *dynentat(int i)
{
    if(i < 0) return nullptr;
    if(i < players.length()) return players[i];
    i -= players.length();
    if(i < monstercount()) return monsterat(i);
    i -= monstercount();
    return i < movablecount() ? movableat(i) : nullptr;
}

// --- The spawn reset ---------------------------------------------------------------
// What the ammunition item of a gun gives.
static int itemamount(int gun)
{
    static const int amounts[NUMPLAYERGUNS] = { 0, 10, 20, 5, 5, 10, 0 };
    return gun >= 0 && gun < NUMPLAYERGUNS ? amounts[gun] : 0;
}

static int randomgun() { return 1 + int((nextrandom() & 0xFFFFFF) % 5); }

// The loadout of the current mode; the first row that matches applies, and
// an invalid mode has no flags and takes the last.
static void giveloadout(playerent *d)
{
    int flags = modeflagsof(currentmode);
    auto plain = [d](int armour, int pistol)
    {
        d->armourkind = 0;
        d->armour = armour;
        d->currentgun = GUN_PISTOL;
        d->ammo[GUN_PISTOL] = pistol;
        d->ammo[GUN_GL] = 1;
    };
    if(flags & M_DEMO) d->currentgun = GUN_FIST;
    else if(flags & M_INSTA)
    {
        d->health = 1;
        d->currentgun = GUN_RIFLE;
        d->ammo[GUN_RIFLE] = 100;
    }
    else if((flags & (M_CAPTURE | M_REGEN)) == (M_CAPTURE | M_REGEN)) plain(25, 40);
    else if(flags & M_TACTICS)
    {
        d->armourkind = 1;
        d->armour = 100;
        d->ammo[GUN_PISTOL] = 40;
        int times = flags & M_NOITEMS ? 2 : 1;
        int first = randomgun(), second = randomgun();
        while(second == first) second = randomgun();
        d->currentgun = first;
        d->ammo[first] += itemamount(first) * times;
        d->ammo[second] += itemamount(second) * times;
        if(flags & M_NOITEMS) d->ammo[GUN_GL]++;
    }
    else if(flags & M_EFFICIENCY)
    {
        d->armourkind = 1;
        d->armour = 100;
        d->currentgun = GUN_CG;
        for(int gun = GUN_SG; gun <= GUN_GL; gun++) d->ammo[gun] = itemamount(gun) * (gun == GUN_CG ? 1 : 2);
        d->ammo[GUN_PISTOL] = 0;
    }
    else if(flags & (M_CTF | M_COLLECT)) plain(50, 40);
    else if(flags & (M_DMSP | M_CLASSICSP))
    {
        plain(flags & M_DMSP ? 25 : 0, 80);
    }
    else plain(25, 40);
}

playerent *resetforspawn(playerent *d)
{
    d->liquid = 0;
    d->airtime = 0;
    d->physstate = 1;
    d->velocity = d->fallvelocity = vec3(0, 0, 0);
    d->floornormal = vec3(0, 0, 1);
    d->keyleft = d->keyright = d->keyforward = d->keybackward = 0;
    d->strafe = d->move = 0;
    for(animhistory &a : d->animinterp) a.lastswitch = -1;

    d->health = d->maxhealth;
    d->armour = d->armourkind = d->quadleft = 0;
    d->currentgun = GUN_PISTOL;
    d->shotwait = 0;
    for(int &a : d->ammo) a = 0;
    d->ammo[GUN_FIST] = 1;
    d->lastspawnrequest = d->lastsuicidesent = -1;
    d->lastshottime = 0;
    d->lastshotgun = GUN_PISTOL;
    d->attackheld = false;
    d->lasttaunttime = 0;
    d->lastpickuptype = -1;
    d->lastpickuptime = 0;
    d->touchedbase = d->ammorefillbase = -1;
    d->heldflags = d->carriedskulls = 0;
    d->collectcheckpos = vec3(-1e10f, -1e10f, -1e10f);

    if(d->attackloopchannel >= 0) stopsound(d->attackloopsound, d->attackloopchannel, 250);
    d->attackloopsound = d->attackloopchannel = -1;
    d->lastwaypoint = -1;
    giveloadout(d);
    return d;
}

// --- Names --------------------------------------------------------------------------
static textbuf namebufs[3];
static int namebufindex = 0;

static char *nextnamebuf()
{
    namebufindex = (namebufindex + 1) % 3;
    return namebufs[namebufindex];
}

static bool sharedname(const playerent *d, const char *name)
{
    for(const playerent *o : players) if(o != d && !strcmp(o->name, name)) return true;
    return false;
}

const char *colouredname(const playerent *d, const char *name, const char *prefix, const char *suffix, const char *alt)
{
    if(!name) name = alt && d == player1 ? alt : d->name;
    bool numbered = !name[0] || (alt && d != player1 && !strcmp(name, alt)) || sharedname(d, name);
    if(numbered || d->botkind)
    {
        char *out = nextnamebuf();
        formattext(out, TEXTBUFLEN, d->botkind ? "%s%s \fs\f5[%d]\fr%s" : "%s%s \fs\f5(%d)\fr%s", prefix, name, d->cn, suffix);
        return out;
    }
    if(!prefix[0] && !suffix[0]) return name;
    char *out = nextnamebuf();
    formattext(out, TEXTBUFLEN, "%s%s%s", prefix, name, suffix);
    return out;
}

INTVARF(teamcolortext, 0, 1, 1, IDF_PERSISTENT);

static bool teamcolours() { return m_teammode(currentmode) && teamcolortext; }

const char *teammarkedname(const playerent *d, const char *alt)
{
    if(!teamcolours()) return colouredname(d, nullptr, "", "", alt);
    bool same = player1 && !strcmp(d->team, player1->team);
    return colouredname(d, nullptr, same ? "\fs\f1" : "\fs\f3", "\fr", alt);
}

const char *teammarkedtext(const char *text, bool sameteam, const char *alt)
{
    if(!teamcolours()) return !sameteam && alt ? alt : text;
    char *out = nextnamebuf();
    formattext(out, TEXTBUFLEN, sameteam ? "\fs\f1%s\fr" : "\fs\f3%s\fr", !sameteam && alt ? alt : text);
    return out;
}

const char *teammarkedtext(const char *text, const char *team, const char *alt)
{
    bool same = team && m_teammode(currentmode) && player1 && !strcmp(team, player1->team);
    return teammarkedtext(text, same, alt);
}

// --- Debugging and tests: where a player stands and in what state -------------------
static void dbgplayerpos(int *cn)
{
    const playerent *d = clientplayer(*cn);
    if(!d) { resultcopy(""); return; }
    deftextbuf(text, "%.1f %.1f %.1f", d->position.x, d->position.y, d->position.z);
    resultcopy(text);
}
SCRIPTCOMMAND("dbgplayerpos", "i", dbgplayerpos);

// The state (CS_*) and life of the player, empty when there is none.
static void dbgplayerstate(int *cn)
{
    const playerent *d = clientplayer(*cn);
    if(!d) { resultcopy(""); return; }
    deftextbuf(text, "%d %d", d->state, d->lifeserial);
    resultcopy(text);
}
SCRIPTCOMMAND("dbgplayerstate", "i", dbgplayerstate);

// The centre and radius of the player's ragdoll, empty when it has none.
static void dbgragdoll(int *cn)
{
    vec3 center;
    float radius;
    if(!ragdollbounds(clientplayer(*cn), center, radius)) { resultcopy(""); return; }
    deftextbuf(text, "%.1f %.1f %.1f %.1f", center.x, center.y, center.z, radius);
    resultcopy(text);
}
SCRIPTCOMMAND("dbgragdoll", "i", dbgragdoll);

static void dbgmoveplayer(float *x, float *y, float *z)
{
    createlocalplayer();
    player1->position = vec3(*x, *y, *z);
    player1->resetinterp();
}
SCRIPTCOMMAND("dbgmoveplayer", "fff", dbgmoveplayer);

// Turns the local player (degrees; yaw 0 faces +y), for tests that aim the view.
static void dbgaimplayer(float *yaw, float *pitch)
{
    createlocalplayer();
    player1->yaw = *yaw;
    player1->pitch = std::clamp(*pitch, -90.0f, 90.0f);
    player1->resetinterp();
}
SCRIPTCOMMAND("dbgaimplayer", "ff", dbgaimplayer);

DEFCOMMAND("getfrags", "", (), resultint(player1 ? player1->frags : 0));
DEFCOMMAND("getflags", "", (), resultint(player1 ? player1->flags : 0));
DEFCOMMAND("getdeaths", "", (), resultint(player1 ? player1->deaths : 0));
DEFCOMMAND("gettotaldamage", "", (), resultint(player1 ? player1->totaldamage : 0));
DEFCOMMAND("gettotalshots", "", (), resultint(player1 ? player1->totalshots : 0));
DEFCOMMAND("getaccuracy", "", (), resultint(player1 ? player1->totaldamage * 100 / std::max(1, player1->totalshots) : 0));

// The records are freed at exit so the leak check sees a clean heap; nothing
// else is told, since the rest of the program may be gone already.
static struct playersfree
{
    ~playersfree()
    {
        for(playerent *d : playersbycn) delete d;
        playersbycn.release();
        players.release();
    }
} freeatexit;
