// Projectiles, bouncers and explosions: the rockets and monster balls that
// fly straight to their target, the grenades, gibs and debris that bounce,
// and the explosion with its blast. Every client flies every shot; only the
// client that fired one decides its hits and reports them (message 9).
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "game/bots/bots.h"
#include "engine/effects/effects.h"
#include "engine/light/light.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/physics/physics.h"
#include "engine/view/view.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "foundation/random.h"

#include <algorithm>

// Carries shots and loose pieces from launch, through a step each frame, to their burst or
// removal. Projectiles sit in their list by value, while bouncers are heap objects that their list
// owns. Both are simulated on their true path and drawn with a fading offset that makes them seem
// to leave the gun. When a local shot bursts, pendinghits is emptied first, the damage is dealt
// next and the hits are queued last, so that order must hold. Shots of other clients go through
// the same flight, but their explosions deal no damage here.
INTVARF(maxdebris, 10, 25, 1000, IDF_PERSISTENT);
INTVARF(maxbarreldebris, 5, 10, 1000, IDF_PERSISTENT);

// Adding or removing an entry can move the others, so a reference to one must not be used after
// the list changes.
growarray<projectile> projectiles;
growarray<bouncer *> bouncers;

// What still bounces is freed at exit so the leak check sees a clean heap.
static struct bouncersfree
{
    // This object is made after the list and so destroyed before it, while the pointers can still
    // be walked.
    ~bouncersfree() { clearbouncers(); }
} freeatexit;

enum
{
    SOUND_ROCKETBLAST = 7, SOUND_GRENADEBLAST = 26, SOUND_BALLBURST = 26,
    DECAL_SCORCH = 0, DECAL_BLOOD = 1,
    OFFSETTIME = 500, GRENADESCORCH = 22, GRENADERADIUS = 45,
    // The map-model animation, looped.
    FLYINGANIM = ANIM_MAPMODEL | 128
};
static const int sparkcolour = 0xB49B4B, smokecolour = 0x404040;

// The order is fixed by the MODEL_ indices below, and the closing null ends the walk in
// preloadweaponmodels.
const char *const weaponmodelnames[] =
{
    "projectiles/grenade", "projectiles/rocket",
    "gibs/gib01", "gibs/gib02", "gibs/gib03",
    "debris/debris01", "debris/debris02", "debris/debris03", "debris/debris04",
    "barreldebris/debris01", "barreldebris/debris02", "barreldebris/debris03", "barreldebris/debris04",
    nullptr
};
// Gibs start at 2, debris at 2 + 3 = 5 and barrel debris at 5 + 4 = 9; adding a model to a group
// shifts the groups after it.
enum { MODEL_GRENADE = 0, MODEL_ROCKET, MODEL_GIBS, MODEL_DEBRIS = MODEL_GIBS + 3, MODEL_BARRELDEBRIS = MODEL_DEBRIS + 4 };

// Masking to 24 bits keeps the int from being negative, so a remainder taken from it is not
// negative either.
static int random24() { return int(nextrandom() & 0xFFFFFF); }

// Where a launched thing is drawn: on its path, shifted towards the muzzle
// while its offset time lasts.
static vec3 drawnposition(const vec3 &position, const vec3 &muzzleoffset, int offsettime, float scale = 1)
{
    // With scale 1 the whole offset applies at 500 ms left, half of it at 250 and none at 0. The
    // product is a float before the division, so nothing is cut to a whole number.
    return position + muzzleoffset * (offsettime * scale / OFFSETTIME);
}

static vec3 bodycentre(const dynent *d)
{
    // The position is at eye level, with eyeheight below it and aboveeye above. For a body with 14
    // below and 2 above, the centre lies (2 - 14) / 2 = -6 from the eyes.
    vec3 c = d->position;
    c.z += (d->aboveeye - d->eyeheight) / 2;
    return c;
}

static void queueblasthits(playerent *owner, int gun, int id)
{
    // The records are sent as plain ints, seven to a hit, so three hits make 21 values; a change
    // to the record's layout must change this factor too. Both times are sent relative to
    // matchstart.
    int n = pendinghits.length();
    queuemessage(msg::explosionhits, "rci3iv", owner, gamemillis - matchstart, gun, id - matchstart, n, n * 7,
                 reinterpret_cast<const int *>(pendinghits.begin()));
}

