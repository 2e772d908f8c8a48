// Shooting: the gun wait, ammunition and recoil of a shot, its cut by range
// and walls, the scatter of its rays, the hit scan over every body, and the
// hits: applied at once in the modes played without a server, else
// recorded and sent with the shot for the server to judge.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/effects/effects.h"
#include "engine/physics/physics.h"
#include "engine/view/view.h"
#include "engine/hud/hud.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "foundation/random.h"

#include <algorithm>

INTVARF(blood, 0, 1, 1, IDF_PERSISTENT);

// Hits of the shot being fired: fireweapon empties it, applyhit appends to it, and fireweapon then
// sends its contents as raw ints.
growarray<hitrecord> pendinghits;
// Ends of a multi-ray shot: fireweapon fills one per ray, and hitscandamage pulls back those that
// meet a body.
vec3 rayends[MAXRAYS];

// The rays the shot code has room for.
static struct raycheck
{
    raycheck()
    {
        // Runs during static initialization, so a gun with too many rays stops the program at
        // start instead of silently losing rays to the clamps in the loops below.
        if(maxgunrays() > MAXRAYS) fatalerror("a gun fires %d rays, more than %d", maxgunrays(), int(MAXRAYS));
    }
} checkrays;

// SOUND_PAIN begins a run of five, 17 to 21, from which applyhit picks at random, so those numbers
// must stay together.
enum { SOUND_EMPTY = 15, SOUND_PAIN = 17, SOUND_OWNPAIN = 22, SOUND_HIT = 68, EMPTYWAIT = 600, DECAL_BULLET = 2 };

static bool appliedlocally(const dynent *t)
{
    return t->type == ENT_MONSTER || !validmode(currentmode) || modehas(currentmode, M_LOCALONLY);
}

void scatterray(const vec3 &from, const vec3 &to, int spread, int range, vec3 &out)
{
    vec3 r;
    // Draws points in a unit cube until one falls inside the ball of radius 0.5 (0.25 is its
    // square), so no direction is favoured by the cube's corners.
    do
    {
        r.x = randomfraction() - 0.5f;
        r.y = randomfraction() - 0.5f;
        r.z = randomfraction() - 0.5f;
    }
    while(r.squaredlen() > 0.25f);
    // The scatter grows with distance and equals spread at 1024 units. With spread 400 and a
    // target 512 away, s is 200: up to 100 units sideways, and 50 vertically because z is halved.
    float s = to.dist(from) / 1024 * spread;
    vec3 p = to + vec3(r.x * s, r.y * s, r.z * s * 0.5f);
    vec3 dir = p - from;
    // A target equal to the origin gives no direction to normalize, so the ray ends where it
    // starts.
    if(dir.squaredlen() <= 0)
    {
        out = from;
        return;
    }
    castraypos(from, dir.normalize(), out, float(range), WEAPONRAY, 0);
}

bool segmenthitsentity(const dynent *d, const vec3 &from, const vec3 &to, float &t)
{
    // The position is at eye level, so the cylinder runs from eyeheight below it to aboveeye above
    // it.
    vec3 bottom = d->position, top = d->position;
    bottom.z -= d->eyeheight;
    top.z += d->aboveeye;
    return linecylinderhit(from, to, bottom, top, d->radius, t);
}

dynent *closestactorhit(const vec3 &from, const vec3 &to, const dynent *skip, float &t)
{
    dynent *best = nullptr;
    // Callers may use t only when a body is returned; otherwise it keeps this huge value. On equal
    // distances the earlier body wins.
    t = 1e16f;
    for(int i = 0, n = dynentcount(); i < n; i++)
    {
        dynent *o = static_cast<dynent *>(dynentat(i));
        if(!o || o == skip || o->state != CS_ALIVE) continue;
        float dist;
        if(segmenthitsentity(o, from, to, dist) && dist < t)
        {
            t = dist;
            best = o;
        }
    }
    return best;
}

void showdamage(int damage, dynent *d, bool shownumber)
{
    vec3 p = d->position;
    // Six tenths of the way up the body: with eyeheight 14 and aboveeye 1 this is 5 below the
    // eyes, or 9 above the feet.
    p.z += 0.6f * (d->eyeheight + d->aboveeye) - d->eyeheight;
    if(blood) addsplash(PART_BLOOD, damage / 10, 1000, p, 0x60FFFF, 2.96f, 150, 2);
    if(!shownumber) return;
    deftextbuf(text, "%d", damage);
    addtextparticle(d->position + vec3(0, 0, d->aboveeye + 4), text, PART_TEXT, 2000, 0xFF4B19, 4.0f, -8);
}

