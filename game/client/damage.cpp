// Damage, death and frags on the client: damage through armour, the frag
// and death lines of the console, the dead state, and suicide.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/platform/platform.h"
#include "engine/view/view.h"
#include "engine/hud/hud.h"
#include "engine/script/script.h"
#include "foundation/random.h"

#include <algorithm>

// Takes a player from a hit to the dead state. damageplayer lowers armour and health when the
// damage is local, gives the hit feedback, and passes a lethal local hit to playerkilled. That
// prints the frag line and calls setdead, which can also restore a dead state without counting it
// again. killself reaches playerkilled directly where the game is played locally, and otherwise
// queues a request for the server.
INTVARF(hitsound, 0, 0, 1, IDF_PERSISTENT);
INTVARF(teamcolorfrags, 0, 1, 1, IDF_PERSISTENT);
INTVARF(deathscore, 0, 1, 1, IDF_PERSISTENT);

// Only these states can be hit or die.
static bool hittable(const playerent *d) { return d->state == CS_ALIVE || d->state == CS_LAGGED || d->state == CS_SPAWNING; }

static bool playedlocally() { return !validmode(currentmode) || modehas(currentmode, M_LOCALONLY); }

void damageplayer(int damage, playerent *d, dynent *actor, bool local)
{
    // A player who is already dead, or a hit during intermission, changes and shows nothing.
    if(!hittable(d) || intermission) return;
    if(local)
    {
        // Armour of kind 0, 1 or 2 takes 25, 50 or 75 percent, rounded down, but no more than is
        // left. With damage 100, kind 1 and armour 30 the share is 50, so 30 is absorbed, armour
        // falls to 0 and health loses 70.
        int absorbed = std::min(damage * (d->armourkind * 25 + 25) / 100, d->armour);
        d->armour -= absorbed;
        damage -= absorbed;
        d->health -= damage;
    }
    // The local player's own hits were shown when it fired.
    else if(actor == player1) return;

    playerent *viewed = followedplayer();
    if(viewed && intvarvalue("thirdperson")) viewed = nullptr;
    if(!viewed) viewed = player1;
    if(viewed != player1 && viewed == actor && d != actor)
    {
        // Several hits within one gamemillis give a single sound, so lasthittime must be updated
        // after this test.
        if(hitsound && lasthittime != gamemillis) playgamesound(68);
        lasthittime = gamemillis;
    }
    if(d == viewed)
    {
        adddamageflash(damage);
        adddamagecompass(damage, actor->position);
    }
    showdamage(damage, d, d != viewed);
    botattacked(d, actor);

    if(m_sp(currentmode) && slowmosp && d == player1)
    {
        // Here a lethal hit leaves player1 at 1 health, and the kill in the next branch is not
        // reached.
        if(d->health <= 0) d->health = 1;
    }
    else if(d->health <= 0)
    {
        if(local) playerkilled(d, actor);
        return;
    }
    if(d == viewed) playgamesound(22);
    else playgamesound(17 + randomint(5), &d->position);
}

// How a frag line names a player: "you" for the local player, in team
// colours when the mode and the settings ask for them. A monster goes by
// its own name.
static const char *fragname(const dynent *e)
{
    if(e->type == ENT_MONSTER) return monstername(e);
    if(e->type != ENT_PLAYER) return "";
    const playerent *d = static_cast<const playerent *>(e);
    if(m_teammode(currentmode) && teamcolorfrags && intvarvalue("teamcolortext"))
    {
        bool same = player1 && !strcmp(d->team, player1->team);
        return colouredname(d, nullptr, same ? "\fs\f1" : "\fs\f3", "\fr", "you");
    }
    return colouredname(d, nullptr, "", "", "you");
}