// --- Launching ------------------------------------------------------------------------

void launchprojectile(const vec3 &from, const vec3 &to, float speed, bool local, int id, playerent *owner, int gun)
{
    projectile &p = projectiles.add();
    p.dir = (to - from).normalize();
    p.position = from;
    p.target = to;
    // The flight itself starts at from; this offset affects just where the projectile is drawn.
    p.muzzleoffset = owner ? muzzleorigin(gun, from, to, owner) - from : vec3(0, 0, 0);
    p.speed = speed;
    p.owner = owner;
    p.gun = gun;
    p.local = local;
    p.offsettime = OFFSETTIME;
    // A local shot is known by its launch time, which queueblasthits later makes relative to the
    // match. Another client's shot keeps the id it came with, which projectileexploded looks for.
    p.id = local ? gamemillis : id;
}

// The returned bouncer belongs to the list: the caller may adjust it but must not delete it, and
// the pointer is dead once the bouncer stops or is cleared.
bouncer *launchbouncer(const vec3 &from, const vec3 &to, bool local, int id, playerent *owner, int kind, int lifetime,
                       int speed, const lightsample *light)
{
    bouncer *b = new bouncer;
    b->position = b->stepposition = from;
    b->maxspeed = 100;
    b->physstate = PHYS_FALL;
    b->type = ENT_BOUNCER;
    b->shape = kind == BNC_GRENADE ? COLLIDE_ELLIPSE : COLLIDE_BOX;
    float size = kind == BNC_DEBRIS ? 0.5f : 1.5f;
    b->radius = b->xradius = b->yradius = b->eyeheight = b->aboveeye = size;
    b->lifetime = lifetime;
    b->local = local;
    b->owner = owner;
    b->kind = kind;
    b->id = local ? gamemillis : id;
    if(light) b->light = *light;
    // The variant picks the model when drawing: 0..2 for gibs, 0..3 for both kinds of debris.
    if(kind == BNC_GIB) b->variant = random24() % 3;
    else if(kind == BNC_DEBRIS || kind == BNC_BARRELDEBRIS) b->variant = nextrandom() & 3;

    vec3 dir = (to - from).normalize();
    b->velocity = dir * float(speed);
    // Out of the thrower's body first, so it does not meet it at once.
    if(owner) pushoutofentity(*b, dir, *owner, 0.1f);
    // The push may have moved the body, so stepposition has to follow or it would still hold the
    // starting point.
    b->stepposition = b->position;

    vec3 muzzle = from;
    if(kind == BNC_GRENADE && owner)
    {
        muzzle = muzzleorigin(GUN_GL, from, to, owner);
        // Seen through the thrower's eyes the grenade leaves from just
        // ahead of them towards the gun.
        if(owner == viewedplayer() && !externalview())
        {
            vec3 towards = muzzle - owner->position;
            if(towards.magnitude() > 1e-6f) muzzle = owner->position + towards.normalize() * 16;
        }
    }
    // Measured from the position after the push, because drawnposition adds it to that one;
    // measured from the starting point, the first drawn frame would miss the muzzle.
    b->muzzleoffset = muzzle - b->position;
    b->offsettime = OFFSETTIME;
    bouncers.add(b);
    return b;
}

// Throws one piece in a random direction, with a life of 1000..1999 ms and a speed of 20..119. It
// counts as local whoever caused it, so its id is its launch time.
void scatterbouncer(const vec3 &from, playerent *owner, int kind, const lightsample *light)
{
    vec3 v;
    v.x = float(random24() % 100 - 50);
    v.y = float(random24() % 100 - 50);
    v.z = float(random24() % 100 - 50);
    // All three parts can come out 0, and a zero vector has no direction to normalise.
    if(v.iszero()) v = vec3(0, 0, 1);
    int lifetime = 1000 + random24() % 1000;
    int speed = 20 + random24() % 100;
    launchbouncer(from, from + v.normalize(), true, 0, owner, kind, lifetime, speed, light);
}

