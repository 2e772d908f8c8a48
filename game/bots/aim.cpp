// Targets, aiming and weapon choice: which enemy a bot takes, whether it
// sees it, where it aims (with an error that shrinks with skill), how fast
// its view turns, when it pulls the trigger, which gun it holds, and the
// movement keys that carry it towards its move point.
//
// A bot never shoots straight at its enemy: it shoots along its view, and
// the view turns towards a jittered aim point at a speed that grows with
// skill and frame time. Aim quality comes from that turning speed, the
// aim error and the reaction time since the enemy was taken.
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "foundation/random.h"

#include <cmath>


// How far the aim strays per gun, in target radii before the skill divides it.
static const int aimerror[NUMGUNS] = { 1, 10, 50, 5, 20, 1, 100, 10, 10, 10, 1, 1 };
// The guns tried when the preferred one cannot be used.
static const int gunorder[] = { GUN_CG, GUN_RL, GUN_SG, GUN_RIFLE, GUN_GL, GUN_PISTOL, GUN_FIST };
// Move and strafe keys by the 45-degree sector of the look direction,
// counted from straight ahead towards growing yaw.
static const int sectorkeys[8][2] = { { 1, 0 }, { 1, -1 }, { 0, -1 }, { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 } };

// fmod keeps the sign of its argument, so a negative remainder is lifted by a full turn: -450
// leaves -90 and becomes 270.
static float wrapangle(float yaw)
{
    yaw = std::fmod(yaw, 360.0f);
    return yaw < 0 ? yaw + 360 : yaw;
}

// The pitch stops just short of straight up and down, where yaw would no longer mean a direction.
static float clamppitch(float pitch) { return clampvalue(pitch, -89.9f, 89.9f); }

// The lower bound of 1 matters to the callers, which divide by the skill and draw
// randomint(skill). At 101 the tests for skill > 100 switch errors and delays off.
static int skillof(const playerent *d) { return clampvalue(d->botskill, 1, 101); }

// The brain holds a client number, not a pointer, and the player is looked up at each use. Callers
// must test for null.
static playerent *enemyof(const botbrain &b) { return b.enemy >= 0 ? clientplayer(b.enemy) : nullptr; }

vec3 botaimpoint(playerent *d, const playerent *target)
{
    vec3 p = target->position;
    int gun = clampvalue(d->currentgun, 0, NUMGUNS - 1);
    // The position is the eye, so both offsets lower the aim. With an eye height of 15 and 1 above
    // the eye, a rocket aims 11.8 units below the target's eye and a bullet 7. Grenades keep the
    // eye itself.
    if(gun == GUN_RL) p.z += 0.2f * target->aboveeye - 0.8f * d->eyeheight;
    else if(gun != GUN_GL) p.z += (target->aboveeye - target->eyeheight) * 0.5f;
    int skill = skillof(d);
    if(skill > 100 || !d->botbrain) return p;
    botbrain &b = *d->botbrain;
    // One error is held until its time runs out, so repeated calls within a think agree on the aim
    // point. It belongs to the bot, not to the target, and so shifts every candidate findenemy
    // compares by the same amount.
    if(gamemillis >= b.aimjitteruntil)
    {
        // With an error of 10 and a target radius of 4, f is 40 and each axis strays by up to 40 /
        // skill: 0.8 units at skill 50, 40 units at skill 1.
        float f = aimerror[gun] * target->radius;
        for(int i = 0; i < 3; i++) b.aimjitter[i] = (float(randomint(int(2 * f) + 1)) - f) / float(skill);
        // A better bot keeps its smaller error longer: at skill 50 t is 600, so the next draw
        // comes 600 to 1200 ms later.
        int t = skill * 10 + 100;
        b.aimjitteruntil = gamemillis + t + randomint(t);
    }
    return p + b.aimjitter;
}

void anglestopoint(const vec3 &from, const vec3 &to, float &yaw, float &pitch)
{
    vec3 d = to - from;
    float dist = d.magnitude();
    // Yaw 0 looks along +y and growing yaw turns towards -x, hence the swapped arguments and the
    // minus sign. The result lies in -180..180, while a bot's view is kept in 0..360.
    yaw = -std::atan2(d.x, d.y) / RAD;
    // Rounding can push the ratio slightly past 1, where asin gives NaN. Two equal points give
    // pitch 0 instead of a division by zero.
    pitch = dist > 0 ? std::asin(clampvalue(d.z / dist, -1.0f, 1.0f)) / RAD : 0;
}

