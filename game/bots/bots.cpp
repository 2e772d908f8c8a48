// Bots as the client knows them: the commands that ask the server for bots,
// the server's announcements, the mind (botbrain) of each bot this client
// runs with its life cycle, and the skill formulas the bots share.
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/physics/physics.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/random.h"

#include <cstdlib>

INTVAR(aidebug, 0, 0, 6);
INTVAR(aiforcegun, -1, -1, 11);
INTVAR(showwaypoints, 0, 0, 1);
INTVAR(showwaypointsradius, 0, 200, 10000);

// --- Asking the server ------------------------------------------------------------------

// The skill of addbot: -1 for none, else the number (0x hexadecimal, a
// leading 0 octal) brought into 1..101.
static void addbot(const char *text)
{
    int skill = -1;
    if(text && *text)
    {
        // Compared as a long long before narrowing, so huge numbers end at 101 or 1 rather than
        // wrapping. Text without digits reads as 0 and becomes 1; 0x32 gives 50 and 010 gives 8.
        long long v = strtoll(text, nullptr, 0);
        skill = v > 100 ? 101 : v <= 0 ? 1 : int(v);
    }
    queuemessage(msg::botadd, "ri", skill);
}
SCRIPTCOMMAND("addbot", "s", addbot);

static void delbot() { queuemessage(msg::botremove, "r"); }
SCRIPTCOMMAND("delbot", "", delbot);

static void botlimit(int *n) { queuemessage(msg::botcap, "ri", *n); }
SCRIPTCOMMAND("botlimit", "i", botlimit);

static void botbalance(int *n) { queuemessage(msg::botteambalance, "ri", *n); }
SCRIPTCOMMAND("botbalance", "i", botbalance);

// --- Skill ------------------------------------------------------------------------------

static float skillwide(int skill) { return clampvalue(float(skill) * 1.8f, 90.0f, 180.0f); }

// Up to skill 50 the width stays at 90 degrees, then grows: 144 at skill 80 and 180 at 100. The
// narrow limit is three quarters of it, 67.5, 108 and 135.
float botviewwide(int skill) { return skill > 100 ? 180 : skillwide(skill); }
float botviewnarrow(int skill) { return skill > 100 ? 135 : 0.75f * skillwide(skill); }

float botviewdist(int skill)
{
    // The variable is looked up once, at the first call, but its value is read at each call.
    // Without it 4000 stands in.
    static identifier *fogvar = findident("fog");
    float fog = fogvar && fogvar->intstore ? float(*fogvar->intstore) : 4000;
    if(skill > 100) return fog;
    // Skill 50 sees 512 units, or less in nearer fog. The floor of 64 is applied last and so wins
    // even over a shorter fog: skill 5 would give 51.2 and gets 64.
    return std::max(std::min(float(skill) * 10.24f, fog), 64.0f);
}

// The shift binds tighter than the comparison: skill 1 goes for health at 27 or less, skill 50 at
// 15, skill 100 at 2, and skill 101 never.
bool healthtoolow(int skill, int health) { return skill <= 100 && health <= (111 - skill) >> 2; }

// --- Small predicates -------------------------------------------------------------------

bool botactive(const playerent *d) { return d->state != CS_DEAD && !intermission; }

bool isbotenemy(const playerent *bot, const playerent *other)
{
    // A null other is allowed and is no enemy, but bot must exist. A dead bot has no enemies, nor
    // has anyone during intermission.
    if(!other || other == bot || bot->state == CS_DEAD || intermission || other->state != CS_ALIVE) return false;
    return !m_teammode(currentmode) || strcmp(bot->team, other->team);
}

// The blast radius as lower bound keeps a bot from firing at targets close enough to catch it in
// its own explosion.
float gunminrange(int gun) { return float(std::max(guns[gun].blastradius, 2)); }
float gunmaxrange(int gun) { return float(guns[gun].range + 4); }

