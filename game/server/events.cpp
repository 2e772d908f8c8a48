// What players did, as the server applies it: shots, bursts of rockets and
// grenades, suicides and item claims wait in a queue per client, stamped
// on the server's clock, and are applied in the client's order once the
// game has reached them. Shots are judged against the gun table here, and
// every hit goes through the one damage rule with armour, deaths, frags,
// team frags and effectiveness.
//
// Client clocks are untrusted and wrap as 32-bit values: a stamp stands
// for the time of the server's clock, within 2^31 ms of now, that it maps
// to, so no sum overflows and a wrapping client clock keeps its order.
#include "game/server/serverimpl.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"

#include <cmath>

enum { MAXQUEUED = 100, DEATHGRACE = 300, QUADFACTOR = 4 };

bool timedevent::runifdue(serverclient *c, servertime now)
{
    if(millis > now) return false;
    if(millis >= c->lastevent)
    {
        c->lastevent = millis;
        apply(c);
    }
    return true;
}

servertime eventtime(serverclient *c, int clienttime)
{
    if(!c) return 0;
    servertime now = servstate.servermillis;
    const gamestateblock &gs = c->state;
    if(!c->timesync || (c->events.empty() && gs.gunwait <= now - gs.lastshot))
    {
        c->timesync = true;
        c->gameoffset = now - clienttime;
        return now;
    }
    servertime mapped = clienttime + c->gameoffset;
    return now + int(uint(mapped) - uint(now));
}

void queueevent(serverclient *c, gameevent *e)
{
    if(!c || c->state.state == CS_SPECTATOR || c->events.length() > MAXQUEUED)
    {
        delete e;
        return;
    }
    c->events.add(e);
}

void runclientevents(serverclient *c, servertime now)
{
    int done = 0;
    while(done < c->events.length() && c->events[done]->runifdue(c, now)) done++;
    for(int i = 0; i < done; i++) delete c->events[i];
    c->events.remove(0, done);
}

void processevents()
{
    servertime now = servstate.servermillis;
    for(int i = 0; i < joinedclients.length(); i++)
    {
        serverclient *c = joinedclients[i];
        gamestateblock &gs = c->state;
        if(framemillis > 0 && gs.quadmillis) gs.quadmillis = gs.quadmillis > framemillis ? gs.quadmillis - framemillis : 0;
        runclientevents(c, now);
    }
}

void dropclientevents(serverclient *c)
{
    int kept = 0;
    for(int i = 0; i < c->events.length(); i++)
    {
        gameevent *e = c->events[i];
        if(e->outlivesclear()) c->events[kept++] = e;
        else delete e;
    }
    c->events.shrink(kept);
    c->timesync = false;
}

void clearclientevents(serverclient *c)
{
    c->events.deletecontents();
    c->timesync = false;
    c->gameoffset = c->lastevent = 0;
}

static bool teammates(serverclient *a, serverclient *b)
{
    return m_teammode(servstate.mode) && !strcmp(a->team, b->team);
}

// The share of a frag in the actor's effectiveness: a team's frag counts
// more the more players it has against it.
static float effectivenessgain(serverclient *actor, int fragvalue)
{
    if(!m_teammode(servstate.mode)) return fragvalue / float(std::max(1, joinedclients.length() - 1));
    int friends = 0, foes = 0;
    for(serverclient *o : joinedclients)
    {
        if(!strcmp(o->team, actor->team)) friends++;
        else foes++;
    }
    return fragvalue * float(friends) / float(std::max(1, foes));
}