bool inbotview(const vec3 &eye, float yaw, float pitch, const vec3 &point, vec3 &hit, float maxdist, float pitchbound,
               float yawbound)
{
    // The cheap distance and angle tests come before the ray cast. When one of them fails, hit is
    // left as it was.
    if(eye.dist(point) > maxdist) return false;
    float ty, tp;
    anglestopoint(eye, point, ty, tp);
    // The differences are folded into one turn and then measured the short way round: a yaw of -10
    // against a view of 340 differs by 350, which counts as 10 degrees.
    float x = std::fmod(std::fabs(tp - pitch), 360.0f), y = std::fmod(std::fabs(ty - yaw), 360.0f);
    if(std::min(x, 360 - x) > pitchbound || std::min(y, 360 - y) > yawbound) return false;
    return castraylos(eye, point, hit);
}

bool botcansee(playerent *d, const vec3 &point, vec3 &hit)
{
    botbrain *b = d->botbrain;
    // The empty test must come before active(), which reads the last state of the stack.
    if(!b || d->state == CS_DEAD || intermission || b->states.empty() || b->active().kind == BS_WAIT) return false;
    return inbotview(d->position, d->yaw, d->pitch, point, hit, b->viewdist, b->viewwide, b->viewnarrow);
}

bool botcanfire(playerent *d, botstate &, const playerent *, float yaw, float pitch, float dist2)
{
    botbrain &b = *d->botbrain;
    int gun = clampvalue(d->currentgun, 0, NUMGUNS - 1), skill = skillof(d);
    // The range is asked again although canshootnow has checked it, because dist2 runs to the aim
    // point and not to the enemy's eye. Out of range a bot still fires once in skill tries: always
    // at skill 1, once in 50 at skill 50, never at 101.
    if(!ingunrange(gun, dist2))
    {
        if(skill > 100 || randomint(skill)) return false;
    }
    if(gun == GUN_FIST) return true;
    const gunstats &g = guns[gun];
    // Guns with a projectile speed never get more than a quarter of the view limits as tolerance;
    // for the others the cap is practically none.
    float cap = g.projectilespeed ? 0.25f : 1e16f;
    float span = g.attackdelay * skill / 200.0f;
    // The tolerance grows from zero at the moment the enemy was taken. With an attack delay of
    // 1000 and skill 50, span is 250 ms, so after 100 ms k is 0.4 and a viewwide of 90 allows 36
    // degrees of yaw error, or 22.5 once capped at 0.25. A zero span goes straight to the cap.
    float k = span > 0 ? clampvalue((gamemillis - b.enemysince) / span, 0.0f, cap) : cap;
    // Wrapping first and then subtracting a turn brings the error into -180..180, so a view at 359
    // and an aim at 1 are 2 degrees apart.
    float yawerror = wrapangle(yaw - d->yaw);
    if(yawerror > 180) yawerror -= 360;
    return std::fabs(yawerror) <= k * b.viewwide && std::fabs(pitch - d->pitch) <= k * b.viewnarrow;
}

// Moves cur towards target by the share amount of the gap, never past it.
static float approach(float cur, float target, float amount)
{
    float gap = target - cur, step = std::fabs(gap) * amount;
    if(step >= std::fabs(gap)) return target;
    return cur + (gap > 0 ? step : -step);
}

void turntowards(float &yaw, float &pitch, float targetyaw, float targetpitch, float amount, float pitchfactor)
{
    // Shifting the current yaw by a full turn makes the view take the short way: from 350 to 10 it
    // starts at -10, and half the gap ends at 0. One shift is enough only while both yaws lie
    // within one turn, so callers wrap them first.
    if(targetyaw - yaw > 180) yaw += 360;
    else if(yaw - targetyaw > 180) yaw -= 360;
    yaw = wrapangle(approach(yaw, targetyaw, amount));
    pitch = clamppitch(approach(pitch, targetpitch, amount * pitchfactor));
}

bool canshootnow(const playerent *d, const playerent *e)
{
    int gun = clampvalue(d->currentgun, 0, NUMGUNS - 1);
    return ingunrange(gun, d->position.squaredist(e->position)) && isbotenemy(d, e) && d->ammo[gun] > 0 &&
           gamemillis - d->lastshottime >= d->shotwait;
}