void playerkilled(playerent *d, dynent *actor)
{
    if(d->state == CS_EDITING)
    {
        // The player stays in CS_EDITING and the death waits in savedstate. setdead is skipped, so
        // there are no gibs or sounds and the death of player1 has to be counted here.
        d->savedstate = CS_DEAD;
        if(d == player1) d->deaths++;
        else d->resetinterp();
        return;
    }
    if(!hittable(d) || intermission) return;
    const playerent *viewed = followedplayer();
    if(!viewed) viewed = player1;
    int type = d == viewed || actor == viewed ? CON_FRAG_SELF : CON_FRAG_OTHER;
    const char *dname = fragname(d), *aname = fragname(actor);
    // The order of these tests matters. Monsters and movables are sorted out before actor is cast
    // to a player, and d == actor comes before the team test because a suicide would otherwise
    // count as fragging a teammate.
    if(actor->type == ENT_MONSTER) consoleprint(type, "\f2%s got killed by %s!", dname, aname);
    else if(d == actor || actor->type == ENT_MOVABLE) consoleprint(type, "\f2%s suicided%s", dname, d == player1 ? "!" : "");
    else if(m_teammode(currentmode) && actor->type == ENT_PLAYER && !strcmp(d->team, static_cast<playerent *>(actor)->team))
    {
        type |= CON_TEAMKILL;
        if(actor == player1) consoleprint(type, "\f6%s fragged a teammate (%s)", aname, dname);
        else if(d == player1) consoleprint(type, "\f6%s got fragged by a teammate (%s)", dname, aname);
        else consoleprint(type, "\f2%s fragged a teammate (%s)", aname, dname);
    }
    else if(d == player1) consoleprint(type, "\f2%s got fragged by %s", dname, aname);
    else consoleprint(type, "\f2%s fragged %s", aname, dname);
    setdead(d, false);
    botkilled(d, actor);
}

void setdead(playerent *d, bool restore)
{
    d->state = CS_DEAD;
    d->lastpaintime = gamemillis;
    // The points below zero set the amount: health -30 passes 30, health 0 passes 0.
    if(!restore) spawngibs(std::max(0, -d->health), d);
    if(d == player1)
    {
        if(deathscore) setscoreboard(true);
        resetzoom();
        d->attackheld = false;
        if(!restore)
        {
            // Ammo and the death count are recorded for a fresh death; a restored one would count
            // twice.
            for(int gun = 0; gun < NUMGUNS; gun++) deathammo[gun] = d->ammo[gun];
            d->deaths++;
        }
        d->roll = 0;
        playgamesound(23 + (nextrandom() & 1));
    }
    else
    {
        d->move = d->strafe = 0;
        d->resetinterp();
        d->smoothstart = 0;
        playgamesound(23 + (nextrandom() & 1), &d->position);
    }
}

// The player record of a body physics or a command names, or null for a
// body that is no player of this game.
static playerent *playerof(physbody *body)
{
    for(playerent *d : players) if(d == body) return d;
    return nullptr;
}

// The type is checked before each cast. Beyond monsters and movables, the body must be player1 or
// a player with a botbrain, and alive, so repeating the call after a local death does nothing.
void killself(physbody *body)
{
    notekillself(body);
    if(body->type == ENT_MONSTER) { monsterkillself(static_cast<monster *>(body)); return; }
    if(body->type == ENT_MOVABLE) { movablekillself(static_cast<movable *>(body)); return; }
    playerent *d = body->type == ENT_PLAYER ? playerof(body) : nullptr;
    if(!d || (d != player1 && !d->botbrain) || d->state != CS_ALIVE) return;
    if(playedlocally())
    {
        playerkilled(d, d);
        return;
    }
    int key = spawnrequestkey(d);
    // One request goes out per key: while spawnrequestkey returns the same value, further calls
    // queue nothing.
    if(key == d->lastsuicidesent) return;
    queuemessage(msg::selfkill, "rc", d);
    d->lastsuicidesent = key;
}

static void killcmd()
{
    if(player1) killself(player1);
}
SCRIPTCOMMAND("kill", "", killcmd);
