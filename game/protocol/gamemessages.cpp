// The messages of fighting, spawning, items, edits, administration and the
// objective modes as the client reads them. Every one is read field by field
// so the packet stays in step. The server's verdicts on fights, spawns,
// deaths and items are applied to the player records as they come: the
// client checks none of them against the rules, it only keeps indices
// within its tables. The administration messages keep the client's view of
// master mode, privileges, spectators and teams, the demo list and playback
// are shown, the server's challenges are answered with the player's keys,
// and bots are set up as the server assigns them. Other editors' edits and
// the capture modes' messages have readers of their own, and the flag and
// skull messages go to their modes' readers.
#include "game/protocol/protocolimpl.h"
#include "game/bots/bots.h"
#include "engine/editor/editor.h"
#include "engine/effects/effects.h"
#include "engine/platform/platform.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/physics/physics.h"
#include "foundation/charset.h"

#include <cstdio>

// Sounds: a gun switched, an item coming back, the warnings before a boost
// or quad comes back. Particle types of an item's icon and of rising text.
enum
{
    S_WEAPONLOAD = 8, S_ITEMSPAWN = 13, S_BOOSTWARNING = 56, S_QUADWARNING = 58
};

// How many times farther a hit throws a body than a living player.
INTVARF(deadpush, 1, 2, 20, IDF_PERSISTENT);

static int clampgun(int gun) { return clampvalue(gun, 0, NUMPLAYERGUNS - 1); }

void readplayerstate(playerent *d, databuffer &p, bool resume)
{
    static playerent dummy;
    if(!d) d = &dummy;
    bool local = d == player1;
    if(resume)
    {
        int state = unpackint(p);
        if(!local) d->state = state;
        d->frags = unpackint(p);
        d->flags = unpackint(p);
        int quad = unpackint(p);
        if(!local) d->quadleft = quad;
    }
    d->lifeserial = unpackint(p);
    d->health = unpackint(p);
    d->maxhealth = unpackint(p);
    d->armour = unpackint(p);
    d->armourkind = unpackint(p);
    if(resume && local)
    {
        for(int i = 0; i < NUMPLAYERGUNS; i++) unpackint(p);
        return;
    }
    d->currentgun = clampgun(unpackint(p));
    for(int gun = 1; gun < NUMPLAYERGUNS; gun++) d->ammo[gun] = unpackint(p);
}

// The server spawns the local player (or a bot this client runs): a dead
// body lingers as a ragdoll, the player takes the server's loadout, lives,
// is placed, and confirms.
static void readspawnloadout(messagecontext &ctx)
{
    playerent *d = clientplayer(unpackint(ctx.p));
    if(!d)
    {
        readplayerstate(nullptr, ctx.p, false);
        return;
    }
    if(d->state == CS_DEAD && d->lastpaintime) keepragdoll(d);
    if(d == player1)
    {
        if(editing) switcheditmode(true);
        leavefollow();
    }
    resetforspawn(d);
    readplayerstate(d, ctx.p, false);
    d->state = CS_ALIVE;
    clientmode *m = currentclientmode();
    if(m) m->choosespawn(d);
    else placeatstart(*d, -1, 0);
    if(d == player1)
    {
        setscoreboard(false);
        lasthittime = 0;
    }
    if(m) m->onrespawn(d);
    resetbotonspawn(d);
    queuemessage(msg::spawnconfirm, "rcii", d, d->lifeserial, d->currentgun);
}

// Another player spawned (its dead body lingers as a ragdoll); it is drawn
// once its first position arrives.
static void readspawnconfirm(messagecontext &ctx)
{
    playerent *d = ctx.d;
    if(!d)
    {
        readplayerstate(nullptr, ctx.p, false);
        return;
    }
    if(d->state == CS_DEAD && d->lastpaintime) keepragdoll(d);
    spawnplayer(d);
    readplayerstate(d, ctx.p, false);
    d->state = CS_SPAWNING;
}

static void readstateresume(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    for(;;)
    {
        int cn = unpackint(p);
        if(p.overread() || cn < 0) break;
        playerent *d = player1 && cn == player1->cn ? player1 : newclientplayer(cn);
        readplayerstate(d, p, true);
    }
}

