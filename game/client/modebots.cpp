// What the objective modes tell their bots: the goals a base or a flag
// offers, and how a bot defends or pursues one (a mode target is a base's
// or a flag's place in its list). They steer bots through the bots' own
// routing, guarding and goal choice.
#include "game/client/client.h"
#include "game/bots/bots.h"
#include "engine/platform/platform.h"
#include "foundation/random.h"

#include <cstdlib>

// The clamp bounds the waits computed from it: (201 - skill) * 33 runs from 6600 ms at skill 1
// down to 3300 ms at 101.
static int botskillof(const playerent *d) { return clampvalue(d->botskill, 1, 101); }

// Adds the human team-mates alive near the point (within radius), or
// carrying when given, that are not listed yet.
static void addnearhumans(growarray<int> &list, const playerent *d, const vec3 &o, float radius, const playerent *carrier)
{
    // Without teams nobody counts as a team-mate, so the list stays as it was.
    if(!m_teammode(currentmode)) return;
    for(playerent *p : players)
    {
        if(!p || p->botkind || p->state != CS_ALIVE || strcmp(p->team, d->team) || list.find(p->cn) >= 0) continue;
        // A carrier counts at whatever distance, but only after passing the tests above, so an
        // enemy carrier is not added.
        if(feetof(p).squaredist(o) <= radius * radius || (carrier && p == carrier)) list.add(p->cn);
    }
}

// --- Capture ----------------------------------------------------------------------------

// What the base can give the bot: 0 nothing, else a divisor weight.
static int baseneed(const playerent *d, const capturebase &b)
{
    // Only the regenerating variant gives anything. Missing health alone yields 1; missing
    // ammunition replaces that with 2, or with 4 when it feeds the bot's preferred gun.
    if(!m_regencapture(currentmode)) return 0;
    int need = d->health < 100 ? 1 : 0;
    const itemstat *is = itemstatof(b.ammotype + 7);
    if(b.ammo > 0 && is && d->ammo[b.ammotype] < is->max)
        need = d->botbrain && d->botbrain->prefgun + 7 == b.ammotype + 7 ? 4 : 2;
    return need;
}

// The ammunition test of baseneed by itself, without the weighting by preferred gun; botdefend
// uses it to keep a bot at a base that can still refill it.
static bool lacksbaseammo(const playerent *d, const capturebase &b)
{
    const itemstat *is = itemstatof(b.ammotype + 7);
    return b.ammo > 0 && is && d->ammo[b.ammotype] < is->max;
}

// Offers one defending goal for each valid base worth visiting, judged by what the base can give
// the bot, who owns it and who is already there.
void captureclientmode::botfindgoals(playerent *d, botstate &, growarray<botgoal> &goals)
{
    growarray<int> list;
    vec3 feet = feetof(d);
    for(int i = 0; i < capturebases.length(); i++)
    {
        const capturebase &b = capturebases[i];
        if(!validbase(b)) continue;
        findbotsongoal(list, d, BS_DEFEND, BT_AFFINITY, i, true);
        int need = baseneed(d, b);
        addnearhumans(list, d, b.o, 64, nullptr);
        bool ours = b.owner[0] && !strcmp(b.owner, d->team);
        // An own base that can supply the bot qualifies however many others are there. Otherwise
        // nobody may be on it yet, and it must be foreign, neutral or contested, so a calm own
        // base is skipped by a bot that needs nothing.
        if(!((need > 0 && ours) || (list.empty() && (!ours || b.enemy[0])))) continue;
        botgoal &g = goals.add();
        g.kind = BS_DEFEND;
        g.waypoint = nearestwaypoint(b.o, 64, true);
        g.target = i;
        g.targetkind = BT_AFFINITY;
        // Need shrinks the squared distance: at 200 units, 40000 becomes 400 for need 1 and 100
        // for need 4, but stays 40000 without need.
        g.score = feet.squaredist(b.o) / (need ? 100.0f * need : 1.0f);
    }
}

