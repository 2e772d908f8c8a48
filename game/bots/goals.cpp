// Bot goals and reactions: the items a bot needs, team-mates to defend and
// the mode's objectives are gathered as scored goals, and the best one that
// can be reached becomes the bot's active state. A damaged bot turns on its
// attacker (or its defenders do), and a returning item draws the bots that
// want it now.
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"

// Judges by stock alone; skill and distance are weighed later. findgoals and botnoticeitem both
// filter with it before they consider an item. Types without item stats, and types with no case
// below, count as not needed.
bool needsitem(const playerent *d, int type)
{
    const itemstat *is = itemstatof(type);
    if(!is) return false;
    if(isammotype(type)) return is->info >= 0 && is->info < NUMGUNS && d->ammo[is->info] < is->max;
    switch(type)
    {
        case I_HEALTH: return d->health < d->maxhealth;
        case I_BOOST: return d->maxhealth < is->max;
        case I_GREENARMOUR:
            // Green is compared with what is worn: kind 1 takes it below the item's own maximum,
            // while kind 2 takes it only below 100, so 99 points of kind 2 still need a green and
            // 100 do not.
            return !d->armourkind || (d->armourkind == 1 && d->armour < is->max) || (d->armourkind == 2 && d->armour < 100);
        case I_YELLOWARMOUR: return !d->armourkind || d->armour < is->max;
        case I_QUAD: return d->quadleft < is->max;
    }
    return false;
}

// The score is the squared distance divided by a weight, and choosegoal takes the lowest, so a
// larger divisor makes an item look nearer. An early return means that the bot does not want the
// item enough, and no goal is added.
void addentitygoal(playerent *d, const worldentity &e, int index, botstate &, growarray<botgoal> &goals)
{
    const itemstat *is = itemstatof(e.type);
    if(!is) return;
    int skill = clampvalue(d->botskill, 1, 101);
    float divisor = 1;
    botbrain *b = d->botbrain;
    if(isammotype(e.type))
    {
        // The gun index is used unchecked here; findgoals gets this far only after needsitem has
        // tested its range.
        if(d->ammo[is->info] >= is->max) return;
        // The preferred gun's ammo beats nearly everything: 1000 units away it scores 1000000 /
        // 1e8 = 0.01. For other guns, lacking firepower makes ammo a hundred times more
        // attractive: at 500 units the score is 25 instead of 2500.
        if(b && e.type == b->prefgun + 7) divisor = 1e8f;
        else if(e.type <= I_GRENADES) divisor = hasfirepower(d) ? 100 : 10000;
        else return; // pistol cartridges only for a bot that prefers the pistol
    }
    else switch(e.type)
    {
        case I_HEALTH:
            // Skill sets how early a bot looks for health: at skill 40 it ignores the item from 40
            // health up, and at skill 75 or more from 75 up.
            if(d->health >= std::min(skill, 75)) return;
            divisor = 1000;
            break;
        case I_BOOST: divisor = 100; break;
        case I_GREENARMOUR:
        case I_YELLOWARMOUR:
        {
            int kind = e.type == I_GREENARMOUR ? 1 : 2;
            // Armour at least as good as the item's is topped up only below 50, with a low weight.
            // Otherwise yellow weighs ten times as much as green.
            if(d->armourkind >= kind)
            {
                if(d->armour >= 50) return;
                divisor = 10;
            }
            else divisor = kind == 2 ? 100 : 10;
            break;
        }
        case I_QUAD: divisor = 1000; break;
        default: return;
    }
    botgoal &g = goals.add();
    g.kind = BS_INTEREST;
    g.waypoint = nearestwaypoint(e.o, 64, true);
    g.target = index;
    // For this target kind the target is an entity index, which botnoticeitem later hands back to
    // entityat.
    g.targetkind = BT_ENTITY;
    g.score = feetof(d).squaredist(e.o) / divisor;
}