// A hit's push: a self-hit by an exploding gun pushes 2.5 times as hard.
static void pushbyhit(dynent *t, const dynent *at, const vec3 &dir, int gun, int damage)
{
    float factor = t == at && guns[gun].blastradius ? 2.5f : 1;
    // The floor of 1 keeps a zero pushweight from dividing by zero. The float factor makes the
    // whole product float, so small pushes are not rounded away.
    t->velocity += dir * (guns[gun].hitpush * factor * damage / std::max(t->pushweight, 1));
}

void applyhit(int damage, dynent *t, dynent *at, const vec3 &dir, int gun, float dist, int rays)
{
    if(at == player1 && t != at)
    {
        // A shot that hits several bodies calls this once for each at the same gamemillis;
        // comparing the times plays the sound once.
        if(hitsound && lasthittime != gamemillis) playgamesound(SOUND_HIT);
        lasthittime = gamemillis;
    }
    // Movables leave here, before the pain time, the damage total and the hit record.
    if(t->type == ENT_MOVABLE)
    {
        movablehit(damage, static_cast<movable *>(t), at, dir, gun);
        return;
    }
    t->lastpaintime = gamemillis;
    if(at->type == ENT_PLAYER)
    {
        playerent *shooter = static_cast<playerent *>(at);
        // The type test must come before the cast, since only a player has a team to compare.
        bool teammate = m_teammode(currentmode) && t->type == ENT_PLAYER &&
                        !strcmp(shooter->team, static_cast<playerent *>(t)->team);
        if(!teammate) shooter->totaldamage += damage;
    }
    if(appliedlocally(t))
    {
        pushbyhit(t, at, dir, gun, damage);
        if(t->type == ENT_MONSTER) monsterpain(damage, static_cast<monster *>(t), at);
        else damageplayer(damage, static_cast<playerent *>(t), at, true);
        return;
    }
    // Networked: the server judges the hit; only the shooter moves at once.
    hitrecord &h = pendinghits.add();
    h.target = t->cn;
    h.lifeserial = t->lifeserial;
    // Sent in sixteenths of a unit, as fireweapon sends its positions: 10.5 becomes 168.
    h.dist = int(dist * 16);
    h.rays = rays;
    if(t == at)
    {
        pushbyhit(t, at, dir, gun, damage);
        // The push was already applied above, so the record carries no direction for it.
        h.dir[0] = h.dir[1] = h.dir[2] = 0;
    }
    else
    {
        // Hundredths, cut toward zero: a component of 0.5 travels as 50.
        h.dir[0] = int(dir.x * 100);
        h.dir[1] = int(dir.y * 100);
        h.dir[2] = int(dir.z * 100);
    }
    if(at != player1) return;
    showdamage(damage, t, true);
    if(t == player1)
    {
        adddamageflash(damage);
        adddamagecompass(damage, at->position);
        playgamesound(SOUND_OWNPAIN);
    }
    else playgamesound(SOUND_PAIN + randomint(5), &t->position);
}

int shotdamage(const playerent *d, int gun)
{
    // Integer arithmetic: a base of 10 gives 40 with quad, 2 for a monster and 10 for a monster
    // with quad. A null shooter gets the plain base.
    int damage = guns[gun].damage * (d && d->quadleft ? 4 : 1);
    if(d && d->type == ENT_MONSTER) damage /= 4;
    return damage;
}

void bulletmark(const vec3 &at, const vec3 &from, float radius)
{
    placedecal(DECAL_BULLET, at, (from - at).normalize(), radius, 255, 255, 255, 0);
}

void hitscandamage(const vec3 &from, vec3 &to, playerent *d)
{
    int gun = d->currentgun;
    const gunstats &g = guns[gun];
    int qdam = shotdamage(d, gun);
    vec3 dir = (to - from).normalize();
    float t;
    if(g.rays < 2)
    {
        if(dynent *e = closestactorhit(from, to, d, t))
        {
            // Changes the caller's end point too, so the effects and the message in fireweapon see
            // the shot stop at the body.
            to = from + (to - from) * std::min(t, 1.0f);
            applyhit(qdam, e, d, dir, gun, from.dist(to), 1);
        }
        else if(gun != GUN_FIST && gun != GUN_BITE) bulletmark(to, from, gun == GUN_RIFLE ? 3 : 2);
        return;
    }
    dynent *targets[MAXRAYS];
    int rays = std::min(g.rays, int(MAXRAYS));
    for(int i = 0; i < rays; i++)
    {
        targets[i] = closestactorhit(from, rayends[i], d, t);
        if(targets[i]) rayends[i] = from + (rayends[i] - from) * std::min(t, 1.0f);
        else bulletmark(rayends[i], from, 2);
    }
    // One hit per body, carrying how many rays met it.
    for(int i = 0; i < rays; i++)
    {
        dynent *e = targets[i];
        if(!e) continue;
        int n = 0;
        // Counts and clears the later rays on the same body. For targets A, B, A the first pass
        // gives A two rays, the second gives B one, and the third finds null.
        for(int j = i; j < rays; j++) if(targets[j] == e) { n++; targets[j] = nullptr; }
        applyhit(n * qdam, e, d, dir, gun, from.dist(to), n);
    }
}

