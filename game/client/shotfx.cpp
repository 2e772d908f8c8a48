// Shot effects and weapon sounds: what every shot shows and plays, whether
// fired here or relayed by the server; the fist's looping attack and idle
// sounds; and the hooks that keep a player's flashes and muzzle lights on
// its gun.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/effects/effects.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/script/script.h"

#include <algorithm>

// A shot passes through shotfx, which has showshot draw it by gun, launching a grenade or
// projectile where the gun needs one, and then picks the sound. The fist's loops live on the
// player as a sound and a channel for attack and for idle, with -1 for none. shotfx starts the
// attack loop; updateattacksounds keeps or ends it and then calls updateidlesound, which allows
// the idle loop only while no attack loop is held. followmuzzle and followmuzzlelight move
// existing effects to their owner's present muzzle.
INTVARF(muzzleflash, 0, 1, 1, IDF_PERSISTENT);
INTVARF(muzzlelight, 0, 1, 1, IDF_PERSISTENT);

enum
{
    // FISTLOOPWAIT and QUADSOUNDGAP are measured against gamemillis, so both are in game
    // milliseconds.
    SOUND_QUAD = 12, SOUND_FISTLOOP = 66, SOUND_FISTIDLE = 67,
    FISTLOOPWAIT = 300, QUADSOUNDGAP = 200, IDLERADIUS = 50
};

// Sounds of the viewed player play without position.
static const vec3 *soundplace(const playerent *d) { return d == viewedplayer() ? nullptr : &d->position; }

// --- One shot ------------------------------------------------------------------------

struct shotview
{
    int gun;
    vec3 from, to;
    playerent *d;
    bool local;

    void flash(int type, int fade, float size) const
    {
        // A negative muzzle.x means the player shows no muzzle, so there is no flash. Both ends
        // are the same point, and for such a zero length followmuzzle puts both on the muzzle.
        if(muzzleflash && d->muzzle.x >= 0) addlineparticle(d->muzzle, d->muzzle, fade, type, 0xFFFFFF, size, d);
    }
    void tracer(const vec3 &end, int fade) const
    {
        addlineparticle(muzzleorigin(gun, from, end, d), end, fade, PART_STREAK, 0xFFC864, 0.28f, nullptr);
    }
    void sparks(const vec3 &at, int count, int fade) const
    {
        addsplash(PART_SPARKS, count, fade, at, 0xB49B4B, 0.24f, 150, 2);
    }
    // Own shots marked their walls when they hit.
    void mark(const vec3 &end, float radius) const
    {
        if(!local) bulletmark(end, from, radius);
    }
    void light(float radius, int fade, int peak) const
    {
        if(!muzzlelight) return;
        adddynamiclight(muzzleorigin(gun, d->position, to, d), radius, vec3(0.5f, 0.375f, 0.25f), fade, peak, DL_FLASH, 0,
                        vec3(0, 0, 0), d);
    }
};