bool ingunrange(int gun, float dist2)
{
    // dist2 is a squared distance, so the bounds are squared too: a blast radius of 20 and a range
    // of 100 accept 400 to 10816.
    float lo = gunminrange(gun), hi = gunmaxrange(gun);
    return dist2 >= lo * lo && dist2 <= hi * hi;
}

// Relies on the order of the gun constants between GUN_SG and GUN_GL.
bool ispickupgun(int gun) { return gun >= GUN_SG && gun <= GUN_GL; }

bool hasfirepower(const playerent *d) { return d->ammo[GUN_CG] > 0 || d->ammo[GUN_GL] > 5; }

bool modecheckgoal(playerent *d, botstate &s)
{
    clientmode *m = currentclientmode();
    return m && m->botcheckgoal(d, s);
}

// --- The brain --------------------------------------------------------------------------

botstate waitstate()
{
    botstate s;
    s.millis = gamemillis;
    return s;
}

botstate &retargetstate(botbrain &b, int kind, int targetkind, int target)
{
    // The stack must not be empty here, since active() reads its last entry.
    botstate &s = b.active();
    // Reusing the active state keeps repeated retargeting, such as a pursuit renewed every think,
    // from filling the stack.
    if((s.kind == kind && s.targetkind == targetkind) || (s.kind == BS_INTEREST && s.targetkind == BT_NODE))
    {
        s.millis = gamemillis;
        s.target = target;
        s.idle = 0;
        s.override = false;
        return s;
    }
    botstate n = waitstate();
    n.kind = kind;
    n.targetkind = targetkind;
    n.target = target;
    return pushstate(b, n);
}

botstate &pushstate(botbrain &b, const botstate &s)
{
    // Entry 1 goes, not entry 0, so the wait state at the bottom survives. Staying within the
    // reserved capacity also keeps the stack from being reallocated under a caller that holds a
    // state.
    if(b.states.length() >= MAXBOTSTATES) b.states.remove(1);
    return b.states.add(s);
}

void pushrecentnode(botbrain &b, int n)
{
    // Shifted from the old end forwards; the other way round, the first entry would be copied into
    // every slot.
    for(int i = RECENTNODES - 1; i > 0; i--) b.recentnodes[i] = b.recentnodes[i - 1];
    b.recentnodes[0] = n;
}

int spawnbotgun()
{
    // The mode comes first, so a forced gun has no effect in insta modes. A result of -1 means no
    // preference, and choosegun then works from gunorder.
    if(m_insta(currentmode)) return GUN_RIFLE;
    if(aiforcegun >= 0 && aiforcegun < NUMGUNS && !blockinmultiplayer(false)) return aiforcegun;
    if(modehas(currentmode, M_NOITEMS | M_NOAMMO)) return -1;
    return 1 + randomint(5);
}

botbrain *createbotbrain(playerent *d)
{
    // An existing brain is returned unchanged, so a repeated announcement does not cost a bot its
    // states. The view limits of a new one are 0 until setupbot fills them in.
    if(d->botbrain) return d->botbrain;
    botbrain *b = new botbrain;
    b->states.add(waitstate());
    b->nextjump = b->lastthink = gamemillis;
    b->nextrandomjump = gamemillis + 5000;
    b->lookyaw = float(randomint(360));
    d->botbrain = b;
    return b;
}

void softresetbot(playerent *d)
{
    botbrain *b = d->botbrain;
    if(!b) return;
    b->route.shrink(0);
    b->states.shrink(0);
    // The stack gets its wait state back at once because active() relies on at least one entry.
    // Enemy, goal and timers are untouched here.
    b->states.add(waitstate());
    b->wipestates = false;
    b->lookyaw = float(randomint(360));
    b->lookpitch = 0;
}

void fullresetbot(playerent *d)
{
    botbrain *b = d->botbrain;
    if(!b) return;
    softresetbot(d);
    b->standstill = b->cautious = false;
}

