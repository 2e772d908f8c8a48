// Teleports, jump pads and the triggers of map models. A teleport moves a
// body to a destination of its tag, a jump pad throws the player, and a map
// model whose attr3 names a trigger type becomes a door, a switch, a wall
// that vanishes or a level exit, set off by the local player walking up to
// it, with a level script per tag (attr4) in the alias "level_trigger_N".
//
// Trigger states of a model: 0 reset, 1 opening, 2 open, 3 closing, 4
// vanished. trigtime holds the game time of the last movement's start (or
// of the last touch of a locked model); 0 means the model is armed, so a
// touch acts on it. A movement lasts 1000 ms.
#include "game/client/client.h"
#include "game/bots/bots.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "foundation/wire.h"

#include <cmath>

enum { S_TELEPORT = 14, S_JUMPPAD = 50, S_TRIGGER = 31 };
enum { TELEPORTLOCKOUT = 500, JUMPPADLOCKOUT = 300, TRIGGERMOVE = 1000, AUTORESETTIME = 6000, SOLIDOPENING = 500 };

// The bits of a trigger type's word.
enum
{
    TRIG_SOLID = 0x01, TRIG_STAYS = 0x02, TRIG_REARM = 0x04, TRIG_VANISH = 0x08, TRIG_AUTORESET = 0x10,
    TRIG_SOUND = 0x20, TRIG_LOCKED = 0x40, TRIG_EXIT = 0x80
};
enum { TRIGGER_RESET = 0, TRIGGERING, TRIGGERED, TRIGGER_RESETTING, TRIGGER_DISAPPEARED };
enum { SOLIDRADIUS = 20, TRIGGERRADIUS = 12, OVERLAPRADIUS = 20 };

// The type words by attr3 & 31; -1 is no trigger.
static const int triggertypes[32] =
{
    -1, 0x00, 0x20, 0x02, 0x22, 0x04, 0x24, 0x06, 0x26, 0x23, 0x33, 0x63, 0x08, 0x28, 0x49, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0xA8, -1, -1,
};

INTVAR(triggerstate, -1, 0, 1);

static int triggertype(const worldentity &e) { return e.type == ET_MAPMODEL ? triggertypes[e.attr3 & 31] : -1; }

int triggerradius(const worldentity &e)
{
    int t = triggertype(e);
    if(t < 0) return 0;
    return t & TRIG_SOLID ? SOLIDRADIUS : TRIGGERRADIUS;
}

// The entity flags of a model from its type and state: a solid model
// collides while reset, while closing and for the first 500 ms of its opening.
static void settriggerflags(worldentity &e)
{
    int t = triggertype(e);
    if(t < 0) return;
    int flags = EF_ANIMATED;
    if(t & (TRIG_SOLID | TRIG_VANISH)) flags |= EF_NOSHADOW;
    if(!(t & TRIG_SOLID)) flags |= EF_NOCOLLIDE;
    switch(e.trigstate)
    {
        case TRIGGERED:
            if(t & TRIG_SOLID) flags |= EF_NOCOLLIDE;
            break;
        case TRIGGER_DISAPPEARED: flags |= EF_NOCOLLIDE | EF_HIDDEN; break;
        case TRIGGERING:
            if(t & TRIG_SOLID && gamemillis - e.trigtime >= SOLIDOPENING) flags |= EF_NOCOLLIDE;
            break;
        default: break;
    }
    e.flags = uchar(flags);
}

bool resettrigger(worldentity &e)
{
    if(triggertype(e) < 0) return false;
    e.trigstate = TRIGGER_RESET;
    e.trigtime = 0;
    settriggerflags(e);
    return true;
}

void resettriggers()
{
    for(worldentity *e : mapentities()) if(e) resettrigger(*e);
}

// Runs the level script of a tag, when the map has one, with the state it sees.
static void runlevelscript(int tag, int state)
{
    if(!tag) return;
    deftextbuf(name, "level_trigger_%d", tag);
    identifier *id = findident(name);
    if(!id || !id->isalias()) return;
    triggerstate = state;
    evalint(name);
}

static void triggersound(worldentity &e, int t)
{
    if(t & TRIG_SOUND) playgamesound(S_TRIGGER, &e.o);
}

// A closing solid model waits while a body stands in its way.
static bool blocked(const worldentity &e, int t) { return t & TRIG_SOLID && entoverlap(e.o, OVERLAPRADIUS); }

// Starts the movement from one state to the next: opening from reset,
// closing from open. False when a solid model cannot close.
static bool startmove(worldentity &e, int t, int to)
{
    if(to == TRIGGER_RESETTING && blocked(e, t)) return false;
    e.trigstate = to;
    e.trigtime = gamemillis;
    triggersound(e, t);
    return true;
}