bool meleereach(const playerent *d, const playerent *e, float reach)
{
    if(d->currentgun != GUN_FIST || d->blocked || d->airtime) return false;
    float r = d->radius + e->radius, r2 = r * r;
    float dz = d->position.z - e->position.z;
    if(dz * dz > r2) return false;
    float dx = d->position.x - e->position.x, dy = d->position.y - e->position.y, h2 = dx * dx + dy * dy;
    // The squares are added, not the lengths. With radii of 4 and 4 and a reach of 16, h2 must lie
    // in 68..320, about 8.2 to 17.9 units apart; closer than that the bodies already touch and
    // there is no need to press on.
    return h2 >= r2 + 4 && h2 <= r2 + reach * reach;
}

// --- Taking an enemy ----------------------------------------------------------------------

bool attackplayer(playerent *d, botstate &s, playerent *e, int pursue)
{
    if(!e || e == d || !d->botbrain || d->state == CS_DEAD || intermission || e->state != CS_ALIVE) return false;
    if(m_teammode(currentmode) && !strcmp(d->team, e->team)) return false;
    botbrain &b = *d->botbrain;
    if(pursue)
    {
        bool routed = false;
        // An odd pursue does not pull a bot off an affinity target: no route is sought, so with 1
        // the enemy is still taken while with 3 the attack fails. An even value ignores this.
        if(!(s.targetkind == BT_AFFINITY && (pursue & 1)) && validwaypoint(d->lastwaypoint))
        {
            // Routes are stored destination first, so route[0] tells whether the present one
            // already ends at the enemy's waypoint.
            if(b.route.length() > 1 && b.route[0] == e->lastwaypoint) routed = true;
            else if(findroute(d, d->lastwaypoint, e->lastwaypoint, b.route, botobstacles, 0))
            {
                s.override = false;
                routed = true;
            }
            else routed = routetonode(d, s, e->lastwaypoint, false, 1);
        }
        if(routed) retargetstate(b, BS_PURSUE, BT_PLAYER, e->cn);
        else if(pursue >= 3) return false;
    }
    // The times restart only for a new enemy. Taking the same one again must not reset enemysince,
    // or the tolerance in botcanfire would never grow.
    if(b.enemy != e->cn)
    {
        b.enemy = e->cn;
        b.enemyseen = b.enemysince = gamemillis;
    }
    return true;
}

bool findenemy(playerent *d, botstate &s, int pursue, bool force, float limit)
{
    // Tried enemies by client number; a short list, scanned linearly.
    growarray<int> tried;
    // Each pass takes the nearest candidate not yet tried. A failed attack puts its client number
    // on the list, so the loop ends at the latest when every enemy has been tried.
    for(;;)
    {
        playerent *best = nullptr;
        float bestdist = 1e30f;
        for(int i = 0; i < players.length(); i++)
        {
            playerent *e = players[i];
            if(!isbotenemy(d, e) || tried.find(e->cn) >= 0) continue;
            vec3 p = botaimpoint(d, e), hit;
            float dist = d->position.squaredist(p);
            if(limit > 0 && dist > limit * limit) continue;
            if(!force && !botcansee(d, p, hit)) continue;
            if(dist < bestdist)
            {
                bestdist = dist;
                best = e;
            }
        }
        if(!best) return false;
        if(attackplayer(d, s, best, pursue)) return true;
        tried.add(best->cn);
    }
}

bool findenemynear(playerent *d, botstate &s, float limit, bool pursue)
{
    playerent *best = nullptr;
    float bestdist = 1e30f;
    for(int i = 0; i < players.length(); i++)
    {
        playerent *e = players[i];
        if(!isbotenemy(d, e)) continue;
        vec3 p = botaimpoint(d, e), hit;
        float dist = d->position.squaredist(p);
        // Here the limit does not cap the search: an enemy inside it needs no line of sight, and
        // one beyond it counts when seen. Only the nearest is attacked, with no second try.
        if(dist > limit * limit && !botcansee(d, p, hit)) continue;
        if(dist < bestdist)
        {
            bestdist = dist;
            best = e;
        }
    }
    return best && attackplayer(d, s, best, pursue ? 1 : 0);
}