void spawngibs(int damage, playerent *d)
{
    if(!blood || damage <= 0) return;
    // Damage 24 gives one gib, 25 gives two and 100 gives five; from 1000 up the count stays at
    // 41.
    int n = std::min(damage / 25, 40) + 1;
    vec3 from = d->position + vec3(0, 0, d->aboveeye + 4);
    for(int i = 0; i < n; i++) scatterbouncer(from, d, BNC_GIB, nullptr);
}

// --- Explosions -------------------------------------------------------------------------

void blastdamage(dynent *o, const vec3 &v, int damage, dynent *at, int gun)
{
    if(o->state != CS_ALIVE) return;
    vec3 c = bodycentre(o);
    float d = std::max(c.dist(v), 0.0f), radius = float(guns[gun].blastradius);
    // The edge itself is outside, so a body exactly at the radius takes nothing.
    if(d >= radius) return;
    // Full damage at the centre down to a third at the edge.
    float reach = 1.5f * radius;
    // For damage 120 and radius 40, reach is 60: a body at the centre takes 120, one at 30 takes
    // 120 * 30 / 60 = 60, and one just inside the edge about 40.
    int dmg = int(damage * (reach - d) / reach);
    // The one who caused the blast takes half from it.
    if(o == at) dmg /= 2;
    // A body right at the centre goes straight up.
    vec3 dir = d > 0 ? (c - v) / d : vec3(0, 0, 1);
    applyhit(dmg, o, at, dir, gun, d, 1);
}

// Shows the explosion and throws its debris on every call, then hurts bodies if the shot is local
// and has an owner. The excluded body is one that already took a direct hit.
void explodeat(bool local, dynent *owner, const vec3 &v, dynent *excluded, int damage, int gun)
{
    addsplash(PART_SPARKS, 200, 300, v, sparkcolour, 0.24f, 150, 2);
    int pieces;
    if(gun == GUN_GL)
    {
        playgamesound(SOUND_GRENADEBLAST, &v);
        addfireball(v, GRENADERADIUS, PART_PLASMA, 615, 0x80FFFF, 4);
        adddynamiclight(v, 51.75f, vec3(0.5f, 1.5f, 2.0f), 600, 100, 0, 8, vec3(0.25f, 1, 1), nullptr);
        // maxdebris is at least 10, so the divisor is at least 5; the default 25 gives 5..24
        // pieces.
        pieces = 5 + random24() % (maxdebris - 5);
    }
    else
    {
        playgamesound(SOUND_ROCKETBLAST, &v);
        int rad = guns[gun].blastradius;
        addfireball(v, float(rad), PART_EXPLOSION, -1, 0xFF8080, 4);
        bool rocket = gun == GUN_RL;
        adddynamiclight(v, rad * 1.15f, vec3(2.0f, 1.5f, 1.0f), 700, 100, 0, rocket ? float(rad / 2) : 0,
                        rocket ? vec3(1.0f, 0.75f, 0.5f) : vec3(0, 0, 0), nullptr);
        int m = gun == GUN_BARREL ? maxbarreldebris - 5 : maxdebris - 5;
        // maxbarreldebris may be 5, which makes m 0; the floor of 1 avoids a remainder by zero and
        // gives exactly 5 pieces. The default 10 gives 5..9.
        pieces = 5 + random24() % std::max(m, 1);
    }

    vec3 o = v;
    if(gun == GUN_RL && owner)
    {
        // A rocket's debris flies from a little towards the shooter.
        vec3 dir = owner->position - v;
        o = v + dir.normalize() * 8;
    }
    // Sampled once for the whole burst; launchbouncer copies it into each piece, so a local
    // variable is enough.
    lightsample light;
    lightatpoint(o, light.color, light.dir, false, nullptr, 0.4f);
    light.millis = -1;
    int kind = gun == GUN_BARREL ? BNC_BARRELDEBRIS : BNC_DEBRIS;
    // A barrel's own blast has no player to own its debris.
    playerent *shooter = owner && owner->type != ENT_MOVABLE ? static_cast<playerent *>(owner) : nullptr;
    for(int i = 0; i < pieces; i++) scatterbouncer(o, shooter, kind, &light);

    // For another client's shot the work ends with the effects, since the client that fired it
    // decides the hits.
    if(!local || !owner) return;
    for(int i = 0, n = dynentcount(); i < n; i++)
    {
        dynent *d = static_cast<dynent *>(dynentat(i));
        if(d && d != excluded) blastdamage(d, v, damage, owner, gun);
    }
}

