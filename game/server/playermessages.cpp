// The messages by which a player joins, moves, talks, spawns, switches
// guns, uses teleporters and jump pads, measures its
// latency, watches as a spectator and picks a name, model and team.
//
// Every handler reads all of its message's fields before it acts, and acts
// on nothing when the packet ran out (the parser then drops the sender), so
// a refused message is still consumed and a cut one changes nothing.
// Refusals are silent.
#include "game/server/serverimpl.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "foundation/charset.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>


int handlejoinrequest(int sender, serverclient *c, databuffer &p)
{
    char text[MAXSERVERTEXT];
    char answer[AUTHTEXTLEN], authdomain[AUTHTEXTLEN], authname[AUTHTEXTLEN];
    readtext(p, text, sizeof(text));
    int model = unpackint(p);
    readtext(p, answer, sizeof(answer));
    readtext(p, authdomain, sizeof(authdomain));
    readtext(p, authname, sizeof(authname));
    if(p.overread()) return refuse(sender, DISC_EOP);
    cleanplayername(c->name, text);
    c->playermodel = model;
    int reason = admitclient(c, answer);
    memset(answer, 0, sizeof(answer));
    if(!reason)
    {
        clientjoined(c);
        return PARSE_OK;
    }
    // A user of the server's own domain may prove who it is instead; a
    // server in local mode takes nobody.
    if(reason != DISC_LOCAL && serverauth[0] && !strcmp(serverauth, authdomain) && startauth(c, authname, authdomain))
    {
        c->connectreason = reason;
        return PARSE_OK;
    }
    return refuse(sender, reason);
}

// How log lines name a client: its name, with its number when another
// joined client has the same one. Plain text: the log holds no colour codes.
static const char *logname(serverclient *c, textbuf &buf)
{
    if(!duplicatename(c, nullptr)) return c->name;
    formatbuf(buf, "%s (%d)", c->name, c->number);
    return buf;
}