bool captureclientmode::botdefend(playerent *d, botstate &s)
{
    if(!capturebases.inrange(s.target) || !validbase(capturebases[s.target])) return false;
    const capturebase &b = capturebases[s.target];
    // A bot still short of health or ammunition stays close, whoever else is there. The next test
    // does the same for a base that is contested, neutral or held by others.
    if(m_regencapture(currentmode) && (d->health < 100 || lacksbaseammo(d, b))) return guardpoint(d, s, b.o, 64, 128, 0);
    if(b.enemy[0] || !b.owner[0] || strcmp(b.owner, d->team)) return guardpoint(d, s, b.o, 64, 128, 0);
    // A calm base of its own: it leaves when others already guard it.
    growarray<int> list;
    findbotsongoal(list, d, BS_DEFEND, BT_AFFINITY, s.target, true);
    addnearhumans(list, d, b.o, 128, nullptr);
    if(!list.empty() && gamemillis - s.millis >= (201 - botskillof(d)) * 33)
    {
        d->botbrain->wipestates = true;
        return true;
    }
    s.millis = gamemillis;
    int walk = list.empty() ? 1 : 2;
    // Alone the bot gets walk 1 and an outer radius of 256; with company it gets walk 2 and 384.
    return guardpoint(d, s, b.o, 64, float((walk + 1) * 128), walk);
}

bool captureclientmode::botpursue(playerent *d, botstate &s)
{
    // Pursuing a base is the same as defending it. The state itself is rewritten, so it remains a
    // defending one after this call.
    s.kind = BS_DEFEND;
    return botdefend(d, s);
}

// --- Capture the flag, protect and hold ---------------------------------------------------

static bool plainctf() { return m_ctf(currentmode) && !m_protect(currentmode) && !m_hold(currentmode); }

// Where bots go for a flag: its carrier's feet, where it lies dropped, or home.
static vec3 flagspot(const ctfflag &f)
{
    // The carrier is tested first, so a carried flag is sought at its bearer and not at a stored
    // spot. That place moves, so callers ask for it anew.
    if(f.carrier) return feetof(f.carrier);
    return f.dropped ? f.dropspot : f.homespot;
}

static bool carriesflag(const playerent *d)
{
    for(const ctfflag &f : ctfclientobject.flags) if(f.carrier == d) return true;
    return false;
}

// The mode target becomes the bot's pursuit: the chase or the wandering state takes
// it over, anything else gets a new pursuit on top.
static void pursuetarget(playerent *d, int flag)
{
    retargetstate(*d->botbrain, BS_PURSUE, BT_AFFINITY, flag);
}

// A bot with a flag: home to its own flag, else to a team-mate, else about.
static bool botcarryflag(playerent *d, botstate &s)
{
    const growarray<ctfflag> &flags = ctfclientobject.flags;
    if(plainctf())
    {
        int team = teamnumber(d->team);
        vec3 feet = feetof(d);
        // The first pass admits only the team's own flags standing at home; the second lifts that
        // limit. The second also runs when the first found a flag but no route to it.
        for(int pass = 0; pass < 2; pass++)
        {
            int best = -1;
            float bestdist = 1e30f;
            for(int i = 0; i < flags.length(); i++)
            {
                const ctfflag &f = flags[i];
                if(!pass && (f.team != team || f.carrier || f.dropped)) continue;
                float dist = feet.squaredist(flagspot(f));
                if(dist < bestdist)
                {
                    bestdist = dist;
                    best = i;
                }
            }
            if(best >= 0 && routetopoint(d, s, flagspot(flags[best]), true, 0))
            {
                pursuetarget(d, best);
                return true;
            }
        }
    }
    growarray<botgoal> goals;
    addteammategoals(d, s, goals, false);
    if(choosegoal(d, s, goals, true)) return true;
    // The list is emptied so that the goals just turned down are not offered again with the second
    // set.
    goals.shrink(0);
    addteammategoals(d, s, goals, true);
    if(choosegoal(d, s, goals, true)) return true;
    // A bot already heading for a node keeps that state; otherwise each call would pick a new
    // place to wander to.
    if(s.kind == BS_INTEREST && s.targetkind == BT_NODE) return true;
    if(!wandernearby(d, s, 64, 1e16f)) return false;
    botbrain &b = *d->botbrain;
    // The state's target is the first node of the route, or -1 when the route is empty.
    retargetstate(b, BS_INTEREST, BT_NODE, b.route.empty() ? -1 : b.route[0]);
    return true;
}