// --- Flying projectiles --------------------------------------------------------------------

// A monster's ball only sparks; a rocket explodes and scorches.
static void projectilesplash(const projectile &p, const vec3 &v, dynent *excluded, int damage)
{
    // A gun with a trail particle fires balls. They return before explodeat, so a ball hurts just
    // the body it strikes and has no blast.
    if(guns[p.gun].trailparticle)
    {
        addsplash(PART_SPARKS, 100, 200, v, sparkcolour, 0.24f, 150, 2);
        playgamesound(SOUND_BALLBURST, &v);
        return;
    }
    explodeat(p.local, p.owner, v, excluded, damage, GUN_RL);
    placedecal(DECAL_SCORCH, v, -p.dir, float(guns[GUN_RL].blastradius / 2), 255, 255, 255, 0);
}

static bool projectiledirecthit(dynent *o, const projectile &p, const vec3 &v, int damage)
{
    float t;
    // Tests the whole stretch from the old position to v, not just its end, so a fast projectile
    // cannot jump over a thin body between frames.
    if(o->state != CS_ALIVE || !segmenthitsentity(o, p.position, v, t)) return false;
    projectilesplash(p, v, o, damage);
    // The struck body was left out of the blast above and takes the full damage here instead, so
    // it is not hurt twice. The push runs from the point of impact towards its centre.
    applyhit(damage, o, p.owner, (bodycentre(o) - v).normalize(), p.gun, 0, 1);
    return true;
}

// Moves p by one frame of t ms; true when it burst.
static bool stepprojectile(projectile &p, int t)
{
    p.offsettime = std::max(0, p.offsettime - t);
    // Worked out anew each frame from the owner, so what counts is the owner's state at the burst,
    // not at the launch.
    int damage = shotdamage(p.owner, p.gun);
    vec3 dv = p.target - p.position;
    float dist = dv.magnitude();
    // The frame's step at its speed, never past the target.
    float need = std::max(float(t), dist * 1000 / std::max(p.speed, 1e-3f));
    // need is the time left to the target, but at least one frame. At speed 100 and distance 50 it
    // is 500 ms, so a 20 ms frame covers 20 / 500 of the way, 2 units. With 5 ms left it is raised
    // to 20 and v lands on the target. The check for 0 avoids dividing by zero when no time passed
    // at the target.
    vec3 v = p.position + dv * (need > 0 ? t / need : 1.0f);

    // The list is shared by all shots; hits left from an earlier burst would be sent again under
    // this one's id.
    pendinghits.shrink(0);
    bool hitbody = false;
    if(p.local && p.owner)
    {
        for(int i = 0, n = dynentcount(); i < n && !hitbody; i++)
        {
            dynent *o = static_cast<dynent *>(dynentat(i));
            // A cheap test around the end of the step skips distant bodies before the segment
            // test. The owner is passed over, so a direct hit on oneself cannot happen.
            if(!o || o == p.owner || fabsf(o->position.x - v.x) > 10 || fabsf(o->position.y - v.y) > 10) continue;
            hitbody = projectiledirecthit(o, p, v, damage);
        }
    }
    if(!hitbody)
    {
        // dist was taken before this step, so a projectile that reaches its target now is stored
        // there and dealt with on the next frame.
        if(dist >= 4)
        {
            vec3 pos = drawnposition(v, p.muzzleoffset, p.offsettime);
            if(!guns[p.gun].trailparticle) addsplashchance(PART_SMOKE, 2, 300, pos, smokecolour, 2.4f, 50, -20, 0);
            else
            {
                addsplashchance(PART_SMOKE, 2, 300, pos, smokecolour, 0.6f, 150, -20, 0);
                addsplash(guns[p.gun].trailparticle, 1, 1, pos, guns[p.gun].trailparticle == PART_FIREBALL1 ? 0xFFC8C8 : 0xFFFFFF,
                          4.8f, 150, 20);
            }
            p.position = v;
            return false;
        }
        // At its target: it bursts on what lies along its way there; in open
        // air it flies on to the first obstacle along its direction.
        if(castraypos(p.position, p.dir, p.target, 0, WEAPONRAY, 0) >= 4) return false;
        // No body is excluded, as none was struck: those nearby are left to the blast.
        projectilesplash(p, v, nullptr, damage);
    }
    // Queued even when nobody was hurt, with a count of 0.
    if(p.local && p.owner) queueblasthits(p.owner, p.gun, p.id);
    return true;
}

