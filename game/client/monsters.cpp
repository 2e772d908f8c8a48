// The single-player monsters: the monster table, making and spawning them
// (the sleeping monsters of a classic level and the invasion's waves), the
// per-frame behaviour, pain and death, the kill count, the end of a level
// with its time score, and drawing and preloading them. Monsters exist on
// this client only; they move through the same physics as the players and
// fire the guns of the gun table.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/effects/effects.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"

#include <algorithm>
#include <cmath>

// ORDER: a map's monster entities name their kind by row.
const monsterspec monstertypes[NUMMONSTERTYPES] =
{
    { GUN_FIREBALL, 15, 100, 3, 0, 100, 800, 1, 10, 90, 32, 23, "an ogro", "ogro", "ogro/vwep" },
    { GUN_CG, 18, 70, 2, 70, 10, 400, 2, 10, 50, 33, 34, "a rhino", "monster/rhino", nullptr },
    { GUN_SG, 13, 120, 1, 100, 300, 400, 4, 14, 115, 35, 36, "ratamahatta", "monster/rat", "monster/rat/vwep" },
    { GUN_RIFLE, 14, 200, 1, 80, 400, 300, 4, 18, 145, 37, 38, "a slith", "monster/slith", "monster/slith/vwep" },
    { GUN_RL, 12, 500, 1, 0, 200, 200, 6, 24, 210, 39, 40, "bauul", "monster/bauul", "monster/bauul/vwep" },
    { GUN_BITE, 24, 50, 3, 0, 100, 400, 1, 15, 75, 41, 42, "a hellpig", "monster/hellpig", nullptr },
    { GUN_ICEBALL, 11, 250, 1, 0, 10, 400, 6, 18, 160, 43, 44, "a knight", "monster/knight", "monster/knight/vwep" },
    { GUN_SLIMEBALL, 15, 100, 1, 0, 200, 400, 2, 10, 60, 45, 46, "a goblin", "monster/goblin", "monster/goblin/vwep" },
    { GUN_GL, 22, 50, 1, 0, 200, 400, 1, 10, 40, 45, 46, "a spider", "monster/spider", nullptr },
};
// The sum of the spawn weights.
enum { TOTALFREQ = 14 };

enum { S_MONSTERNOTICE = 29, S_INVASION = 54, S_RESPAWNPOINT = 59 };
enum { INVASIONDELAY = 10000, INVASIONINTERVAL = 1000, FALLTIME = 2000, FADESTART = 9000, FADETIME = 1000 };
// Animation words: the held weapon's "vwep idle" looping, the attack played at once.
enum { ANIM_MONSTERVWEP = ANIM_VWEP_IDLE | ANIM_LOOP, ANIM_MONSTERATTACK = -ANIM_ATTACK1, MONSTERATTACKDELAY = 300 };

// What is left at exit goes with the list, so the leak check sees a clean heap.
ownedarray<monster> monsters;
int monstertotal = 0, numkilled = 0, remaining = 0, spawnremain = 0, nextmonster = 0;
bool monsterhurt = false;
vec3 monsterhurtpos;
// The map's teleports, which monsters use too.
static growarray<int> teleports;

INTVARF(skill, 1, 3, 10, 0);
INTVARF(killsendsp, 0, 1, 1, 0);

int monstercount() { return monsters.length(); }
dynent *monsterat(int i) { return i >= 0 && i < monsters.length() ? monsters[i] : nullptr; }

const char *monstername(const dynent *m)
{
    if(m->type != ENT_MONSTER) return "";
    return monstertypes[static_cast<const monster *>(m)->mtype].name;
}

// A random number below n from the low 24 bits of the generator.
static int rnd(int n) { return randomint(std::max(n, 1)); }

// The fields a monster takes from its row, again after a spawn reset.
static void equipmonster(monster *m)
{
    const monsterspec &t = monstertypes[m->mtype];
    m->currentgun = t.gun;
    m->maxspeed = t.speed * 4.0f;
    m->health = t.health;
    m->armour = 0;
    for(int &a : m->ammo) a = 10000;
}

monster *makemonster(int type, int yaw, int state, int delay, int move)
{
    monster *m = new monster;
    m->type = ENT_MONSTER;
    if(type < 0 || type >= NUMMONSTERTYPES)
    {
        consoleprint(CON_WARN, "warning: unknown monster in spawn: %d", type);
        type = 0;
    }
    const monsterspec &t = monstertypes[type];
    m->mtype = type;
    float s = t.bscale / 10.0f;
    m->radius = m->xradius = m->yradius = 4.1f * s;
    m->eyeheight = 8 * s;
    m->aboveeye = 7 * s;
    m->pushweight = t.weight;
    m->monsterstate = state;
    m->statetime = gamemillis + delay;
    m->yaw = m->targetyaw = float(yaw);
    m->move = int8_t(move);
    m->enemy = player1;
    equipmonster(m);
    m->pitch = m->roll = 0;
    m->state = CS_ALIVE;
    m->anger = 0;
    copytext(m->name, t.name, sizeof(m->name));
    m->stacked = nullptr;
    monsters.add(m);
    return m;
}