void applydamage(serverclient *target, serverclient *actor, int damage, int gun, const float *hitdir)
{
    gamestateblock &ts = target->state, &as = actor->state;
    int absorbed = std::min(damage * (ts.armourtype + 1) * 25 / 100, ts.armour);
    ts.armour -= absorbed;
    ts.health -= damage - absorbed;
    if(target != actor && !teammates(target, actor)) as.damage += damage;
    if(target == actor)
    {
        sendformatted(-1, CHAN_MESSAGE, "ri6", msg::damagereport, target->number, target->number, damage, ts.armour, ts.health);
        setpushed(target);
    }
    else
    {
        sendformatted(-1, CHAN_MESSAGE, "ri6", msg::damagereport, target->number, actor->number, damage, ts.armour, ts.health);
        if(hitdir[0] || hitdir[1] || hitdir[2])
        {
            float v[3] = { hitdir[0], hitdir[1], hitdir[2] };
            float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if(len > 1e-6f) for(float &x : v) x *= 100 / len;
            // A living target feels it alone; a body flying off is seen by all.
            int to = ts.health > 0 ? target->owner : -1;
            if(ts.health <= 0 || to >= 0)
                sendformatted(to, CHAN_MESSAGE, "ri7", msg::knockback, target->number, gun, damage, int(v[0]), int(v[1]), int(v[2]));
            setpushed(target);
        }
    }
    if(ts.health > 0) return;

    ts.deaths++;
    servmode *m = servstate.servmodeobject;
    int fragvalue = m ? m->fragvalueof(target, actor) : ::fragvalue(target, actor);
    as.frags += fragvalue;
    if(fragvalue > 0) as.effectiveness += effectivenessgain(actor, fragvalue);
    int teamfrags = 0;
    if(m_teammode(servstate.mode) && teamhasscore(actor->team))
    {
        teamfrags = teamscore(actor->team) + fragvalue;
        setteamscore(actor->team, teamfrags);
    }
    sendformatted(-1, CHAN_MESSAGE, "ri5", msg::fragged, target->number, actor->number, as.frags, teamfrags);
    target->position.clear();
    if(m) m->playerdied(target, actor);
    ts.state = CS_DEAD;
    ts.lastdeath = servstate.servermillis;
    if(actor != target && teammates(target, actor))
    {
        as.teamkills++;
        recordteamkill(actor, target, 1);
    }
    ts.deadflush = ts.lastdeath + DEATHGRACE;
}

// A target a hit may name: present, alive, and in the life the shooter saw.
static serverclient *hittarget(const hitinfo &h)
{
    serverclient *t = serverclientof(h.target);
    if(!t || t->state.state != CS_ALIVE || t->state.lifesequence != h.lifesequence) return nullptr;
    return t;
}

void shotevent::apply(serverclient *c)
{
    gamestateblock &gs = c->state;
    servertime now = servstate.servermillis;
    // A shot fired just before its shooter died still counts.
    if(gs.state != CS_ALIVE && (gs.state != CS_DEAD || now - gs.lastdeath > DEATHGRACE)) return;
    if(millis - gs.lastshot < gs.gunwait || uint(gun) > uint(GUN_PISTOL) || gs.ammo[gun] <= 0) return;
    const gunstats &g = guns[gun];
    float dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    if(g.range && sqrtf(dx * dx + dy * dy + dz * dz) > g.range + 1) return;

    if(gun != GUN_FIST) gs.ammo[gun]--;
    gs.lastshot = millis;
    gs.gunwait = g.attackdelay;
    sendformatted(-1, CHAN_MESSAGE, "ri2i8x", msg::shoteffect, c->number, gun, id,
                  sixteenths(from[0]), sixteenths(from[1]), sixteenths(from[2]), sixteenths(to[0]), sixteenths(to[1]), sixteenths(to[2]),
                  c->owner);
    int quad = gs.quadmillis ? QUADFACTOR : 1;
    gs.shotdamage += g.damage * g.rays * quad;
    if(gun == GUN_RL) { gs.rockets.add(id); return; }
    if(gun == GUN_GL) { gs.grenades.add(id); return; }
    int rays = 0;
    for(const hitinfo &h : hits)
    {
        serverclient *t = hittarget(h);
        if(!t || h.rays < 1 || h.dist > g.range + 1) continue;
        rays += h.rays;
        // The total only grows: once past the gun's rays every later hit is too.
        if(rays > g.rays) break;
        applydamage(t, c, h.rays * g.damage * quad, gun, h.dir);
    }
}