// A touch sets the model off (or closes it): the flags, the exit, the script.
static void settriggered(worldentity &e, int t, int to)
{
    if(!startmove(e, t, to)) return;
    settriggerflags(e);
    if(t & TRIG_EXIT) endsp(false);
    runlevelscript(e.attr4, to == TRIGGERING ? 1 : 0);
}

// The locked models of a tag follow a movement: opening ones from reset,
// closing ones from open.
static void spreadmove(int tag, int from, int to)
{
    for(worldentity *o : mapentities())
    {
        if(!o) continue;
        int t = triggertype(*o);
        if(t < 0 || !(t & TRIG_LOCKED) || o->attr4 != tag || o->trigstate != from) continue;
        startmove(*o, t, to);
    }
}

// Where a movement of 1000 ms leads.
static void endmove(worldentity &e, int t)
{
    if(e.attr4)
    {
        if(e.trigstate == TRIGGERING) spreadmove(e.attr4, TRIGGER_RESET, TRIGGERING);
        else spreadmove(e.attr4, TRIGGERED, TRIGGER_RESETTING);
    }
    if(t & TRIG_VANISH) e.trigstate = TRIGGER_DISAPPEARED;
    else if(e.trigstate == TRIGGERING && t & TRIG_STAYS) e.trigstate = TRIGGERED;
    else e.trigstate = TRIGGER_RESET;
    settriggerflags(e);
}

static void checktrigger(worldentity &e, int t, const vec3 &feet, float bodyradius)
{
    float radius = t & TRIG_SOLID ? SOLIDRADIUS : TRIGGERRADIUS;
    bool near = e.o.dist(feet) - bodyradius < radius;
    switch(e.trigstate)
    {
        case TRIGGER_RESET:
            if(e.trigtime)
            {
                if(t & (TRIG_REARM | TRIG_AUTORESET | TRIG_LOCKED) && !near) e.trigtime = 0;
            }
            else if(near)
            {
                if(t & TRIG_LOCKED)
                {
                    if(!e.attr4) break;
                    runlevelscript(e.attr4, -1);
                    e.trigtime = gamemillis;
                }
                else settriggered(e, t, TRIGGERING);
            }
            break;
        case TRIGGERED:
            if(near)
            {
                if(!e.trigtime) settriggered(e, t, TRIGGER_RESETTING);
            }
            else if(t & TRIG_AUTORESET)
            {
                if(gamemillis - e.trigtime >= AUTORESETTIME) settriggered(e, t, TRIGGER_RESETTING);
            }
            else if(t & TRIG_REARM) e.trigtime = 0;
            break;
        case TRIGGERING: case TRIGGER_RESETTING:
            if(gamemillis - e.trigtime < TRIGGERMOVE) settriggerflags(e);
            else endmove(e, t);
            break;
        default: break;
    }
}

void checktriggers()
{
    if(!player1 || player1->state != CS_ALIVE) return;
    vec3 feet = player1->position;
    feet.z -= player1->eyeheight;
    growarray<worldentity *> &ents = mapentities();
    for(int i = 0; i < ents.length(); i++)
    {
        worldentity *e = ents[i];
        int t = e ? triggertype(*e) : -1;
        if(t >= 0) checktrigger(*e, t, feet, player1->radius);
    }
}

// Moves the locked models of the tag: open on a state other than 0, else close.
static void triggercmd(int *tag, int *state)
{
    for(worldentity *e : mapentities())
    {
        int t = e ? triggertype(*e) : -1;
        if(t < 0 || !(t & TRIG_LOCKED) || e->attr4 != *tag) continue;
        if(*state && e->trigstate == TRIGGER_RESET) startmove(*e, t, TRIGGERING);
        else if(!*state && e->trigstate == TRIGGERED) startmove(*e, t, TRIGGER_RESETTING);
    }
}
SCRIPTCOMMAND("trigger", "ii", triggercmd);

// The "trigger" animation held at its first frame, played from trigtime,
// held at its last frame, played backwards from trigtime.
enum { ANIM_TRIGGER = 37, ANIM_START = 0x100, ANIM_END = 0x200, ANIM_REVERSE = 0x400 };

void mapmodelanim(const worldentity &e, int &anim, int &basetime)
{
    if(triggertype(e) < 0) return;
    switch(e.trigstate)
    {
        case TRIGGER_RESET: anim = ANIM_TRIGGER | ANIM_START; break;
        case TRIGGERING: anim = ANIM_TRIGGER; basetime = e.trigtime; break;
        case TRIGGERED: anim = ANIM_TRIGGER | ANIM_END; break;
        case TRIGGER_RESETTING: anim = ANIM_TRIGGER | ANIM_REVERSE; basetime = e.trigtime; break;
        default: break;
    }
}