// A monster goes as a player record does: its sounds stopped, what it owns freed.
static void freemonster(monster *m)
{
    stoploopsounds(m);
    freeragdoll(m);
    delete m;
}

void clearmonsters()
{
    removetrackedparticles(nullptr);
    removetrackeddynlights(nullptr);
    for(monster *m : monsters) freemonster(m);
    resetentcache();
    monsters.shrink(0);
    numkilled = monstertotal = spawnremain = remaining = 0;
    monsterhurt = false;
    if(m_dmsp(currentmode))
    {
        nextmonster = gamemillis + INVASIONDELAY;
        monstertotal = spawnremain = skill * 10;
    }
    else if(m_classicsp(currentmode))
    {
        const growarray<worldentity *> &ents = mapentities();
        for(const worldentity *e : ents)
        {
            if(!e || e->type != MONSTER) continue;
            monster *m = makemonster(e->attr2, e->attr1, M_SLEEP, 100, 0);
            m->tag = e->attr3;
            m->position = e->o;
            placeentity(*m, false);
            m->resetinterp();
            updateentcache(*m);
            monstertotal++;
        }
    }
    teleports.shrink(0);
    if(m_sp(currentmode))
    {
        const growarray<worldentity *> &ents = mapentities();
        for(int i = 0; i < ents.length(); i++) if(ents[i] && ents[i]->type == TELEPORT) teleports.add(i);
    }
}

// One invader of a kind drawn by the spawn weights, at a player start.
static void spawnmonster()
{
    int n = rnd(TOTALFREQ), type = 0;
    for(int sum = 0; type < NUMMONSTERTYPES; type++)
    {
        sum += monstertypes[type].freq;
        if(sum > n) break;
    }
    monster *m = makemonster(std::min(type, NUMMONSTERTYPES - 1), rnd(360), M_SEARCH, 1000, 1);
    spawnplayer(m);
    equipmonster(m);
}

void updatemonsters(int frametime)
{
    if(m_dmsp(currentmode) && spawnremain && gamemillis > nextmonster)
    {
        if(spawnremain-- == monstertotal)
        {
            consoleprint(CON_GAMEINFO, "\f2The invasion has begun!");
            playgamesound(S_INVASION);
        }
        nextmonster = gamemillis + INVASIONINTERVAL;
        spawnmonster();
    }
    if(killsendsp && monstertotal && !spawnremain && numkilled == monstertotal) endsp(true);
    // A hurt noted during this frame's behaviour wakes sleepers in the next.
    bool hurt = monsterhurt;
    for(int i = 0; i < monsters.length(); i++)
    {
        monster *m = monsters[i];
        if(m->state == CS_ALIVE) monsteraction(m, frametime);
        else if(m->state == CS_DEAD && gamemillis - m->lastpaintime < FALLTIME)
        {
            m->move = m->strafe = 0;
            moveentity(*m, 1, true);
        }
    }
    if(hurt) monsterhurt = false;
}

int attackchance(int gun, float dist)
{
    // The nearer the enemy the likelier an attack; the rifle's odds keep
    // falling with distance, fist and bite reach 20 only.
    if((gun == GUN_FIST || gun == GUN_BITE) && dist >= 20) return 0;
    int chance = int(dist) / 12 + 1;
    return gun == GUN_RIFLE ? chance : std::min(chance, 6);
}

// Brings a yaw within 180 degrees of a target by whole turns.
static void normalizeyaw(float &yaw, float target)
{
    while(yaw < target - 180.0f) yaw += 360.0f;
    while(yaw > target + 180.0f) yaw -= 360.0f;
}

// A new state, its move key and the time it next decides.
static void transition(monster *m, int state, int move, int delay)
{
    m->monsterstate = state;
    m->move = int8_t(move);
    m->statetime = gamemillis + delay;
}

// Whether a sleeping monster notices its enemy: near, in front of it, or
// near where the player just hurt a monster.
static bool notices(const monster *m, float dist, float angle)
{
    return dist < 32 || (dist < 64 && angle < 135) || (dist < 128 && angle < 90) || (dist < 256 && angle < 45) ||
           angle < 10 || (monsterhurt && m->position.dist(monsterhurtpos) < 128);
}

// Whether a monster stands still with nothing to move it: no physics this frame.
static bool resting(const dynent *d, const dynent *stacked, const vec3 &stackpos)
{
    return !d->move && !d->airtime && d->physstate > PHYS_SLOPE && d->velocity.squaredlen() < 1e-4f &&
           d->drawoffset.squaredlen() < 1e-4f &&
           (!stacked || (stacked->state == CS_ALIVE && stacked->position == stackpos));
}