void updateprojectiles(int t)
{
    for(int i = 0; i < projectiles.length();)
    {
        // A copy: the burst may launch debris and hurt bodies while it runs.
        projectile p = projectiles[i];
        bool burst = stepprojectile(p, t);
        // After a removal the next entry has moved into slot i, so i stays. Otherwise the stepped
        // copy must be written back, or the projectile would never advance.
        if(burst) projectiles.remove(i);
        else projectiles[i++] = p;
    }
}

// --- Bouncers --------------------------------------------------------------------------

static void freebouncer(int i) { delete bouncers.remove(i); }

// Moves b by a frame of t ms; true when it stopped (its time is up or it touched a body).
static bool movebouncerframe(bouncer &b, int t)
{
    // A grenade takes the frame in one call and its time is counted afterwards; it stops when that
    // call reports a touch or its lifetime falls below 0.
    if(b.kind == BNC_GRENADE)
    {
        if(b.velocity.magnitude() > 50)
            addsplashchance(PART_SMOKE, 1, 150, drawnposition(b.position, b.muzzleoffset, b.offsettime), smokecolour, 2.4f, 50,
                            -20, 0);
        if(movebouncer(b, 0.6f, 0.5f, 0.8f)) return true;
        b.lifetime -= t;
        return b.lifetime < 0;
    }
    for(int left = t; left > 0;)
    {
        // Gibs and debris move in slices of at most 30 ms, so a frame of 70 becomes 30, 30 and 10
        // and a slow frame does not make one long leap. bounceentity gets the slice in seconds.
        int q = std::min(30, left);
        left -= q;
        b.lifetime -= q;
        if(b.lifetime < 0 || bounceentity(b, q / 1000.0f, 0.6f, 0.5f, 1.0f)) return true;
    }
    return false;
}

void updatebouncers(int t)
{
    // Debris thrown by an explosion during the walk waits for the next frame.
    for(int i = 0, n = bouncers.length(); i < n;)
    {
        // This refers to the heap object and not to the list slot, so it stays valid when the
        // explosion below makes the list grow.
        bouncer &b = *bouncers[i];
        vec3 old = b.position;
        if(!movebouncerframe(b, t))
        {
            // The roll follows the distance covered, about 14.3 per unit, so a piece at rest stops
            // turning.
            b.roll += old.dist(b.position) / 0.06981317f;
            b.offsettime = std::max(0, b.offsettime - t);
            i++;
            continue;
        }
        if(b.kind == BNC_GRENADE)
        {
            pendinghits.shrink(0);
            // The fourfold damage depends on the owner's quadleft at the moment of the burst, not
            // when the grenade was thrown.
            explodeat(b.local, b.owner, b.position, nullptr, guns[GUN_GL].damage * (b.owner && b.owner->quadleft ? 4 : 1),
                      GUN_GL);
            placedecal(DECAL_SCORCH, b.position, vec3(0, 0, 1), GRENADESCORCH, 255, 255, 255, 0);
            if(b.local && b.owner) queueblasthits(b.owner, GUN_GL, b.id);
        }
        // The explosion may have appended debris: the bouncer is found again.
        int at = bouncers.find(&b);
        if(at >= 0) freebouncer(at);
        // i stays, since the next bouncer has moved into its place, and the bound drops with the
        // list. With n = 3 and the first one gone, the walk goes on at 0 with n = 2, which still
        // leaves out new debris.
        n--;
    }
}