static void readfragged(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int victim = unpackint(p), actor = unpackint(p), frags = unpackint(p), teamfrags = unpackint(p);
    playerent *v = clientplayer(victim), *a = clientplayer(actor);
    if(!a) return;
    a->frags = frags;
    if(m_teammode(currentmode)) setteamfrags(a->team, teamfrags);
    clientmode *m = currentclientmode();
    if(a != player1 && (!m || !m->hidesfrags()))
    {
        char text[16];
        snprintf(text, sizeof(text), "%d", a->frags);
        vec3 o = a->position;
        o.z += a->aboveeye + 4;
        addtextparticle(o, text, PART_TEXT, 2000, 0x32FF64, 4.0f, -8);
    }
    if(v) playerkilled(v, a);
}

static void readforcedkill(messagecontext &ctx)
{
    int cn = unpackint(ctx.p);
    playerent *d = player1 && cn == player1->cn ? player1 : newclientplayer(cn);
    if(!d) return;
    if(d == player1)
    {
        if(editing) switcheditmode(true);
        leavefollow();
        if(deathscore) setscoreboard(true);
    }
    else d->resetinterp();
    d->state = CS_DEAD;
}

// A hit throws its target: by the gun's push and the damage, over the
// body's weight; a body already dead flies deadpush times as far.
static void readknockback(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p), gun = unpackint(p), damage = unpackint(p);
    vec3 dir;
    dir.x = unpackint(p) / 100.0f;
    dir.y = unpackint(p) / 100.0f;
    dir.z = unpackint(p) / 100.0f;
    playerent *d = clientplayer(cn);
    if(!d) return;
    int factor = d->health < 1 ? damage * deadpush : damage;
    d->velocity += dir * (float(guns[clampgun(gun)].hitpush) * float(factor) / float(std::max(d->pushweight, 1)));
}

// Another player's shot: its ammo, gun and timing follow, and its effects play.
static void readshoteffect(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p), gun = unpackint(p), id = unpackint(p);
    vec3 from, to;
    for(int k = 0; k < 3; k++) from[k] = unpackint(p) / 16.0f;
    for(int k = 0; k < 3; k++) to[k] = unpackint(p) / 16.0f;
    playerent *d = clientplayer(cn);
    if(!d) return;
    if(gun >= GUN_SG && gun <= GUN_PISTOL && d->ammo[gun] > 0) d->ammo[gun]--;
    gun = clampgun(gun);
    d->currentgun = gun;
    d->shotwait = guns[gun].attackdelay;
    int prevshot = d->lastshottime;
    d->lastshottime = gamemillis;
    d->lastshotgun = gun;
    shotfx(gun, from, to, d, false, id, prevshot);
}

static void readblasteffect(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p), gun = unpackint(p), id = unpackint(p);
    if(playerent *owner = clientplayer(cn)) projectileexploded(gun, owner, false, id);
}

static void readeditmodeswitch(messagecontext &ctx)
{
    int on = unpackint(ctx.p);
    playerent *d = ctx.d;
    if(!d) return;
    if(on)
    {
        if(d->state == CS_EDITING) return;
        d->savedstate = d->state;
        d->state = CS_EDITING;
    }
    else if(d->state == CS_EDITING)
    {
        d->state = d->savedstate;
        // A player who entered dead goes back to its death.
        if(d->state == CS_DEAD) setdead(d, true);
    }
}

// The privileged players, each listed again from scratch; the master mode
// is told only when it changed.
static void readprivileges(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int mode = unpackint(p);
    if(player1) player1->privilege = 0;
    for(playerent *o : playersbycn) if(o) o->privilege = 0;
    for(;;)
    {
        int cn = unpackint(p);
        if(p.overread() || cn < 0) break;
        int privilege = unpackint(p);
        playerent *d = player1 && cn == player1->cn ? player1 : newclientplayer(cn);
        if(d) d->privilege = privilege;
    }
    if(mode == clientmastermode) return;
    clientmastermode = mode;
    consoleinfo("mastermode is %s (%d)", mastermodenameof(mode, "unknown"), mode);
}