// Interrupts the bot for urgent flag business: carrying one itself, or a flag of its team that is
// dropped or in enemy hands.
bool ctfclientmode::botcheckgoal(playerent *d, botstate &s)
{
    growarray<int> taken;
    int team = teamnumber(d->team);
    for(int i = 0; i < flags.length(); i++)
    {
        const ctfflag &f = flags[i];
        // This comes before the health test below, so even a badly hurt bot goes on carrying its
        // flag.
        if(f.carrier == d) return botcarryflag(d, s);
        if(f.team == team && ((f.carrier && teamnumber(f.carrier->team) != f.team) || f.dropped)) taken.add(i);
    }
    if(healthtoolow(botskillof(d), d->health) || taken.empty()) return false;
    // With one or two flags in trouble the first listed is taken; from three on the choice is
    // random, which spreads the bots out.
    int pick = taken.length() > 2 ? taken[randomint(taken.length())] : taken[0];
    pursuetarget(d, pick);
    return true;
}

// Returns false when the flag gives nothing to pursue, as with a target outside the list or an own
// flag at home while the bot carries none.
bool ctfclientmode::botpursue(playerent *d, botstate &s)
{
    if(!flags.inrange(s.target)) return false;
    const ctfflag &f = flags[s.target];
    if(f.carrier == d) return botcarryflag(d, s);
    if(!m_hold(currentmode) && f.team == teamnumber(d->team))
    {
        if(f.dropped) return routetopoint(d, s, flagspot(f), true, 0);
        if(f.carrier) return attackplayer(d, s, f.carrier, 4);
        // An own flag standing at home is a destination only for a bot that carries another one.
        if(carriesflag(d)) return routetopoint(d, s, f.homespot, true, 0);
        return false;
    }
    if(f.carrier) return attackplayer(d, s, f.carrier, 4);
    return routetopoint(d, s, f.dropped ? f.dropspot : f.homespot, true, 0);
}

bool ctfclientmode::botdefend(playerent *d, botstate &s)
{
    // Carrying goes before the check of the target, so a bot with a flag is served even if its
    // target is out of range.
    if(carriesflag(d)) return botcarryflag(d, s);
    if(!flags.inrange(s.target)) return false;
    const ctfflag &f = flags[s.target];
    vec3 spot = flagspot(f);
    if(f.dropped) return routetopoint(d, s, spot, true, 0);
    if(f.carrier) return attackplayer(d, s, f.carrier, 4);
    int walk = 0;
    // The check for company runs only once per wait. If others are on guard the bot drops its
    // states; if not, the wait starts over and this one call uses the wide walk.
    if(gamemillis - s.millis >= (201 - botskillof(d)) * 33)
    {
        growarray<int> list;
        findbotsongoal(list, d, BS_DEFEND, BT_AFFINITY, s.target, true);
        addnearhumans(list, d, spot, 32, f.carrier);
        if(!list.empty())
        {
            d->botbrain->wipestates = true;
            return true;
        }
        s.millis = gamemillis;
        walk = 2;
    }
    vec3 feet = feetof(d);
    // Looks at the flags within about 45 units (the square root of 2048). A team-mate carrying one
    // past sets walk to 1, and a dropped one is fetched at once if a route exists.
    for(const ctfflag &g : flags)
    {
        vec3 o = flagspot(g);
        if(feet.squaredist(o) > 2048) continue;
        if(plainctf() && g.carrier && !strcmp(g.carrier->team, d->team)) walk = 1;
        if(g.dropped && routetopoint(d, s, o, true, 0)) return true;
    }
    // The outer radius grows with walk: 32 for 0, 64 for 1 and 96 for 2.
    return guardpoint(d, s, spot, 32, float((walk + 1) * 32), walk);
}