void bouncesplat(physbody *body, const vec3 &normal)
{
    // Other bodies bounce too (a ragdoll's probe): only listed gibs bleed.
    if(body->type != ENT_BOUNCER) return;
    for(bouncer *b : bouncers)
    {
        if(b != body) continue;
        // A gib leaves at most two stains, the first of size 2.96 and the second of 1.48.
        if(b->kind != BNC_GIB || b->bounces >= 2) return;
        b->bounces++;
        // Going back by the radius along the normal moves the stain from the gib's centre to the
        // surface it met.
        placedecal(DECAL_BLOOD, b->position - normal * b->radius, normal, 2.96f / b->bounces, 96, 255, 255,
                   nextrandom() & 3);
        return;
    }
}

// --- Message 15 -------------------------------------------------------------------------

void projectileexploded(int gun, playerent *owner, bool local, int id)
{
    // A local shot ends through its own step and is not looked up here.
    if(local || !owner) return;
    if(gun == GUN_RL)
    {
        for(int i = 0; i < projectiles.length(); i++)
        {
            projectile &p = projectiles[i];
            // All four must match, as an owner can have several rockets in flight. When none does,
            // for example because this client's copy already burst, nothing is shown a second
            // time.
            if(p.owner != owner || p.gun != GUN_RL || p.id != id || p.local) continue;
            // Both values are copied before the removal, after which p no longer refers to this
            // rocket. The drawn position is used so that the blast appears where the rocket was
            // seen.
            vec3 at = drawnposition(p.position, p.muzzleoffset, p.offsettime), normal = -p.dir;
            projectiles.remove(i);
            explodeat(false, owner, at, nullptr, 0, GUN_RL);
            placedecal(DECAL_SCORCH, at, normal, float(guns[GUN_RL].blastradius / 2), 255, 255, 255, 0);
            return;
        }
    }
    else if(gun == GUN_GL)
    {
        for(int i = 0; i < bouncers.length(); i++)
        {
            bouncer *b = bouncers[i];
            if(b->owner != owner || b->kind != BNC_GRENADE || b->id != id || b->local) continue;
            vec3 at = drawnposition(b->position, b->muzzleoffset, b->offsettime);
            // Taken off the list before the explosion appends its debris, but deleted after it,
            // because b->local is still read in between.
            bouncers.remove(i);
            explodeat(b->local, owner, at, nullptr, 0, GUN_GL);
            placedecal(DECAL_SCORCH, at, vec3(0, 0, 1), GRENADESCORCH, 255, 255, 255, 0);
            delete b;
            return;
        }
    }
}

// --- Drawing, lights and upkeep ------------------------------------------------------------

void drawprojectiles()
{
    for(projectile &p : projectiles)
    {
        if(p.gun != GUN_RL) continue; // the balls are particles only
        // Over the last 32 units the muzzle offset shrinks with the distance: at 16 units half of
        // it is left, so the drawn rocket closes in on the real target.
        float s = std::min(1.0f, p.position.dist(p.target) / 32);
        vec3 pos = drawnposition(p.position, p.muzzleoffset, p.offsettime, s);
        // At the target there is no stretch left to take a direction from, so the flight direction
        // is used.
        vec3 dir = s < 1e-6f ? p.dir : (p.target - pos).normalize();
        float yaw, pitch;
        dirtoangles(dir, yaw, pitch);
        drawmodelinstance(&p.light, weaponmodelnames[MODEL_ROCKET], FLYINGANIM, pos + dir * 3, yaw + 90, pitch,
                          MDL_CULL_VFC | MDL_CULL_OCCLUDED | MDL_LIGHT | MDL_LIGHT_FAST, nullptr, nullptr, 0, 0, 1);
    }
}

// The result is an opacity, 1 being solid. Gibs and debris fade over their last 250 ms, so 125 ms
// left gives 0.5; a grenade stays solid until it bursts.
float bouncertransparency(const bouncer &b)
{
    if(b.kind == BNC_GRENADE || b.lifetime >= 250) return 1;
    return std::max(b.lifetime, 0) / 250.0f;
}