// --- Teleports and jump pads -----------------------------------------------------------
// A teleport's or pad's sound: attr4 < 0 none, 0 the default game sound,
// above 0 that map sound.
static void entitysound(const worldentity &e, int fallback, const vec3 *at)
{
    if(e.attr4 < 0) return;
    if(!e.attr4) playgamesound(fallback, at);
    else startsound(e.attr4, at, -1, SND_MAP);
}

// The message of a teleport or pad: in its own reliable packet on the
// position channel, right after the body's position, flushed at once.
static void sendentitymessage(dynent *d, int type, int a, int b)
{
    if(d->cn < 0) return;
    sendpositionnow(d, false);
    outpacket p(32, 32, true);
    packint(p, type);
    packint(p, d->cn);
    packint(p, a);
    if(type == msg::teleportused) packint(p, b);
    ENetPacket *packet = p.finish();
    if(packet) sendtoserver(packet, CHAN_POSITION);
    flushtoserver();
}

void teleportfx(dynent *d, int ti, int di, bool local)
{
    const worldentity *t = entityat(ti);
    if(t && t->type == TELEPORT)
    {
        const worldentity *dest = entityat(di);
        if(d == player1) entitysound(*t, S_TELEPORT, nullptr);
        else
        {
            entitysound(*t, S_TELEPORT, &t->o);
            if(dest && dest->type == TELEDEST) entitysound(*t, S_TELEPORT, &dest->o);
        }
    }
    if(local) sendentitymessage(d, msg::teleportused, ti, di);
}

void jumppadfx(dynent *d, int ji, bool local)
{
    const worldentity *j = entityat(ji);
    if(j && j->type == JUMPPAD) entitysound(*j, S_JUMPPAD, d == player1 ? nullptr : &j->o);
    if(local) sendentitymessage(d, msg::padlaunch, ji, 0);
}

void remoteteleport(playerent *d, int ti, int di)
{
    const worldentity *t = entityat(ti), *dest = entityat(di);
    if(!d || !t || t->type != TELEPORT || !dest || dest->type != TELEDEST) return;
    teleportfx(d, ti, di, false);
}

void remotejumppad(playerent *d, int ji)
{
    const worldentity *j = entityat(ji);
    if(!d || !j || j->type != JUMPPAD) return;
    jumppadfx(d, ji, false);
}

void teleportplayer(int index, dynent *d)
{
    const worldentity *t = entityat(index);
    if(!t) return;
    int tag = t->attr1, first = -1, e = -1;
    growarray<worldentity *> &ents = mapentities();
    for(;;)
    {
        e = nextentityoftype(TELEDEST, e + 1);
        if(e < 0 || e == first)
        {
            consoleprint(CON_WARN, "no teleport destination for tag %d", tag);
            return;
        }
        if(first < 0) first = e;
        if(ents[e]->attr2 == tag) break;
    }
    const worldentity &dest = *ents[e];
    teleportfx(d, index, e, true);
    d->position = dest.o;
    d->yaw = dest.attr1;
    if(dest.attr3 > 0)
    {
        vec3 dir;
        anglestodir(d->yaw, 0, 1, 0, dir);
        float speed = sqrtf(d->velocity.x * d->velocity.x + d->velocity.y * d->velocity.y);
        d->velocity.x = dir.x * speed;
        d->velocity.y = dir.y * speed;
    }
    else d->velocity = vec3(0, 0, 0);
    placeentity(*d, false);
    updateentcache(*d);
    if(d->type == ENT_PLAYER) linkteleportwaypoints(static_cast<playerent *>(d), t->o, dest.o, 16);
}

void touchteleport(int index, playerent *d)
{
    if(d->lastpickuptype == TELEPORT && gamemillis - d->lastpickuptime < TELEPORTLOCKOUT) return;
    const worldentity *t = entityat(index);
    if(!t) return;
    if(t->attr3 > 0)
    {
        deftextbuf(name, "can_teleport_%d", t->attr3);
        identifier *id = findident(name);
        if(id && id->isalias() && !evalint(name)) return;
    }
    d->lastpickuptype = TELEPORT;
    d->lastpickuptime = gamemillis;
    teleportplayer(index, d);
}

void touchjumppad(int index, playerent *d)
{
    if(d->lastpickuptype == JUMPPAD && gamemillis - d->lastpickuptime < JUMPPADLOCKOUT) return;
    const worldentity *j = entityat(index);
    if(!j) return;
    d->lastpickuptype = JUMPPAD;
    d->lastpickuptime = gamemillis;
    jumppadfx(d, index, true);
    d->fallvelocity = vec3(0, 0, 0);
    d->physstate = PHYS_FALL;
    d->airtime = 1;
    d->velocity = jumppadpush(*j);
    // A bot keeps off its keys while the pad carries it.
    if(d->botbrain) d->botbrain->cautious = true;
}