void addteammategoals(playerent *d, botstate &, growarray<botgoal> &goals, bool includebots)
{
    if(!m_teammode(currentmode)) return;
    // A bot with firepower gets scores close to zero here, so defending a mate outranks most
    // items; without it the divisor is only 100 and arming itself can come first.
    float divisor = hasfirepower(d) ? 1e8f : 100;
    for(int i = 0; i < players.length(); i++)
    {
        playerent *o = players[i];
        if(!o || o == d || strcmp(o->team, d->team) || (!includebots && o->botkind)) continue;
        botgoal &g = goals.add();
        g.kind = BS_DEFEND;
        // updateplayerwaypoint keeps this value current and sets it to -1 for a player who is not
        // alive.
        g.waypoint = o->lastwaypoint;
        g.target = o->cn;
        g.targetkind = BT_PLAYER;
        g.score = d->position.squaredist(o->position) / divisor;
    }
}

// A negative kind, targetkind or target matches anything. The list is emptied first and receives
// client numbers, without d itself.
bool findbotsongoal(growarray<int> &list, const playerent *d, int kind, int targetkind, int target, bool teamonly,
                    int *count)
{
    list.shrink(0);
    int considered = 0;
    bool teams = m_teammode(currentmode);
    for(int i = 0; i < players.length(); i++)
    {
        playerent *o = players[i];
        if(!o) continue;
        if(teamonly && d && (!teams || strcmp(o->team, d->team))) continue;
        // Counted before the bot tests, so people, dead players and d itself are included.
        // choosegoal relies on this: a count of 1 with teamonly means that d has no team-mates.
        considered++;
        // The empty check has to come before active(), which needs a state on the stack.
        if(o == d || !o->botbrain || o->state != CS_ALIVE || o->botbrain->states.empty()) continue;
        const botstate &a = o->botbrain->active();
        if((kind < 0 || a.kind == kind) && (targetkind < 0 || a.targetkind == targetkind) && (target < 0 || a.target == target) &&
           list.find(o->cn) < 0)
            list.add(o->cn);
    }
    if(count) *count = considered;
    return !list.empty();
}

// Consumes the goal list: the lowest score is taken out on each pass until one goal can be routed
// to. On failure the list ends up empty and the state keeps its target.
bool choosegoal(playerent *d, botstate &s, growarray<botgoal> &goals, bool ignoreteam)
{
    botbrain &b = *d->botbrain;
    growarray<int> defenders;
    while(goals.length())
    {
        int best = goals.length() - 1;
        for(int i = 0; i < goals.length(); i++) if(goals[i].score < goals[best].score) best = i;
        botgoal g = goals[best];
        // The last goal fills the gap. Order does not matter because each pass searches the whole
        // list again.
        goals[best] = goals.last();
        goals.pop();
        if(g.kind == BS_DEFEND && !ignoreteam)
        {
            int count = 0;
            // One defender per target is enough, so the goal is dropped when another bot of the
            // team already has it, or when d is alone in the team.
            if(findbotsongoal(defenders, d, BS_DEFEND, g.targetkind, g.target, true, &count) || count <= 1) continue;
        }
        if(!validwaypoint(d->lastwaypoint)) continue;
        // Routes are stored goal first, so index 0 is the destination. An existing route to the
        // same waypoint is kept instead of being searched again.
        bool routed = b.route.length() > 1 && b.route[0] == g.waypoint;
        if(!routed && findroute(d, d->lastwaypoint, g.waypoint, b.route, botobstacles, 0))
        {
            s.override = false;
            routed = true;
        }
        // The search above used retry level 0, so this continues with levels 1 and 2.
        if(!routed) routed = routetonode(d, s, g.waypoint, false, 1);
        if(!routed) continue;
        // Done only once a route exists, so goals that cannot be reached leave the active state
        // alone.
        retargetstate(b, g.kind, g.targetkind, g.target);
        return true;
    }
    return false;
}