void resetbotbrain(playerent *d)
{
    botbrain *b = d->botbrain;
    if(!b) return;
    b->prefgun = spawnbotgun();
    b->aimpoint = b->movepoint = vec3(0, 0, 0);
    // A time already past makes the next botaimpoint draw a new aim error.
    b->aimjitteruntil = 0;
    b->goalnodetime = b->goalnoderetries = b->blocktime = b->blockretries = b->progressretries = 0;
    b->enemysince = b->enemyseen = b->lastroutecheck = b->lastprogress = 0;
    b->nextjump = gamemillis;
    b->nextrandomjump = gamemillis + 5000;
    b->enemy = b->lastgoalnode = b->goalnode = -1;
    softresetbot(d);
    b->lastthink = gamemillis;
    // This replaces the zero set above, so the first botdecide of the new life traces along the
    // real view. The recent waypoints and view limits carry over from the last life.
    b->aimpoint = viewraypoint(d->position, d->yaw, d->pitch);
}

void freebotbrain(playerent *d)
{
    delete d->botbrain;
    // Much of the bot code takes a non-null brain as the sign of a bot run here, so the pointer
    // must be cleared with the deletion. A player without a brain passes through unharmed, as
    // deleting null does nothing.
    d->botbrain = nullptr;
}

void resetbotonspawn(playerent *d)
{
    if(d && d->botbrain) resetbotbrain(d);
}

void botkilled(playerent *d, dynent *)
{
    // Death clears only route, states, look and stance; enemy, timers and preferred gun wait for
    // resetbotonspawn.
    if(d) fullresetbot(d);
}

void setupbot(playerent *d, int bottype, int owner, int skill, int model, const char *name, const char *team)
{
    readwaypointfile(false, nullptr);
    playerent *o = newclientplayer(owner);
    d->botkind = bottype;
    bool reassigned = false;
    // An empty name marks a record that was never set up. This and the comparisons with the old
    // owner and skill must come before the new values are copied in below.
    if(!d->name[0])
    {
        if(aidebug) consoleinfo("%s assigned to %s at skill %d", colouredname(d, name), o ? colouredname(o) : "?", skill);
        else consoleinfo("\f0join:\f7 %s", colouredname(d, name));
        reassigned = true;
    }
    else
    {
        if(owner != d->botowner)
        {
            reassigned = true;
            if(aidebug) consoleinfo("%s reassigned to %s", colouredname(d, name), o ? colouredname(o) : "?");
        }
        if(skill != d->botskill && aidebug) consoleinfo("%s changed skill to %d", colouredname(d, name), skill);
    }
    copytext(d->name, name, sizeof(d->name));
    copytext(d->team, team, sizeof(d->team));
    d->botowner = owner;
    d->botskill = skill;
    d->playermodel = wrapplayermodel(uint(model));
    // Shots in flight are removed when the bot is new or changes hands, but not for a mere change
    // of skill.
    if(reassigned) removeownedprojectiles(d);
    d->botowned = owner >= 0 && player1 && owner == player1->cn;
    if(d->botowned)
    {
        botbrain *b = createbotbrain(d);
        // Renewed at every announcement, so a change of skill also reaches a brain that already
        // exists.
        b->viewwide = botviewwide(skill);
        b->viewnarrow = botviewnarrow(skill);
        b->viewdist = botviewdist(skill);
    }
    else freebotbrain(d);
}

// Debugging and tests: the waypoint the player was last at, empty when there is no player.
static void dbgplayerwaypoint(int *cn)
{
    const playerent *d = clientplayer(*cn);
    // The empty result lets a script tell a missing player from one with no waypoint, which still
    // gives a number.
    if(!d) { resultcopy(""); return; }
    deftextbuf(text, "%d", d->lastwaypoint);
    resultcopy(text);
}
SCRIPTCOMMAND("dbgplayerwaypoint", "i", dbgplayerwaypoint);