void explodeevent::apply(serverclient *c)
{
    gamestateblock &gs = c->state;
    flyingshots *flying = gun == GUN_RL ? &gs.rockets : gun == GUN_GL ? &gs.grenades : nullptr;
    if(!flying || !flying->take(id)) return;
    sendformatted(-1, CHAN_MESSAGE, "ri4x", msg::blasteffect, c->number, gun, id, c->owner);
    const gunstats &g = guns[gun];
    int quad = gs.quadmillis ? QUADFACTOR : 1;
    for(int i = 0; i < hits.length(); i++)
    {
        const hitinfo &h = hits[i];
        serverclient *t = hittarget(h);
        if(!t || h.dist < 0 || h.dist > g.blastradius) continue;
        bool named = false;
        for(int j = 0; j < i && !named; j++) named = hits[j].target == h.target;
        if(named) continue;
        int damage = int(float(g.damage * quad) * (1 + h.dist / -1.5f / float(g.blastradius)));
        if(t == c) damage /= 2;
        applydamage(t, c, damage, gun, h.dir);
    }
}

void suicideevent::apply(serverclient *c) { suicide(c); }

void pickupevent::apply(serverclient *c)
{
    const gamestateblock &gs = c->state;
    bool fresh = gs.state == CS_ALIVE || (gs.state == CS_DEAD && servstate.servermillis - gs.lastdeath <= DEATHGRACE);
    if(!modehas(servstate.mode, M_LOCALONLY) && !fresh) return;
    pickupitem(ent, c->number);
}

// The hits of a shot or burst: target, life, distance (x16), rays and
// direction (x100), for as long as the count and the packet last. The list
// grows as hits are read, so a count the packet cannot hold costs nothing.
static void readhits(databuffer &p, int count, growarray<hitinfo> &hits)
{
    for(int i = 0; i < count && !p.overread(); i++)
    {
        hitinfo h;
        h.target = unpackint(p);
        h.lifesequence = unpackint(p);
        h.dist = unpackint(p) / 16.0f;
        h.rays = unpackint(p);
        for(float &d : h.dir) d = unpackint(p) / 100.0f;
        if(p.overread()) break;
        hits.add(h);
    }
}

int handleshot(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    shotevent *e = new shotevent;
    int id = unpackint(p);
    e->id = id;
    e->gun = unpackint(p);
    for(float &v : e->from) v = unpackint(p) / 16.0f;
    for(float &v : e->to) v = unpackint(p) / 16.0f;
    readhits(p, unpackint(p), e->hits);
    serverclient *c = ctx.source;
    // A shot cut short ends the packet and the sender with it.
    if(p.overread() || !c)
    {
        delete e;
        return PARSE_OK;
    }
    e->millis = eventtime(c, id);
    queueevent(c, e);
    setpushed(c);
    return PARSE_OK;
}

int handleexplosion(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    explodeevent *e = new explodeevent;
    int time = unpackint(p);
    e->gun = unpackint(p);
    e->id = unpackint(p);
    readhits(p, unpackint(p), e->hits);
    serverclient *c = ctx.source;
    if(p.overread() || !c)
    {
        delete e;
        return PARSE_OK;
    }
    e->millis = eventtime(c, time);
    queueevent(c, e);
    return PARSE_OK;
}

int handleselfkill(parsecontext &ctx)
{
    if(ctx.source) queueevent(ctx.source, new suicideevent);
    return PARSE_OK;
}

int handleitemclaim(parsecontext &ctx)
{
    int index = unpackint(ctx.p);
    if(ctx.p.overread() || !ctx.source) return PARSE_OK;
    pickupevent *e = new pickupevent;
    e->ent = index;
    queueevent(ctx.source, e);
    return PARSE_OK;
}