// Whether a listed player fights badly: a bot of ours with no usable
// preferred gun, or a person holding the fist or the pistol.
static bool badlyarmed(const playerent *p)
{
    // A bot that has no brain here never counts as badly armed, since its preferred gun cannot be
    // read; the last line leaves it out through botkind.
    if(p->botbrain)
    {
        int g = p->botbrain->prefgun;
        return g < 0 || g >= NUMGUNS || p->ammo[g] <= 0;
    }
    return !p->botkind && (p->currentgun == GUN_FIST || p->currentgun == GUN_PISTOL);
}

void ctfclientmode::botfindgoals(playerent *d, botstate &, growarray<botgoal> &goals)
{
    bool hold = m_hold(currentmode), protect = m_protect(currentmode);
    int team = teamnumber(d->team);
    vec3 feet = feetof(d);
    growarray<int> list;
    for(int i = 0; i < flags.length(); i++)
    {
        const ctfflag &f = flags[i];
        if((protect || hold) && f.carrier == d) continue;
        // In hold every flag is pursued, whatever its team. In the other modes the bot defends its
        // own flags and pursues the rest.
        int kind = hold || f.team != team ? BS_PURSUE : BS_DEFEND;
        vec3 spot = flagspot(f);
        findbotsongoal(list, d, kind, BT_AFFINITY, i, true);
        addnearhumans(list, d, spot, 32, f.carrier);
        if(kind == BS_DEFEND)
        {
            // An own flag wants a defender when it is stolen, dropped or unattended. If others
            // already attend it, the bot joins only with ammunition for its preferred gun, and
            // only if one of them is badly armed.
            bool add = (f.carrier && teamnumber(f.carrier->team) != f.team) || f.dropped || list.empty();
            if(!add)
            {
                int g = d->botbrain->prefgun;
                if(g < 0 || g >= NUMGUNS || d->ammo[g] <= 0) continue;
                for(int cn : list)
                {
                    playerent *p = clientplayer(cn);
                    if(p && badlyarmed(p)) add = true;
                }
            }
            if(!add) continue;
            botgoal &goal = goals.add();
            goal.kind = BS_DEFEND;
            goal.waypoint = nearestwaypoint(spot, 64, true);
            goal.target = i;
            goal.targetkind = BT_AFFINITY;
            // Defending divides the squared distance by 100 while pursuing does not: at 200 units
            // that is 400 against 40000.
            goal.score = feet.squaredist(spot) / 100;
        }
        else if(!list.empty())
        {
            // Others are on it already: escort them.
            for(int cn : list)
            {
                playerent *p = clientplayer(cn);
                if(!p) continue;
                botgoal &goal = goals.add();
                // Each helper becomes a goal of its own. The target is then a client number and
                // not a flag index, which is why the kind must be BT_PLAYER, and the distance is
                // measured to the helper.
                goal.kind = BS_DEFEND;
                goal.waypoint = p->lastwaypoint;
                goal.target = cn;
                goal.targetkind = BT_PLAYER;
                goal.score = d->position.squaredist(p->position);
            }
        }
        else
        {
            botgoal &goal = goals.add();
            goal.kind = BS_PURSUE;
            goal.waypoint = nearestwaypoint(spot, 64, true);
            goal.target = i;
            goal.targetkind = BT_AFFINITY;
            goal.score = feet.squaredist(spot);
        }
    }
}