bool findgoals(playerent *d, botstate &s)
{
    // The static arrays save allocations but are shared by all bots, so this function must not be
    // entered again while it is running.
    static growarray<botgoal> goals;
    static growarray<int> nearby;
    goals.shrink(0);
    if(!modehas(currentmode, M_NOITEMS))
    {
        bool all = true;
        if(modehas(currentmode, M_NOAMMO) || hasfirepower(d))
        {
            int skill = clampvalue(d->botskill, 1, 101);
            // A bot that is armed and healthy enough looks only at items close to its feet;
            // otherwise the whole map is searched. Skill 60 needs 45 health for this, skill 90 or
            // more needs 75.
            if(d->health >= std::min(skill - 15, 75))
            {
                all = false;
                nearby.shrink(0);
                entitiesinbox(I_FIRSTITEM, I_LASTITEM, false, feetof(d), vec3(32, 32, 24), nearby);
                for(int i : nearby)
                {
                    const worldentity *e = entityat(i);
                    if(e && isitemtype(e->type) && e->spawned && needsitem(d, e->type)) addentitygoal(d, *e, i, s, goals);
                }
            }
        }
        if(all)
        {
            const growarray<worldentity *> &ents = mapentities();
            for(int i = 0; i < ents.length(); i++)
            {
                const worldentity *e = ents[i];
                if(e && isitemtype(e->type) && e->spawned && needsitem(d, e->type)) addentitygoal(d, *e, i, s, goals);
            }
        }
    }
    // Mode and team-mate goals join the items in one list, so their scores compete directly and
    // must stay on the same scale.
    if(clientmode *m = currentclientmode()) m->botfindgoals(d, s, goals);
    if(m_teammode(currentmode)) addteammategoals(d, s, goals, false);
    return choosegoal(d, s, goals, false);
}

// --- Reactions ----------------------------------------------------------------------------

void botattacked(playerent *v, dynent *actor)
{
    if(!v) return;
    playerent *a = actor && actor->type == ENT_PLAYER ? static_cast<playerent *>(actor) : nullptr;
    if(!a || a == v || a->state != CS_ALIVE || intermission) return;
    bool teams = m_teammode(currentmode);
    bool fist = v->currentgun == GUN_FIST;
    // The victim reacts first, and the defenders are asked only if it cannot or attackplayer
    // refuses. In team modes a hit from a team-mate does not make it turn.
    if(v->botbrain && v->state != CS_DEAD && (!teams || strcmp(v->team, a->team)) && !v->botbrain->states.empty() &&
       attackplayer(v, v->botbrain->active(), a, fist ? 1 : 0))
        return;
    growarray<int> defenders;
    // With teamonly set the list stays empty outside team modes, so only team-mates come to help.
    findbotsongoal(defenders, v, BS_DEFEND, BT_PLAYER, v->cn, true);
    for(int cn : defenders)
    {
        playerent *o = clientplayer(cn);
        if(!o || !o->botbrain || o->state == CS_DEAD || o == a || (teams && !strcmp(o->team, a->team))) continue;
        // Stops at the first defender that takes up the attack; the others stay at their posts.
        if(attackplayer(o, o->botbrain->active(), a, fist ? 1 : 0)) break;
    }
}

// Whether a bot that needs the item wants to fetch it at once.
static bool wantsnow(const playerent *d, int type)
{
    const itemstat *is = itemstatof(type);
    if(type == I_HEALTH || type == I_BOOST) return healthtoolow(clampvalue(d->botskill, 1, 101), d->health);
    if(!isammotype(type)) return false;
    int gun = is->info;
    if(!ispickupgun(gun)) return false;
    // The preferred gun is refilled earlier: if a pickup adds 10, the bot wants it at 10 rounds or
    // fewer, but for another gun at 5 or fewer.
    int enough = gun == d->botbrain->prefgun ? is->add : is->add / 2;
    return d->ammo[gun] <= enough;
}

void botnoticeitem(int index)
{
    const worldentity *e = entityat(index);
    if(!e || !isitemtype(e->type)) return;
    for(int i = 0; i < players.length(); i++)
    {
        playerent *d = players[i];
        // The order matters: wantsnow reads the brain and the item's stats without checking them,
        // so the brain test and needsitem must come first.
        if(!d || d->botkind != 1 || !d->botbrain || !needsitem(d, e->type) || !wantsnow(d, e->type)) continue;
        botbrain &b = *d->botbrain;
        // Gives active() a state to return when the stack is empty.
        if(b.states.empty()) b.states.add(waitstate());
        botstate &a = b.active();
        if(a.targetkind == BT_AFFINITY) continue;
        // An item already sought gives way only to a nearer one.
        if(a.kind == BS_INTEREST && a.targetkind == BT_ENTITY)
        {
            const worldentity *cur = entityat(a.target);
            // An equal distance does not replace the current target, so the item already sought is
            // not targeted anew.
            if(!cur || d->position.squaredist(e->o) >= d->position.squaredist(cur->o)) continue;
        }
        retargetstate(b, BS_INTEREST, BT_ENTITY, index);
    }
}