// --- Guns ----------------------------------------------------------------------------------

bool choosegun(playerent *d, botstate &s)
{
    botbrain &b = *d->botbrain;
    int g = d->currentgun;
    playerent *e = enemyof(b);
    bool valid = e && isbotenemy(d, e);
    float dist = valid ? d->position.squaredist(botaimpoint(d, e)) : 0;
    // spawnbotgun may give -1 as the preferred gun, so the index is checked before the ammunition
    // is read.
    auto usable = [d](int gun) { return gun >= 0 && gun < NUMGUNS && d->ammo[gun] > 0; };
    // Without an enemy any range fits. With one that is no longer valid no gun fits, so the choice
    // falls through to the gun in hand.
    auto fits = [&](int gun) { return !e || (valid && ingunrange(gun, dist)); };
    int pick = -1;
    // A pickup gun in hand stays only while the preferred gun is out of ammunition. If the
    // preferred one is merely out of range, gunorder decides.
    if(usable(g) && fits(g) && (g == b.prefgun || (ispickupgun(g) && !usable(b.prefgun)))) pick = g;
    else if(usable(b.prefgun) && fits(b.prefgun)) pick = b.prefgun;
    else
    {
        for(int gun : gunorder)
            if(usable(gun) && fits(gun))
            {
                pick = gun;
                break;
            }
        if(pick < 0) pick = g;
    }
    if(pick != g) selectgun(pick, d);
    // The gun must be settled first, because botdecide takes aim point, range and fire delay from
    // the current gun.
    return botdecide(d, s) > 1;
}

// --- Deciding --------------------------------------------------------------------------------

static void standstill(botbrain &b, bool progress)
{
    // With progress set, standing counts as intended and renews lastprogress; without it the time
    // since the last progress keeps growing. The zero move point stands for none.
    b.standstill = true;
    if(progress) b.lastprogress = gamemillis;
    b.movepoint = vec3(0, 0, 0);
}

static void dropenemy(botbrain &b)
{
    b.enemy = -1;
    // Zero in enemyseen means never seen, which botdecide tests before it trusts the elapsed time.
    b.enemyseen = b.enemysince = 0;
}