static void showshot(const shotview &s, int id)
{
    switch(s.gun)
    {
        case GUN_SG:
        {
            // The cap keeps every index into rayends below MAXRAYS.
            int rays = std::min(guns[GUN_SG].rays, int(MAXRAYS));
            // The shooter's scatter is not sent: others scatter anew.
            if(!s.local) for(int i = 0; i < rays; i++) scatterray(s.from, s.to, guns[GUN_SG].spread, guns[GUN_SG].range, rayends[i]);
            s.flash(PART_FLASH3, 200, 2.75f);
            // For a local shot rayends is read as it stands, so it must already hold the shooter's
            // own scatter when shotfx is called.
            for(int i = 0; i < rays; i++)
            {
                s.sparks(rayends[i], 20, 250);
                s.tracer(rayends[i], 300);
                s.mark(rayends[i], 2);
            }
            s.light(30, 100, 100);
            break;
        }
        case GUN_CG:
        case GUN_PISTOL:
        {
            bool cg = s.gun == GUN_CG;
            s.sparks(s.to, 200, 250);
            s.tracer(s.to, 600);
            s.flash(PART_FLASH1, cg ? 100 : 200, cg ? 2.25f : 1.25f);
            s.mark(s.to, 2);
            if(cg) s.light(30, 50, 50);
            else s.light(15, 100, 100);
            break;
        }
        case GUN_RIFLE:
            s.sparks(s.to, 200, 250);
            addtrailparticles(PART_SMOKE, 500, muzzleorigin(GUN_RIFLE, s.from, s.to, s.d), s.to, 0x404040, 0.6f, 20);
            s.flash(PART_FLASH3, 150, 1.25f);
            s.mark(s.to, 3);
            s.light(25, 75, 75);
            break;
        case GUN_GL:
        {
            // Thrown a little above the aim, for the fall.
            vec3 up = s.to + vec3(0, 0, s.from.dist(s.to) / 8);
            s.flash(PART_FLASH2, 200, 1.5f);
            s.light(20, 100, 100);
            // The raised target lies an eighth of the distance above the aim: 10 units higher for
            // a target 80 units away.
            launchbouncer(s.from, up, s.local, id, s.d, BNC_GRENADE, guns[GUN_GL].lifetime, guns[GUN_GL].projectilespeed,
                          nullptr);
            break;
        }
        case GUN_RL:
        case GUN_FIREBALL:
        case GUN_ICEBALL:
        case GUN_SLIMEBALL:
        {
            if(s.gun == GUN_RL) s.flash(PART_FLASH2, 250, 3.0f);
            int speed = guns[s.gun].projectilespeed;
            // Monsters' projectiles fly at half the gun's speed, rounded down because speed is an
            // int.
            if(s.d->type == ENT_MONSTER) speed /= 2;
            launchprojectile(s.from, s.to, float(speed), s.local, id, s.d, s.gun);
            break;
        }
        default: break;
    }
}

// Both fields must be cleared: updateidlesound waits for attackloopsound to fall below 0, and a
// later loop must not be handed the ended channel.
static void stopattackloop(playerent *d)
{
    stopsound(d->attackloopsound, d->attackloopchannel, 250);
    d->attackloopsound = d->attackloopchannel = -1;
}

static void stopidleloop(playerent *d)
{
    stopsound(d->idleloopsound, d->idleloopchannel, 100);
    d->idleloopsound = d->idleloopchannel = -1;
}

// The guard comes before guns is indexed. prevshot must be the time of the shot before this one;
// given the present time, the gap would be 0 and the quad sound would stay silent.
void shotfx(int gun, const vec3 &from, const vec3 &to, playerent *d, bool local, int id, int prevshot)
{
    if(!d || gun < 0 || gun >= NUMGUNS) return;
    showshot({ gun, from, to, d, local }, id);

    int s = guns[gun].sound;
    if(gun == GUN_FIST && d->type != ENT_MONSTER && chainsawhudgun) s = SOUND_FISTLOOP;
    // Another fist shot keeps the running loop; a shot with any other sound ends it first.
    if(d->attackloopsound >= 0 && d->attackloopsound != s) stopattackloop(d);
    if(d->idleloopsound >= 0) stopidleloop(d);
    bool looped = false;
    if(s == SOUND_FISTLOOP)
    {
        // This is read before attackloopsound is set, so it is false for the shot that starts the
        // loop and true for those that continue it. The quad sound thus plays at the loop's start,
        // not at each swing.
        looped = d->attackloopsound >= 0;
        d->attackloopsound = SOUND_FISTLOOP;
        d->attackloopchannel = loopgamesound(SOUND_FISTLOOP, soundplace(d), 100, d->attackloopchannel);
    }
    else if(s >= 0) playgamesound(s, soundplace(d));
    // With prevshot at 1000, a shot at 1200 adds no quad sound and one at 1201 does.
    if(d->quadleft && gamemillis - prevshot > QUADSOUNDGAP && !looped) playgamesound(SOUND_QUAD, soundplace(d));
}

// --- The fist's loops ---------------------------------------------------------------------

void stoploopsounds(playerent *d)
{
    if(d->attackloopchannel >= 0) stopsound(d->attackloopsound, d->attackloopchannel);
    if(d->idleloopchannel >= 0) stopsound(d->idleloopsound, d->idleloopchannel);
    d->attackloopsound = d->attackloopchannel = d->idleloopsound = d->idleloopchannel = -1;
}