// A line of the dedicated server's log about what a client said. The log
// itself turns the game's characters into UTF-8.
static void logsaid(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void logsaid(const char *fmt, ...)
{
    if(!isdedicated()) return;
    va_list args;
    va_start(args, fmt);
    logprintv(fmt, args);
    va_end(args);
}

// The record a position, teleport or jump pad message names: the sender's
// own, or one of its bots; null for anybody else's.
static serverclient *movetarget(parsecontext &ctx, int cn)
{
    serverclient *target = serverclientof(cn);
    if(cn != ctx.sender && target && target->owner != ctx.sender) return nullptr;
    return target;
}

static bool moving(serverclient *c) { return c->state.state == CS_ALIVE || c->state.state == CS_EDITING; }

// Whether anybody besides a lone local player needs what it does.
static bool anylisteners(serverclient *c) { return !c->local || demorecording() || anyremoteclients(); }

// A coordinate: 2 bytes, or 3 signed ones when the flag bit is set; 1/16 units.
static float readcoord(databuffer &p, bool wide)
{
    int v = p.get();
    v |= p.get() << 8;
    if(wide)
    {
        v |= p.get() << 16;
        if(v & 0x800000) v |= ~0xFFFFFF;
    }
    return v / 16.0f;
}

static int handleposupdate(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    int cn = unpackuint(p);
    p.get(); // the state byte: physics state, move and strafe are the clients' business
    int flags = unpackuint(p);
    float o[3];
    for(int k = 0; k < 3; k++) o[k] = readcoord(p, (flags & (1 << k)) != 0);
    p.get(); // view direction
    p.get();
    p.get(); // roll
    int speed = p.get();
    if(flags & 0x08) speed |= p.get() << 8;
    int dir = p.get();
    dir |= p.get() << 8;
    if(flags & 0x10)
    {
        p.get();
        if(flags & 0x20) p.get();
        if(flags & 0x40) { p.get(); p.get(); }
    }
    if(p.overread() || !ctx.client) return PARSE_OK;
    serverclient *target = movetarget(ctx, cn);
    if(!target) return PARSE_OK;

    serverstate &s = servstate;
    if(anylisteners(ctx.client) && moving(target))
    {
        if(!ctx.client->local && !m_edit(s.mode))
        {
            const float rad = float(M_PI / 180);
            float yaw = float(dir % 360) * rad, pitch = float((dir / 360 < 180 ? dir / 360 : 180) - 90) * rad;
            float vx = -sinf(yaw) * cosf(pitch) * speed, vy = cosf(yaw) * cosf(pitch) * speed, vz = sinf(pitch) * speed;
            float fastest = std::max(sqrtf(vx * vx + vy * vy), fabsf(vz));
            int range = pushrange(target);
            if(fastest >= 180 && target->state.state == CS_ALIVE && !target->exceeded &&
               (s.servermillis < target->pushed - range || s.servermillis > target->pushed + range))
                target->exceeded = s.servermillis;
            if(target->exceeded)
            {
                servertime due = target->exceeded + range;
                if(!s.nextexceeded || s.nextexceeded > due) s.nextexceeded = due;
            }
        }
        target->position.clear();
        target->position.put(p.data + ctx.start, p.pos - ctx.start);
    }
    bool clip = (flags & 0x80) != 0;
    if(s.servmodeobject && target->state.state == CS_ALIVE)
        s.servmodeobject->playermoved(target, target->state.o, target->gameclip, o, clip);
    for(int k = 0; k < 3; k++) target->state.o[k] = o[k];
    target->gameclip = clip;
    return PARSE_OK;
}

// Whether the sender's chat may have one more line: what lies beyond its
// budget is neither relayed nor logged, and the sender hears so once.
static bool takechatline(serverclient *c)
{
    if(!c || c->local) return true;
    if(spendbudget(c->chatbudget, 1, serverelapsedmillis))
    {
        c->chattoofast = false;
        return true;
    }
    if(!c->chattoofast)
    {
        c->chattoofast = true;
        textbuf text;
        formatbuf(text, "you are chatting too fast: lines beyond %d at once and %d a second are dropped", CHATBURST,
                  CHATPERSECOND);
        sendformatted(c->number, CHAN_MESSAGE, "ris", msg::servertext, text);
    }
    return false;
}

static int handlechat(parsecontext &ctx)
{
    char text[MAXSERVERTEXT], line[MAXCHATLEN + 1];
    readtext(ctx.p, text, sizeof(text));
    serverclient *source = ctx.source;
    if(ctx.p.overread() || !source || !takechatline(ctx.client)) return PARSE_OK;
    filterchat(line, text);
    if(relayneeded(source))
    {
        packint(source->messages, msg::chattext);
        packstring(source->messages, line);
    }
    textbuf name;
    logsaid("%s: %s", logname(source, name), line);
    return PARSE_OK;
}

static int handleteamchat(parsecontext &ctx)
{
    char text[MAXSERVERTEXT], line[MAXCHATLEN + 1];
    readtext(ctx.p, text, sizeof(text));
    serverclient *c = ctx.client, *source = ctx.source;
    if(ctx.p.overread() || !c || !source) return PARSE_OK;
    if(c->state.state == CS_SPECTATOR && !c->privilege && !c->local) return PARSE_OK;
    if(!m_teammode(servstate.mode) || !source->team[0] || !takechatline(c)) return PARSE_OK;
    filterchat(line, text);
    for(serverclient *o : joinedclients)
    {
        if(o == source || o->state.bottype || o->state.state == CS_SPECTATOR || strcmp(o->team, source->team)) continue;
        sendformatted(o->number, CHAN_MESSAGE, "riis", msg::teamchat, source->number, line);
    }
    textbuf name;
    logsaid("%s <%s>: %s", logname(source, name), source->team, line);
    return PARSE_OK;
}

static int validgun(int gun) { return uint(gun) <= uint(GUN_PISTOL) ? gun : GUN_FIST; }

static int handlespawnrequest(parsecontext &ctx)
{
    serverclient *c = ctx.client, *source = ctx.source;
    if(!c || !source) return PARSE_OK;
    gamestateblock &gs = source->state;
    if(gs.state != CS_DEAD || gs.lastspawn >= 0) return PARSE_OK;
    if(servstate.servmodeobject && !servstate.servmodeobject->mayspawn(source, false)) return PARSE_OK;
    if(!c->clientmap[0] && !c->mapcrc)
    {
        c->mapcrc = -1;
        checkmapcrcs();
    }
    // What the last life did before it ended still counts; anything later
    // is dropped with the spawn, all but the bursts still in the air.
    if(gs.deadflush)
    {
        runclientevents(source, gs.deadflush);
        gs.respawn(gs.maxhealth);
    }
    sendspawnstate(source);
    return PARSE_OK;
}

static int handlespawnconfirm(parsecontext &ctx)
{
    int lifesequence = unpackint(ctx.p), gun = unpackint(ctx.p);
    serverclient *source = ctx.source;
    if(ctx.p.overread() || !source) return PARSE_OK;
    gamestateblock &gs = source->state;
    if((gs.state != CS_ALIVE && gs.state != CS_DEAD) || gs.lifesequence != lifesequence || gs.lastspawn < 0)
        return PARSE_OK;
    gs.lastspawn = -1;
    gs.state = CS_ALIVE;
    gs.gunselect = validgun(gun);
    source->exceeded = 0;
    if(servstate.servmodeobject) servstate.servmodeobject->playerspawned(source);
    if(relayneeded(source))
    {
        packint(source->messages, msg::spawnconfirm);
        writegamestate(source->messages, gs);
    }
    return PARSE_OK;
}

static int handleweaponswitch(parsecontext &ctx)
{
    int gun = unpackint(ctx.p);
    serverclient *source = ctx.source;
    if(ctx.p.overread() || !source || source->state.state != CS_ALIVE) return PARSE_OK;
    source->state.gunselect = validgun(gun);
    relaymessage(ctx, source);
    return PARSE_OK;
}

// teleportused: number, teleporter, destination; padlaunch: number, jump pad.
static int handleteleport(parsecontext &ctx, int type)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p), a = unpackint(p), b = type == msg::teleportused ? unpackint(p) : 0;
    if(p.overread() || !ctx.client) return PARSE_OK;
    serverclient *target = movetarget(ctx, cn);
    if(!target || !anylisteners(ctx.client) || !moving(target)) return PARSE_OK;
    if(type == msg::padlaunch) setpushed(target);
    // The position that led here goes first, so the others see the jump
    // start where the player stood.
    if((anyremoteclients() || demorecording()) && target->position.length())
    {
        sendformatted(-1, CHAN_POSITION, "mx", target->position.length(), target->position.begin(), target->owner);
        target->position.clear();
    }
    if(type == msg::teleportused)
        sendformatted(-1, CHAN_POSITION, "ri4x", msg::teleportused, target->number, a, b, target->owner);
    else sendformatted(-1, CHAN_POSITION, "ri3x", msg::padlaunch, target->number, a, target->owner);
    return PARSE_OK;
}