// A player joins or leaves the spectators. Ours joining on a remote server
// without a privilege has no item list to report any more.
static int readspectate(messagecontext &ctx)
{
    int cn = unpackint(ctx.p), on = unpackint(ctx.p);
    playerent *d;
    if(player1 && cn == player1->cn)
    {
        d = player1;
        if(on && sessionremote && !player1->privilege) cancelitemreport();
    }
    else if(!(d = newclientplayer(cn))) return MESSAGE_END;
    if(on)
    {
        if(d == player1)
        {
            if(editing) switcheditmode(true);
            if(d->state == CS_DEAD) setscoreboard(false);
            resetzoom();
        }
        d->state = CS_SPECTATOR;
    }
    else if(d->state == CS_SPECTATOR)
    {
        if(d == player1) leavefollow();
        setdead(d, true);
    }
    return MESSAGE_OK;
}

static int readteamchange(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p);
    readmessagetext(p);
    int reason = unpackint(p);
    playerent *d = clientplayer(cn);
    if(!d) return MESSAGE_END;
    cleantext(d->team, messagetext, false, MAXPLAYERTEAMLEN);
    if(reason == 0) consoleinfo("%s switched to team %s", colouredname(d), d->team);
    else if(reason == 1) consoleinfo("%s forced to team %s", colouredname(d), d->team);
    return MESSAGE_OK;
}

// The server's announcement of a bot and of the client that runs it.
static void readbotinfo(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p), owner = unpackint(p);
    int bottype = unpackint(p);
    int skill = clampvalue(unpackint(p), 1, 101);
    int model = unpackint(p);
    char name[MAXPLAYERNAMELEN + 1], team[MAXPLAYERTEAMLEN + 1];
    readmessagetext(p);
    cleantext(name, messagetext, false, MAXPLAYERNAMELEN);
    readmessagetext(p);
    cleantext(team, messagetext, false, MAXPLAYERTEAMLEN);
    playerent *d = newclientplayer(cn);
    // A bot is never the local player.
    if(d && d != player1) setupbot(d, bottype, owner, skill, model, name, team);
}

static void readdemolist(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int count = unpackint(p);
    if(count <= 0)
    {
        consoleinfo("no demos available");
        return;
    }
    for(int i = 0; i < count; i++)
    {
        readmessagetext(p);
        if(p.overread()) break;
        consoleinfo("%d. %s", i + 1, messagetext);
    }
}

// A demo starts or ends playing back: we watch as a spectator with the
// number the server gives us, and the players of the demo leave at its end.
static void readplaybackstate(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int on = unpackint(p);
    if(on)
    {
        if(player1) player1->state = CS_SPECTATOR;
        demoplayback = true;
    }
    else
    {
        clearotherplayers(true);
        demoplayback = false;
    }
    int cn = unpackint(p);
    if(player1) player1->cn = cn;
    setclientpaused(false);
    const char *hook = on ? "demostart" : "demoend";
    if(hasident(hook)) evalint(hook);
}

static void readauthchallenge(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    readmessagetext(p);
    char domain[TEXTBUFLEN];
    copytext(domain, messagetext, sizeof(domain));
    int id = unpackint(p);
    readmessagetext(p);
    if(!p.overread()) answerauthchallenge(domain, id, messagetext);
}

static void readspawnwarning(messagecontext &ctx)
{
    int type = unpackint(ctx.p);
    if(type == I_QUAD)
    {
        playgamesound(S_QUADWARNING, nullptr, 3000);
        consoleprint(CON_GAMEINFO, "\f2quad damage will spawn in 10 seconds!");
    }
    else if(type == I_BOOST)
    {
        playgamesound(S_BOOSTWARNING, nullptr, 3000);
        consoleprint(CON_GAMEINFO, "\f2+10 health will spawn in 10 seconds!");
    }
}

static void readmastermode(messagecontext &ctx)
{
    int mode = unpackint(ctx.p);
    clientmastermode = mode;
    consoleinfo("mastermode is %s (%d)", mastermodenameof(mode, "unknown"), mode);
}

// An item came back: present again, with its sound and icon. An index that
// names no item of the map does nothing.
static void readitemappear(messagecontext &ctx)
{
    int index = unpackint(ctx.p);
    const worldentity *e = entityat(index);
    if(ctx.p.overread() || !e || !isitemtype(e->type)) return;
    setitemspawned(index, true);
    botnoticeitem(index);
    playgamesound(S_ITEMSPAWN, &e->o, 1500);
    int icon = entityicon(index);
    if(icon < 0) return;
    vec3 o = e->o;
    o.z += 4;
    addiconparticle(o, icon % 4, icon / 4, PART_ITEMICON, 2000, 0xFFFFFF, 2.0f, -8);
}