// fireweapon casts the list to ints and sends n * 7 of them, so a new field must change both that
// count and this check.
static_assert(sizeof(hitrecord) == 7 * sizeof(int), "a hit record travels as 7 ints");

void fireweapon(playerent *d, const vec3 &target)
{
    int prev = d->lastshottime;
    if(gamemillis - prev < d->shotwait) return;
    // The wait is over; clearing it lets a later trigger press fire at once.
    d->shotwait = 0;
    // Only the local player and bots with a botbrain need the trigger held; for other shooters the
    // call itself is the decision to fire.
    if((d == player1 || d->botbrain) && !d->attackheld) return;
    int gun = clampvalue(d->currentgun, 0, NUMGUNS - 1);
    const gunstats &g = guns[gun];
    d->lastshottime = gamemillis;
    d->lastshotgun = gun;
    if(!d->ammo[gun])
    {
        if(d != player1) return;
        announcesound(SOUND_EMPTY, d);
        // Counted from lastshottime, set just above, so holding the trigger on an empty gun
        // repeats the click every 600 ms at most.
        d->shotwait = EMPTYWAIT;
        d->lastshotgun = -1;
        autoswitchgun(d);
        return;
    }
    if(gun != GUN_FIST) d->ammo[gun]--;

    vec3 from = d->position, to = target;
    float dist = to.dist(from);
    vec3 dir;
    if(dist > 0) dir = (to - from) / dist;
    else
    {
        // Aimed at its own origin: the shot goes where the shooter looks.
        anglestodir(d->yaw, d->pitch, 1, 0, dir);
        dist = g.range ? float(g.range) : 1;
        to = from + dir * dist;
    }
    d->velocity += dir * (-2.5f * g.kick);

    // Zero means uncut. The nearer limit wins: aiming 500 away with range 300, a wall at 200 cuts
    // to 200, while one at 400 leaves 300.
    float shorten = g.range && dist > g.range ? float(g.range) : 0;
    float barrier = castray(from, dir, dist, WEAPONRAY, 0);
    if(barrier > 0 && barrier < dist && (!shorten || barrier < shorten)) shorten = barrier;
    if(shorten) to = from + dir * shorten;

    if(g.rays < 2)
    {
        if(g.spread)
        {
            vec3 aim = to;
            scatterray(from, aim, g.spread, g.range, to);
        }
    }
    else for(int i = 0; i < std::min(g.rays, int(MAXRAYS)); i++) scatterray(from, to, g.spread, g.range, rayends[i]);

    // Must come before the hit scan, or the last shot's hits would be sent again. A projectile gun
    // skips the scan and sends none from here.
    pendinghits.shrink(0);
    if(!g.projectilespeed) hitscandamage(from, to, d);
    // Passes prev because lastshottime already holds the present shot's time.
    shotfx(gun, from, to, d, true, 0, prev);

    if(d == player1 || d->botbrain)
    {
        int n = pendinghits.length();
        queuemessage(msg::fireshot, "rci2i6iv", d, gamemillis - matchstart, gun, int(from.x * 16), int(from.y * 16),
                     int(from.z * 16), int(to.x * 16), int(to.y * 16), int(to.z * 16), n, n * 7,
                     reinterpret_cast<const int *>(pendinghits.begin()));
    }

    d->shotwait = g.attackdelay;
    if(d->botbrain && gun == GUN_PISTOL)
    {
        // The skill is kept within 1..101, so the divisor is at least 10.
        int skill = clampvalue(d->botskill, 1, 101);
        // At skill 101 this adds 0 to 9 percent; at skill 1 it adds 100 to 209 percent, so a delay
        // of 500 becomes 1000 to 1545.
        d->shotwait += d->shotwait * ((101 - skill) + randomint(111 - skill)) / 100;
    }
    // Counts what the shot could deal if every ray hit, quad included, whereas totaldamage in
    // applyhit grows by what was dealt.
    d->totalshots += g.damage * g.rays * (d->quadleft ? 4 : 1);
}

void updateweapons(int frametime)
{
    updateprojectiles(frametime);
    if(player1->cn >= 0 && player1->state == CS_ALIVE) fireweapon(player1, cursorworldpos);
    updatebouncers(frametime);
    playerent *hearer = followedplayer();
    if(!hearer) hearer = player1;
    for(playerent *d : players) updateattacksounds(d, d == hearer);
}