static int handlepingreport(parsecontext &ctx)
{
    int ping = unpackint(ctx.p);
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c) return PARSE_OK;
    c->ping = ping < 0 ? 0 : ping;
    for(serverclient *b : c->bots) if(b) b->ping = c->ping;
    relaymessage(ctx, c);
    return PARSE_OK;
}

static int handleendmission(parsecontext &ctx)
{
    serverclient *c = ctx.client;
    if(!c || !c->local || anyremoteclients()) return PARSE_OK;
    serverstate &s = servstate;
    if(s.servermillis < s.serverlimit) s.serverlimit = s.servermillis;
    if(s.servermillis >= s.serverlimit && !s.intermissionend) startintermission();
    return PARSE_OK;
}

// Moves a client to a team; a living one dies first.
static void jointeam(serverclient *c, const char *team)
{
    suicide(c);
    copytext(c->team, team, MAXTEAMLEN + 1);
    markbotrefresh(c);
}

// Whether the current mode lets the client change to the team.
static bool mayswitch(serverclient *c, const char *team)
{
    servmode *m = servstate.servmodeobject;
    return !m || m->mayswitchteam(c, c->team, team);
}

static int handlespectate(parsecontext &ctx)
{
    int cn = unpackint(ctx.p), on = unpackint(ctx.p);
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c) return PARSE_OK;
    serverclient *target = cn >= 0 && cn < BOTNUMBASE ? serverclientof(cn) : nullptr;
    if(!target || !target->joined) return PARSE_OK;
    bool spectating = target->state.state == CS_SPECTATOR;
    if(!c->privilege && !c->local)
    {
        if(target != c) return PARSE_OK;
        if(spectating && !on && servstate.mastermode >= MM_LOCKED) return PARSE_OK;
    }
    gamestateblock &gs = target->state;
    if(on && !spectating)
    {
        if(servstate.servmodeobject) servstate.servmodeobject->leaveplay(target, false);
        suicide(target);
        gs.state = CS_SPECTATOR;
        gs.timeplayed += servergamemillis - gs.lasttimeplayed;
        // A spectator runs no bots unless it may keep them as owner.
        if(!target->local && !target->privilege) handoverbots(target);
        markbotrefresh(target);
        sendformatted(-1, CHAN_MESSAGE, "ri3", msg::spectatechange, cn, on);
    }
    else if(!on && spectating)
    {
        gs.state = CS_DEAD;
        gs.respawn(gs.maxhealth);
        gs.lasttimeplayed = servergamemillis;
        markbotrefresh(target);
        sendformatted(-1, CHAN_MESSAGE, "ri3", msg::spectatechange, cn, 0);
    }
    return PARSE_OK;
}