void monsteraction(monster *m, int frametime)
{
    const monsterspec &t = monstertypes[m->mtype];
    if(!m->enemy || m->enemy->state == CS_DEAD)
    {
        m->enemy = player1;
        m->anger = 0;
    }
    playerent *enemy = m->enemy;
    normalizeyaw(m->yaw, m->targetyaw);
    float turn = frametime * 0.5f;
    if(m->targetyaw > m->yaw) m->yaw = std::min(m->yaw + turn, m->targetyaw);
    else m->yaw = std::max(m->yaw - turn, m->targetyaw);

    float dist = enemy->position.dist(m->position);
    // At distance 0 the pitch stays: there is no direction to face.
    if(m->monsterstate != M_SLEEP && dist > 0)
        m->pitch = asinf(clampvalue((enemy->position.z - m->position.z) / dist, -1.0f, 1.0f)) / RAD;

    if(m->blocked)
    {
        m->blocked = false;
        if(rnd(20000 / t.speed))
        {
            if(m->statetime < gamemillis && (m->monsterstate != M_HOME || !rnd(5)))
            {
                m->targetyaw += 90 + rnd(180);
                transition(m, M_SEARCH, 1, 130 + rnd(1001));
            }
        }
        else m->jumping = true;
    }

    float enemyyaw = -atan2f(enemy->position.x - m->position.x, enemy->position.y - m->position.y) / RAD;
    bool due = m->statetime < gamemillis;
    switch(m->monsterstate)
    {
        case M_SEARCH: case M_ATTACKING: case M_PAIN:
            if(due) transition(m, M_HOME, 1, 130 + rnd(201));
            break;

        case M_HOME:
        {
            m->targetyaw = enemyyaw;
            if(!due) break;
            vec3 target;
            if(!castraylos(m->position, enemy->position, target))
            {
                transition(m, M_HOME, 1, 1040 + rnd(501));
                break;
            }
            int chance = attackchance(t.gun, dist);
            if(chance && !rnd(chance) && enemy->state == CS_ALIVE)
            {
                m->attacktarget = target;
                transition(m, M_AIMING, 0, t.lag * 130 / 100 + rnd(11));
            }
            else transition(m, M_HOME, 1, t.rate * 130 / 100);
            break;
        }

        case M_SLEEP:
        {
            if(editing) break;
            normalizeyaw(m->yaw, enemyyaw);
            float angle = fabsf(enemyyaw - m->yaw);
            vec3 target;
            if(notices(m, dist, angle) && castraylos(m->position, enemy->position, target))
            {
                transition(m, M_HOME, 1, 650 + rnd(201));
                playgamesound(S_MONSTERNOTICE + (nextrandom() & 1), &m->position);
            }
            break;
        }

        case M_AIMING:
            if(!due) break;
            m->lastshottime = 0;
            m->attackheld = true;
            fireweapon(m, m->attacktarget);
            transition(m, M_ATTACKING, 0, 780);
            break;
    }

    if(resting(m, m->stacked, m->stackpos)) return;
    vec3 feet = m->position;
    feet.z -= m->eyeheight;
    for(int index : teleports)
    {
        const worldentity *e = entityat(index);
        if(e && e->o.dist(feet) < 16) teleportplayer(index, m);
    }
    if(physicssteps > 0) m->stacked = nullptr;
    moveentity(*m, 1, true);
}

void monsterpain(int damage, monster *m, dynent *attacker)
{
    const monsterspec &t = monstertypes[m->mtype];
    if(attacker->type == ENT_MONSTER && attacker != m)
    {
        monster *other = static_cast<monster *>(attacker);
        m->anger++;
        int anger = other->mtype == m->mtype ? m->anger / 2 : m->anger;
        if(anger >= t.loyalty) m->enemy = other;
    }
    else if(attacker->type == ENT_PLAYER)
    {
        m->anger = 0;
        m->enemy = static_cast<playerent *>(attacker);
        monsterhurt = true;
        monsterhurtpos = m->position;
    }
    showdamage(damage, m, true);
    m->health -= damage;
    if(m->health > 0)
    {
        transition(m, M_PAIN, 0, t.pain * 130 / 100 + rnd(201));
        playgamesound(t.painsound, &m->position);
        return;
    }
    m->state = CS_DEAD;
    m->lastpaintime = gamemillis;
    playgamesound(t.diesound, &m->position);
    numkilled++;
    if(player1) player1->frags = numkilled;
    remaining = monstertotal - numkilled;
    if(remaining >= 1 && remaining <= 5) consoleprint(CON_GAMEINFO, "\f2only %d monster(s) remaining", remaining);
    spawngibs(std::max(-m->health, 0), m);
    deftextbuf(alias, "monster_dead_%d", m->tag);
    identifier *id = findident(alias);
    if(id && id->isalias()) evalint(alias);
}