// --- Skull collector ----------------------------------------------------------------------
// A mode target is a skull's id (above 0) or a base as -1 - its index.

// Skulls of the bot's own team are worth a tenth of the others.
static float skullweight(const skulltoken &k, int team) { return std::abs(k.team) == team ? 1.0f : 10.0f; }

void collectclientmode::botfindgoals(playerent *d, botstate &, growarray<botgoal> &goals)
{
    int team = teamnumber(d->team);
    vec3 feet = feetof(d);
    if(d->carriedskulls > 0)
        for(int i = 0; i < bases.length(); i++)
        {
            const skullbase &b = bases[i];
            if(b.team == team) continue;
            botgoal &g = goals.add();
            g.kind = BS_PURSUE;
            g.waypoint = nearestwaypoint(b.o, 64, true);
            g.target = -1 - i;
            g.targetkind = BT_AFFINITY;
            // From three skulls on a base weighs ten times more. At 200 units it scores 400 with
            // two skulls and 40 with three, while another team's skull 40 units away scores 160.
            g.score = feet.squaredist(b.o) / (d->carriedskulls > 2 ? 1000.0f : 100.0f);
        }
    // With five or more skulls in hand only the bases are offered.
    if(d->carriedskulls > 4) return;
    for(const skulltoken &k : skulls)
    {
        botgoal &g = goals.add();
        g.kind = BS_PURSUE;
        g.waypoint = nearestwaypoint(k.o, 64, true);
        g.target = k.id;
        g.targetkind = BT_AFFINITY;
        g.score = feet.squaredist(k.o) / skullweight(k, team);
    }
}

// Sends a healthy bot after the best skull when it carries none, and to the nearest foreign base
// when it does. Only that one choice is tried: without a route the answer is false.
bool collectclientmode::botcheckgoal(playerent *d, botstate &s)
{
    if(healthtoolow(botskillof(d), d->health)) return false;
    int team = teamnumber(d->team);
    if(d->carriedskulls <= 0)
    {
        const skulltoken *best = nullptr;
        float bestdist = 1e30f;
        for(const skulltoken &k : skulls)
        {
            // Plain distance is weighted here, not its square, so the tenfold weight counts in
            // full: another team's skull at 400 units counts as 40 and beats an own one at 50.
            float dist = d->position.dist(k.o) / skullweight(k, team);
            if(dist < bestdist)
            {
                bestdist = dist;
                best = &k;
            }
        }
        if(!best || !routetopoint(d, s, best->o, true, 0)) return false;
        // The id is kept, not the pointer, which points into the skull list; botpursue looks the
        // skull up again by that id.
        pursuetarget(d, best->id);
        return true;
    }
    int best = -1;
    float bestdist = 1e30f;
    for(int i = 0; i < bases.length(); i++)
    {
        if(bases[i].team == team) continue;
        float dist = d->position.squaredist(bases[i].o);
        if(dist < bestdist)
        {
            bestdist = dist;
            best = i;
        }
    }
    if(best < 0 || !routetopoint(d, s, bases[best].o, true, 0)) return false;
    pursuetarget(d, -1 - best);
    return true;
}

bool collectclientmode::botpursue(playerent *d, botstate &s)
{
    int t = s.target;
    if(t < 0)
    {
        // Undoes the encoding of bases: target -3 is base 2. Once the bot has no skulls left, or
        // the base is missing or its own team's, the pursuit has no purpose and fails.
        const skullbase *b = baseat(-1 - t);
        if(d->carriedskulls <= 0 || !b || b->team == teamnumber(d->team)) return false;
        return routetopoint(d, s, b->o, true, 0);
    }
    if(!t) return false;
    // A skull no longer in the list gives null, which ends the pursuit.
    const skulltoken *k = findskull(t);
    return k && routetopoint(d, s, k->o, true, 0);
}