// The team of teamchange and teamrequest: no whitespace, at most 4 characters.
static void readteam(databuffer &p, char *team)
{
    char text[MAXSERVERTEXT];
    readtext(p, text, sizeof(text));
    cleantext(team, text, false, MAXTEAMLEN);
}

static int handleteamchange(parsecontext &ctx)
{
    int cn = unpackint(ctx.p);
    char team[MAXTEAMLEN + 1];
    readteam(ctx.p, team);
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c || (!c->privilege && !c->local) || !m_teammode(servstate.mode)) return PARSE_OK;
    serverclient *target = serverclientof(cn);
    if(!team[0] || !target || !target->joined || !strcmp(target->team, team) || !mayswitch(target, team)) return PARSE_OK;
    if(addteam(team)) jointeam(target, team);
    else markbotrefresh(target);
    sendformatted(-1, CHAN_MESSAGE, "riisi", msg::teamchange, cn, target->team, 1);
    return PARSE_OK;
}

static int handleteamrequest(parsecontext &ctx)
{
    char team[MAXTEAMLEN + 1];
    readteam(ctx.p, team);
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c || !m_teammode(servstate.mode)) return PARSE_OK;
    if(!team[0] || !strcmp(c->team, team) || !mayswitch(c, team) || !addteam(team)) return PARSE_OK;
    jointeam(c, team);
    sendformatted(-1, CHAN_MESSAGE, "riisi", msg::teamchange, c->number, c->team,
                  c->state.state == CS_SPECTATOR ? -1 : 0);
    return PARSE_OK;
}

static int handlenamechange(parsecontext &ctx)
{
    char text[MAXSERVERTEXT];
    readtext(ctx.p, text, sizeof(text));
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c) return PARSE_OK;
    cleanplayername(c->name, text);
    if(relayneeded(c))
    {
        packint(c->messages, msg::namechange);
        packstring(c->messages, c->name);
    }
    return PARSE_OK;
}

static int handlemodelchange(parsecontext &ctx)
{
    int model = unpackint(ctx.p);
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c) return PARSE_OK;
    c->playermodel = model;
    relaymessage(ctx, c);
    return PARSE_OK;
}

int parseplayermessage(parsecontext &ctx, int type)
{
    switch(type)
    {
        case msg::posupdate: return handleposupdate(ctx);
        case msg::chattext: return handlechat(ctx);
        case msg::teamchat: return handleteamchat(ctx);
        case msg::spawnrequest: return handlespawnrequest(ctx);
        case msg::spawnconfirm: return handlespawnconfirm(ctx);
        case msg::weaponswitch: return handleweaponswitch(ctx);
        case msg::teleportused: case msg::padlaunch: return handleteleport(ctx, type);
        case msg::pingreport: return handlepingreport(ctx);
        case msg::endmission: return handleendmission(ctx);
        case msg::spectatechange: return handlespectate(ctx);
        case msg::teamchange: return handleteamchange(ctx);
        case msg::teamrequest: return handleteamrequest(ctx);
        case msg::namechange: return handlenamechange(ctx);
        case msg::modelchange: return handlemodelchange(ctx);
        case msg::servercommand:
        {
            char text[MAXSERVERTEXT];
            readtext(ctx.p, text, sizeof(text));
            return PARSE_OK;
        }
        default: return PARSE_UNHANDLED;
    }
}