void monsterkillself(monster *m) { monsterpain(400, m, player1); }

void monsterstackedon(monster *m, dynent *other)
{
    m->stacked = other;
    m->stackpos = other->position;
}

// --- The end of a level ----------------------------------------------------------------
void endsp(bool cleared)
{
    consoleprint(CON_GAMEINFO, cleared ? "\f2you have cleared the map!" : "\f2you reached the exit!");
    monstertotal = 0;
    queuemessage(msg::endmission, "r");
}

void timescore(int accuracy)
{
    consoleprint(CON_GAMEINFO, "\f2--- single player time score: ---");
    int played = gamemillis - matchstart;
    int taken = int(int64_t(played) * 100 / std::max(clientspeedscale(1000), 1));
    if(taken) consoleprint(CON_GAMEINFO, "\f2time taken: %d seconds (%d simulated seconds)", taken, played / 1000);
    int deaths = player1 ? player1->deaths : 0;
    int penalties[4] = { deaths * 60, remaining * 10, (10 - skill) * 20, 100 - accuracy };
    if(penalties[0])
        consoleprint(CON_GAMEINFO, "\f2time penalty for %d deaths (1 minute each): %d seconds", deaths, penalties[0]);
    if(penalties[1])
        consoleprint(CON_GAMEINFO, "\f2time penalty for %d monsters remaining (10 seconds each): %d seconds", remaining,
                     penalties[1]);
    if(penalties[2])
        consoleprint(CON_GAMEINFO, "\f2time penalty for lower skill level (20 seconds each): %d seconds", penalties[2]);
    if(penalties[3])
        consoleprint(CON_GAMEINFO, "\f2time penalty for missed shots (1 second each %%): %d seconds", penalties[3]);
    int total = taken;
    for(int p : penalties) total += p;
    // The best score per map, named after the map: a map name that is not
    // valid keeps none.
    int best = total;
    const char *map = curmapname();
    if(validmapname(map, false))
    {
        deftextbuf(alias, "bestscore_%s", map);
        const char *old = aliastext(alias);
        if(old[0]) best = std::min(best, parseint(old));
        deftextbuf(value, "%d", best);
        setaliasstring(alias, value);
    }
    consoleprint(CON_GAMEINFO, "\f2TOTAL SCORE (time + time penalties): %d seconds (best so far: %d seconds)", total, best);
}

// --- Drawing and preloading ---------------------------------------------------------------
// The held weapons drawn this frame: they must live until the model batches flush.
static growarray<modelattach> vwepattachments;

void drawmonsters()
{
    vwepattachments.shrink(0);
    for(int i = 0; i < 2 * monsters.length(); i++) vwepattachments.add(modelattach());
    for(int i = 0; i < monsters.length(); i++)
    {
        monster *m = monsters[i];
        int dead = gamemillis - m->lastpaintime;
        if(m->state != CS_ALIVE && (m->state != CS_DEAD || dead >= FADESTART + FADETIME)) continue;
        const monsterspec &t = monstertypes[m->mtype];
        modelattach *vwep = &vwepattachments[2 * i];
        vwep[0].tag = "tag_weapon";
        vwep[0].name = t.vwep;
        vwep[0].anim = ANIM_MONSTERVWEP;
        vwep[0].basetime = 0;
        float fade = 1;
        if(m->state == CS_DEAD) fade -= clampvalue(float(dead - FADESTART) / FADETIME, 0.0f, 1.0f);
        renderactor(m, t.model, vwep, 0, m->monsterstate == M_ATTACKING ? ANIM_MONSTERATTACK : 0, MONSTERATTACKDELAY,
                    m->lastshottime, m->lastpaintime, fade, false);
    }
}

void preloadmonsters()
{
    for(const monsterspec &t : monstertypes) queuepreload(t.model);
    for(int sound = 29; sound <= 49; sound++) precachesound(sound);
    if(m_dmsp(currentmode)) precachesound(S_INVASION);
    else if(m_classicsp(currentmode)) precachesound(S_RESPAWNPOINT);
}

// --- Script interface ----------------------------------------------------------------------
static void nummonsterscmd(int *tag, int *which)
{
    int n = 0;
    for(const monster *m : monsters)
    {
        if(m->tag != *tag) continue;
        bool alive = m->state == CS_ALIVE;
        if(*which >= 2 || (*which <= 0 && alive) || (*which == 1 && !alive)) n++;
    }
    resultint(n);
}
SCRIPTCOMMAND("nummonsters", "ii", nummonsterscmd);

static void endspcmd() { endsp(false); }
SCRIPTCOMMAND("endsp", "", endspcmd);