void drawbouncers()
{
    for(bouncer *b : bouncers)
    {
        vec3 pos = drawnposition(b->position, b->muzzleoffset, b->offsettime);
        // Below the speed limit the last yaw is kept, so a piece that is coming to rest does not
        // swing round with each small change of velocity.
        float yaw = b->lastyaw;
        if(b->velocity.magnitude() > 25)
        {
            float pitch;
            // The pitch is required by the call but not used; the tumbling comes from roll.
            dirtoangles(b->velocity, yaw, pitch);
            yaw += 90;
            b->lastyaw = yaw;
        }
        const char *name;
        int flags;
        switch(b->kind)
        {
            case BNC_GRENADE:
                name = weaponmodelnames[MODEL_GRENADE];
                flags = MDL_CULL_VFC | MDL_CULL_OCCLUDED | MDL_DYNSHADOW | MDL_LIGHT | MDL_LIGHT_FAST;
                break;
            case BNC_GIB:
                name = weaponmodelnames[MODEL_GIBS + b->variant % 3];
                flags = MDL_CULL_VFC | MDL_CULL_DIST | MDL_CULL_OCCLUDED | MDL_DYNSHADOW | MDL_LIGHT | MDL_LIGHT_FAST;
                break;
            default:
                name = weaponmodelnames[(b->kind == BNC_DEBRIS ? MODEL_DEBRIS : MODEL_BARRELDEBRIS) + (b->variant & 3)];
                flags = MDL_CULL_VFC | MDL_CULL_DIST | MDL_CULL_OCCLUDED;
                break;
        }
        drawmodelinstance(&b->light, name, FLYINGANIM, pos, yaw, -b->roll, flags, nullptr, nullptr, 0, 0,
                          bouncertransparency(*b));
    }
}

void projectilelights()
{
    for(const projectile &p : projectiles)
    {
        if(p.gun != GUN_RL) continue;
        // Lit from the drawn position, so the glow stays with the visible rocket while the muzzle
        // offset fades.
        adddynamiclight(drawnposition(p.position, p.muzzleoffset, p.offsettime), 20, vec3(1, 0.75f, 0.5f), 0, 0, 0, 0,
                        vec3(0, 0, 0), nullptr);
    }
    for(const bouncer *b : bouncers)
    {
        if(b->kind != BNC_GRENADE) continue;
        adddynamiclight(drawnposition(b->position, b->muzzleoffset, b->offsettime), 8, vec3(0.25f, 1, 1), 0, 0, 0, 0,
                        vec3(0, 0, 0), nullptr);
    }
}

// Bots keep away from the waypoints a rocket, ball or grenade could reach
// with its blast.
void avoidprojectiles(obstacleset &avoid, float radius)
{
    for(const projectile &p : projectiles)
    {
        float blast = float(guns[p.gun].blastradius);
        // The clearance is the bot's radius plus the blast's, so a radius of 10 and a blast of 40
        // keep it 50 away.
        avoidwaypointsnear(avoid, nullptr, p.position.z + blast + 1, p.position, radius + blast);
    }
    for(const bouncer *b : bouncers)
        if(b->kind == BNC_GRENADE) avoidwaypointsnear(avoid, nullptr, b->position.z + 45 + 1, b->position, radius + 45);
}

// Has to run before a player's record is deleted, as clientleft does, because owner is a plain
// pointer that later steps read. Gibs and debris of that player go too.
void removeownedprojectiles(playerent *owner)
{
    // Walking backwards means a removal shifts only entries that were already checked.
    for(int i = projectiles.length() - 1; i >= 0; i--) if(projectiles[i].owner == owner) projectiles.remove(i);
    for(int i = bouncers.length() - 1; i >= 0; i--) if(bouncers[i]->owner == owner) freebouncer(i);
}

void clearprojectiles() { projectiles.shrink(0); }

void clearbouncers()
{
    // The list holds bare pointers, so shrinking it alone would leak the bouncers.
    for(bouncer *b : bouncers) delete b;
    bouncers.shrink(0);
}

void preloadweaponmodels()
{
    for(const char *const *name = weaponmodelnames; *name; name++) queuepreload(*name);
}
