// Movable objects of the single-player modes: boxes that shots push and
// bodies stand on, barrels that also explode (in chains, 200 ms apart), and
// platforms (moving along their yaw) and elevators (moving up and down) that
// carry their riders and turn back, or stop when tagged, where they are
// blocked. Scripts drive the platforms by tag with `platform`.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/effects/effects.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <cmath>

enum { PLATFORMWEIGHT = 1000, DEFAULTWEIGHT = 25, BARRELHEALTH = 50, DEFAULTPLATFORMSPEED = 8 };
enum { BARRELDAMAGE = 120, CHAINDELAY = 200, PLATFORMSTEP = 20 };
// Map models of movable objects: "mapmodel" looping, their flags.
enum { ANIM_MOVABLE = ANIM_MAPMODEL | ANIM_LOOP, MDL_MOVABLE = 0x57 };
enum { DECAL_SCORCH = 0 };

// What is left at exit goes with the list, so the leak check sees a clean heap.
ownedarray<movable> movables;

int movablecount() { return movables.length(); }
dynent *movableat(int i) { return i >= 0 && i < movables.length() ? movables[i] : nullptr; }

static bool isplatform(const movable *m) { return m->etype == PLATFORM || m->etype == ELEVATOR; }

// The velocity of a platform or elevator running at speed along its own direction.
static vec3 platformvelocity(const movable *m, float speed)
{
    if(m->etype == ELEVATOR) return vec3(0, 0, speed);
    vec3 dir;
    anglestodir(m->yaw, 0, 1, 0, dir);
    return dir * speed;
}

static movable *makemovable(const worldentity &e)
{
    movable *m = new movable;
    m->type = ENT_MOVABLE;
    m->state = CS_ALIVE;
    m->etype = e.type;
    m->yaw = float(e.attr1);
    m->mapmodel = e.attr2;
    if(isplatform(m))
    {
        m->weight = PLATFORMWEIGHT;
        m->tag = e.attr3;
        m->dir = e.attr4 < 0 ? -1 : 1;
        m->maxspeed = e.attr4 ? float(abs(e.attr4)) : float(DEFAULTPLATFORMSPEED);
    }
    else
    {
        m->weight = e.attr3 ? int(e.attr3) : int(DEFAULTWEIGHT);
        if(m->etype == BARREL) m->health = e.attr4 ? int(e.attr4) : int(BARRELHEALTH);
    }
    const mapmodelentry *slot = mapmodelslot(m->mapmodel);
    if(slot && slot->name[0]) setboundsfrommodel(*m, slot->name);
    if(isplatform(m) && !m->tag) m->velocity = platformvelocity(m, m->dir * m->maxspeed);
    return m;
}

void clearmovables()
{
    if(movables.length())
    {
        resetentcache();
        for(movable *m : movables)
        {
            freeragdoll(m);
            delete m;
        }
        movables.shrink(0);
    }
    if(!m_sp(currentmode)) return;
    for(const worldentity *e : mapentities())
    {
        if(!e || e->type < BOX || e->type > ELEVATOR) continue;
        movable *m = makemovable(*e);
        movables.add(m);
        m->position = e->o;
        placeentity(*m, false);
        m->resetinterp();
        updateentcache(*m);
    }
}

int platformsteps(int t, int *steps, int maxsteps)
{
    int n = 0;
    while(t > 0 && n < maxsteps)
    {
        int step = t >= PLATFORMSTEP ? PLATFORMSTEP : t;
        steps[n++] = step;
        t -= step;
    }
    return n;
}

// A platform spends the frame in steps: blocked, a tagged one stops for
// good, an untagged one turns back and goes on.
static void moveplatform(movable *m, int frametime)
{
    if(m->velocity == vec3(0, 0, 0) || frametime <= 0) return;
    int steps[64];
    int n = platformsteps(std::min(frametime, 64 * PLATFORMSTEP), steps, 64);
    for(int i = 0; i < n; i++)
    {
        if(carryplatform(*m, m->velocity * (steps[i] / 1000.0f))) continue;
        if(m->tag)
        {
            m->velocity = vec3(0, 0, 0);
            return;
        }
        m->velocity = -m->velocity;
    }
}

// A barrel goes off: its blast and a scorch mark.
static void explodebarrel(movable *m, dynent *owner)
{
    m->state = CS_DEAD;
    m->exploding = 0;
    explodeat(true, owner, m->position, m, BARRELDAMAGE, GUN_BARREL);
}

void updatemovables(int frametime)
{
    if(!frametime) return;
    for(int i = 0; i < movables.length(); i++)
    {
        movable *m = movables[i];
        if(m->state != CS_ALIVE) continue;
        if(isplatform(m))
        {
            moveplatform(m, frametime);
            continue;
        }
        if(m->etype == BARREL && m->exploding && m->exploding <= gamemillis)
        {
            explodebarrel(m, m);
            placedecal(DECAL_SCORCH, m->position, vec3(0, 0, 1), 20, 255, 255, 255, 0);
            continue;
        }
        bool still = !m->airtime && m->physstate > PHYS_SLOPE && m->velocity.squaredlen() < 1e-4f &&
                     m->drawoffset.squaredlen() < 1e-4f &&
                     (!m->stacked || (m->stacked->state == CS_ALIVE && m->stacked->position == m->stackpos));
        if(still) continue;
        if(physicssteps > 0) m->stacked = nullptr;
        moveentity(*m, 1, true);
    }
}

void movablehit(int damage, movable *m, dynent *attacker, const vec3 &dir, int gun)
{
    if(isplatform(m)) return;
    m->velocity += dir * float(damage * 80 / std::max(m->weight, 1));
    if(m->etype != BARREL || m->state != CS_ALIVE || m->exploding) return;
    m->health -= damage;
    if(m->health > 0) return;
    // Another barrel's blast sets it off a moment later, so that a row of
    // barrels goes off one after the other.
    if(gun == GUN_BARREL) m->exploding = gamemillis + CHAINDELAY;
    else explodebarrel(m, attacker);
}

void movablekillself(movable *m)
{
    m->state = CS_DEAD;
    if(m->etype == BARREL) explodebarrel(m, player1);
}

void movablestackedon(movable *m, dynent *other)
{
    m->stacked = other;
    m->stackpos = other->position;
}

void drawmovables()
{
    for(movable *m : movables)
    {
        if(m->state != CS_ALIVE) continue;
        const mapmodelentry *slot = mapmodelslot(m->mapmodel);
        if(!slot || !slot->name[0]) continue;
        vec3 at = m->position;
        at.z -= m->eyeheight;
        drawmodelinstance(nullptr, slot->name, ANIM_MOVABLE, at, m->yaw, 0, MDL_MOVABLE, m, nullptr, 0, 0, 1);
    }
}

void platformcommand(int tag, int direction)
{
    int d = clampvalue(direction, -1, 1);
    for(movable *m : movables)
    {
        if(!isplatform(m) || m->state != CS_ALIVE || m->tag != tag) continue;
        if(d) m->velocity = platformvelocity(m, d * m->dir * m->maxspeed);
        else if(tag) m->velocity = vec3(0, 0, 0);
        else m->velocity = -m->velocity;
    }
}

static void platformcmd(int *tag, int *direction) { platformcommand(*tag, *direction); }
SCRIPTCOMMAND("platform", "ii", platformcmd);