void updateattacksounds(playerent *d, bool hearer)
{
    if(d->attackloopsound == SOUND_FISTLOOP)
    {
        // After a last fist shot at 1000 the loop runs on until 1300, so steady attacks sound
        // unbroken. Death, another gun fired or chainsawhudgun turned off ends it at once.
        if(!chainsawhudgun || d->cn < 0 || d->state != CS_ALIVE || d->lastshotgun != GUN_FIST ||
           gamemillis - d->lastshottime >= FISTLOOPWAIT)
            stopattackloop(d);
        else
        {
            d->attackloopchannel = loopgamesound(SOUND_FISTLOOP, hearer ? nullptr : &d->position, -1, d->attackloopchannel);
            // A negative channel means the loop is no longer playing. Forgetting the sound makes
            // the next fist shot count as the start of a new loop.
            if(d->attackloopchannel < 0) d->attackloopsound = -1;
        }
    }
    // This comes last so that the idle loop can begin in the same call that ended the attack loop.
    updateidlesound(d, hearer);
}

void updateidlesound(playerent *d, bool hearer)
{
    bool idle = d->cn >= 0 && d->state == CS_ALIVE && d->currentgun == GUN_FIST && chainsawhudgun && d->attackloopsound < 0;
    int wanted = idle ? SOUND_FISTIDLE : -1;
    const vec3 *loc = hearer ? nullptr : &d->position;
    // The wanted sound is compared with the held one: a difference starts or stops the loop, and a
    // match only refreshes its place and channel.
    if(wanted != d->idleloopsound)
    {
        if(d->idleloopsound >= 0) stopidleloop(d);
        if(wanted < 0) return;
        d->idleloopchannel = loopgamesound(wanted, loc, 100, d->idleloopchannel, IDLERADIUS);
        // The sound is noted only once a channel was given; otherwise idleloopsound stays -1 and
        // the next call tries again.
        if(d->idleloopchannel >= 0) d->idleloopsound = wanted;
    }
    else if(d->idleloopsound >= 0)
    {
        d->idleloopchannel = loopgamesound(d->idleloopsound, loc, -1, d->idleloopchannel, IDLERADIUS);
        if(d->idleloopchannel < 0) d->idleloopsound = -1;
    }
}

// --- Effects that follow the gun --------------------------------------------------------

// The player whose gun an effect follows: one that shows its muzzle and
// still holds the gun that fired.
static const playerent *gunholder(const physbody *owner)
{
    if(!owner || (owner->type != ENT_PLAYER && owner->type != ENT_MONSTER)) return nullptr;
    // The owner is matched by address, so one that is not in players has no gun to follow. The
    // owner must still be valid memory, as its type is read first.
    for(const playerent *d : players)
        if(d == owner) return d->muzzle.x >= 0 && d->lastshotgun == d->currentgun ? d : nullptr;
    return nullptr;
}

void followmuzzle(const physbody *owner, vec3 &start, vec3 &end)
{
    const playerent *d = gunholder(owner);
    if(!d) return;
    // The length is taken before start is overwritten, since the new end is built from it.
    float len = start.dist(end);
    start = d->muzzle;
    if(len <= 0)
    {
        end = start;
        return;
    }
    // The same length along the current aim, cut at the first wall.
    vec3 dir;
    anglestodir(d->yaw, d->pitch, 1, 0, dir);
    // The ray runs from the player's position, not the muzzle: with a length of 600 and a wall 200
    // away, the end lies 200 along the aim.
    end = d->position + dir * std::min(len, castray(d->position, dir, len, WEAPONRAY));
}

void followmuzzlelight(const physbody *owner, vec3 &origin, vec3 &fporigin)
{
    const playerent *d = gunholder(owner);
    if(!d) return;
    origin = d->muzzle;
    // The two origins differ only for the viewed player, whose fporigin sits 2 units above its
    // position.
    fporigin = d == viewedplayer() ? d->position + vec3(0, 0, 2) : d->muzzle;
}