int botdecide(playerent *d, botstate &s)
{
    botbrain &b = *d->botbrain;
    int skill = skillof(d), now = gamemillis, m = 101 - skill;
    bool fist = d->currentgun == GUN_FIST;
    // From skill 25 up the roll is always 0, since the first draw reaches 24 at most. At skill 1
    // the roll runs over 0..999 and m is 100, so the bot stands idle in one think out of ten.
    int roll = randomint(15) + 10 < skill ? 0 : randomint(skill * 1000);
    // The share of the gap to turn in this think: at skill 50 m is 51, so 20 ms give 20 / 510,
    // about 0.04. A share of 1 or more lands on the target.
    float amount = skill > 100 ? 1 : float(now - b.lastthink) / float(std::max(m, 1) * 10);

    // Walking.
    if(s.idle == 1 || (roll && roll <= m)) standstill(b, true);
    else
    {
        b.standstill = false;
        if(nextroutestep(d, s))
        {
            vec3 look = b.movepoint;
            // The move point lies at foot level and the position at the eye, so without the lift a
            // walking bot would stare at the floor.
            look.z += d->eyeheight;
            anglestopoint(d->position, look, b.lookyaw, b.lookpitch);
            b.lastprogress = now;
        }
        else standstill(b, false);
    }
    if(!b.standstill) botjump(d, s, b.movepoint);

    // The enemy: kept, met on the line of aim, or found close by.
    int result = 0;
    playerent *e = enemyof(b), *target = nullptr;
    bool valid = e && isbotenemy(d, e);
    bool dropped = false;
    // Up to skill 49 a bot sticks to its valid enemy. Better ones let whatever stands on their
    // line of aim take precedence.
    if(valid && skill <= 49) target = e;
    else
    {
        float t;
        // aimpoint is where the view ended in the previous think. An enemy on that line becomes
        // the target of this think, though b.enemy stays if it is still valid; any other actor
        // there makes the bot drop its enemy and hold fire.
        dynent *hit = closestactorhit(d->position, b.aimpoint, d, t);
        if(hit)
        {
            playerent *h = hit->type == ENT_PLAYER ? static_cast<playerent *>(hit) : nullptr;
            if(h && isbotenemy(d, h))
            {
                if(!valid) attackplayer(d, s, h, fist ? 1 : 0);
                target = h;
            }
            else dropped = true;
        }
        else if(valid) target = e;
        else if(findenemy(d, s, fist ? 1 : 0, false, 64)) target = enemyof(b);
    }
    if(dropped) dropenemy(b);
    else if(target)
    {
        // Aiming.
        vec3 p = botaimpoint(d, target), hitpos;
        float yaw, pitch;
        anglestopoint(d->position, p, yaw, pitch);
        pitch = clamppitch(pitch);
        yaw = wrapangle(yaw);
        bool seen = botcansee(d, p, hitpos);
        bool everseen = b.enemyseen != 0;
        // Taken before enemyseen is renewed below, so t is the time since the previous sighting.
        int t = now - b.enemyseen;
        // At skill 50 an enemy counts as recent for 3500 ms and as quick for 81 ms, or 330 ms with
        // GUN_CG. Recent keeps the view on it; quick also allows shots after it slips out of
        // sight.
        bool recent = everseen && t <= skill * 10 + 3000;
        bool quick = everseen && (d->currentgun == GUN_CG ? t <= 330 : t <= m + 30);
        if(seen) b.enemyseen = now;
        if(!b.standstill && !seen && !recent && !quick)
        {
            // Between the two limits, 3500 and 5500 ms at skill 50, the enemy is remembered but
            // the bot already looks along its way again.
            if(!b.enemyseen || t > skill * 50 + 3000) dropenemy(b);
        }
        else
        {
            float factor = seen || skill > 100 ? 1.5f : recent ? 1.0f : 0.5f;
            if(seen && fist && !d->blocked && !d->airtime && meleereach(d, target, 16))
            {
                // The movement keys below follow lookyaw, so pointing it at the enemy makes the
                // bot run at it.
                b.lookyaw = yaw;
                b.lookpitch = pitch;
                if(!b.standstill) amount *= 2;
                b.cautious = false;
            }
            turntowards(d->yaw, d->pitch, yaw, pitch, amount, factor);

            // Firing.
            if(!seen && !quick) result = 1;
            else
            {
                result = 2;
                // The view has already been turned for this think, so botcanfire measures the
                // error that is left.
                if(canshootnow(d, target) && botcanfire(d, s, target, yaw, pitch, d->position.squaredist(p)))
                {
                    d->attackheld = true;
                    result = 3;
                }
            }
        }
    }

    // Looking where it walks.
    b.lookpitch = clamppitch(b.lookpitch);
    b.lookyaw = wrapangle(b.lookyaw);
    // Only a bot with no enemy to watch looks where it walks, at a quarter of the turning speed.
    if(!result) turntowards(d->yaw, d->pitch, b.lookyaw, b.lookpitch, amount * 0.25f, 1);

    // Carried by a jump pad: off the keys until the flight turns away from the view.
    if(b.cautious && d->physstate == PHYS_FALL)
    {
        vec3 v = d->velocity;
        float len = v.magnitude();
        if(len > 0) v = v / len;
        float vyaw, vpitch;
        dirtoangles(v, vyaw, vpitch);
        if(std::fabs(vyaw - d->yaw) + std::fabs(vpitch - d->pitch) >= 135) b.cautious = false;
        else standstill(b, true);
    }
    else b.cautious = false;

    // Keys.
    if(b.standstill) d->move = d->strafe = 0;
    else
    {
        // Adding half a sector centres each one on its direction: 90 degrees gives 112.5 / 45,
        // sector 2, pure strafing. 350 degrees gives sector 8, which the mask turns into 0,
        // straight ahead.
        int sector = int(std::floor((wrapangle(b.lookyaw - d->yaw) + 22.5f) / 45)) & 7;
        d->move = int8_t(sectorkeys[sector][0]);
        d->strafe = int8_t(sectorkeys[sector][1]);
    }
    d->keyforward = d->move > 0;
    d->keybackward = d->move < 0;
    d->keyleft = d->strafe > 0;
    d->keyright = d->strafe < 0;

    // Stored after the last turn, as the next call traces along this line to find who stands in
    // the aim.
    b.aimpoint = viewraypoint(d->position, d->yaw, d->pitch);
    return result;
}