// The items a server that starts the map knows: counted only right after
// the map switch of the same packet, otherwise read and dropped.
static void readitemstates(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    for(;;)
    {
        int index = unpackint(p);
        if(p.overread() || index < 0) break;
        unpackint(p);
        if(p.overread()) break;
        if(ctx.mapchanged) setitemspawned(index, true);
    }
}

int readgamemessage(int type, messagecontext &ctx)
{
    // The edits of other editors, their clipboards and map variables go to
    // editreceive.cpp, the capture modes' messages to capturemessages.cpp.
    int edit = readeditmessage(type, ctx);
    if(edit != MESSAGE_UNKNOWN) return edit;
    int capture = readcapturemessage(type, ctx);
    if(capture != MESSAGE_UNKNOWN) return capture;
    databuffer &p = ctx.p;
    switch(type)
    {
        case msg::spawnloadout: readspawnloadout(ctx); return MESSAGE_OK;
        case msg::spawnconfirm: readspawnconfirm(ctx); return MESSAGE_OK;
        case msg::stateresume: readstateresume(ctx); return MESSAGE_OK;
        case msg::fragged: readfragged(ctx); return MESSAGE_OK;
        case msg::forcedkill: readforcedkill(ctx); return MESSAGE_OK;
        case msg::weaponswitch:
            ctx.d->currentgun = clampgun(unpackint(p));
            playgamesound(S_WEAPONLOAD, &ctx.d->position);
            return MESSAGE_OK;
        case msg::knockback: readknockback(ctx); return MESSAGE_OK;
        case msg::shoteffect: readshoteffect(ctx); return MESSAGE_OK;
        case msg::blasteffect: readblasteffect(ctx); return MESSAGE_OK;
        case msg::playertaunt: ctx.d->lasttaunttime = gamemillis; return MESSAGE_OK;
        case msg::damagereport:
        {
            int target = unpackint(p), actor = unpackint(p), damage = unpackint(p);
            int armour = unpackint(p), health = unpackint(p);
            playerent *t = clientplayer(target), *a = clientplayer(actor);
            if(!t || !a) return MESSAGE_OK;
            t->armour = armour;
            t->health = health;
            if(t->state == CS_ALIVE && a != player1) t->lastpaintime = gamemillis;
            damageplayer(damage, t, a, false);
            return MESSAGE_OK;
        }
        case msg::spawnwarning: readspawnwarning(ctx); return MESSAGE_OK;
        case msg::editmodeswitch: readeditmodeswitch(ctx); return MESSAGE_OK;
        case msg::mastermodechange: readmastermode(ctx); return MESSAGE_OK;
        case msg::privilegelist: readprivileges(ctx); return MESSAGE_OK;
        case msg::spectatechange: return readspectate(ctx);
        case msg::teamchange: return readteamchange(ctx);
        case msg::botinfo: readbotinfo(ctx); return MESSAGE_OK;
        case msg::demolist: readdemolist(ctx); return MESSAGE_OK;
        case msg::playbackstate: readplaybackstate(ctx); return MESSAGE_OK;
        case msg::authchallenge: readauthchallenge(ctx); return MESSAGE_OK;
        case msg::authdemand:
            readmessagetext(p);
            if(!p.overread()) answerauthdemand(messagetext);
            return MESSAGE_OK;

        case msg::itemappear: readitemappear(ctx); return MESSAGE_OK;
        case msg::itemgranted:
        {
            int index = unpackint(p), cn = unpackint(p);
            if(!p.overread()) applypickup(index, clientplayer(cn));
            return MESSAGE_OK;
        }
        case msg::itemstates: readitemstates(ctx); return MESSAGE_OK;

        case msg::flagtaken: case msg::flagreturned: case msg::flagreset: case msg::flaghidden: case msg::flagdropped:
        case msg::flagscored: case msg::flaglist:
            readflagmessage(type, p);
            return MESSAGE_OK;

        case msg::skulllist: case msg::skulltaken: case msg::skullsexpired: case msg::skullsdropped:
        case msg::skullsdelivered: case msg::skullsstolen:
            readskullmessage(type, p);
            return MESSAGE_OK;

        default: return MESSAGE_UNKNOWN;
    }
}
