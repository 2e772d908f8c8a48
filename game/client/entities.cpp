// The game's map entities: the records the engine's entity store keeps,
// their types and names, the hooks through which the engine creates, edits,
// describes and marks them, and the items: which are present, the touch that
// claims one from the server, the granted pickup, quad damage running out,
// the drawing of item models and what a map's entities need loaded.
// Teleports, jump pads and the triggers of map models are triggers.cpp.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/effects/effects.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/editor/editor.h"
#include "foundation/wire.h"

#include <algorithm>
#include <cmath>

// Game sounds of the item code.
enum { S_ITEMRESPAWNPOINT = 59, S_QUADOVER = 16, S_BOOSTGAINED = 55, S_QUADGAINED = 57 };
// An index into this array is the entity's number in the messages to and from the server, so
// moving an entry changes what a message refers to. The loops over it expect that a slot may be
// null.
static ownedarray<worldentity> ents;

growarray<worldentity *> &mapentities() { return ents; }

worldentity *newmapentity() { return new worldentity; }

void freemapentity(worldentity *e) { delete e; }

void clearmapentities()
{
    for(int i = ents.length() - 1; i >= 0; i--) freemapentity(ents[i]);
    ents.clear();
}

// ORDER: the entity type numbers.
static const char *const entnames[MAXENTTYPES] =
{
    "none?", "light", "mapmodel", "playerstart", "envmap", "particles", "sound", "spotlight",
    "shells", "bullets", "rockets", "riflerounds", "grenades", "cartridges", "health", "healthboost",
    "greenarmour", "yellowarmour", "quaddamage", "teleport", "teledest", "monster", "carrot", "jumppad",
    "base", "respawnpoint", "box", "barrel", "platform", "elevator", "flag",
};

// Indexed by the same type numbers as entnames, so a new type needs an entry at the same place in
// both tables. Null means that the type has no item model.
static const char *const itemmodels[MAXENTTYPES] =
{
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "ammo/shells", "ammo/bullets", "ammo/rockets", "ammo/rrounds", "ammo/grenades", "ammo/cartridges", "health", "boost",
    "armor/green", "armor/yellow", "quad", "teleporter", nullptr, nullptr, "carrot", nullptr,
    nullptr, "checkpoint", nullptr, nullptr, nullptr, nullptr, nullptr,
};

// An unknown type gives an empty string, not null, so the result can be used as text without a
// test.
const char *enttypename(int type) { return type >= 0 && type < MAXENTTYPES ? entnames[type] : ""; }

// Null covers both an unknown type and one without a model; renderentities and preloadentities
// skip either.
const char *itemmodelname(int type) { return type >= 0 && type < MAXENTTYPES ? itemmodels[type] : nullptr; }

// A teleport shows the map model of its slot (attr2 > 0), the teleporter
// (0) or nothing (< 0).
static const char *teleportmodel(const worldentity &e)
{
    if(e.attr2 < 0) return nullptr;
    if(!e.attr2) return itemmodelname(TELEPORT);
    mapmodelentry *slot = mapmodelslot(e.attr2);
    // An empty slot name counts as no model, so the callers have just null to test for.
    return slot && slot->name[0] ? slot->name : nullptr;
}

const char *entmodelname(const worldentity &e)
{
    if(e.type == TELEPORT) return teleportmodel(e);
    return itemmodelname(e.type);
}

// The game attaches no entities to each other and adds no description of its own, so these four
// hooks give fixed answers.
bool entattaches(const worldentity &) { return false; }
bool entattachtarget(const worldentity &, const worldentity &) { return false; }
bool describegameentity(const worldentity &, char *) { return false; }
const char *entinfotext(const worldentity &) { return ""; }

float entdropheight(const worldentity &e) { return e.type == BASE || e.type == FLAG ? 0 : 4; }

// Puts the local player's yaw into attr1 of types that face a direction. Most of them first move
// their given attributes up to make room; a respawn point has attr1 simply overwritten, and types
// without a direction return before the yaw is written.
void orientnewentity(worldentity &e)
{
    switch(e.type)
    {
        case BOX: case BARREL: case PLATFORM: case ELEVATOR: case FLAG:
            // Works from the last attribute down so that each value is copied before it is
            // overwritten. 7, 8, 9, 0, 0 becomes 7, 7, 8, 9, 0; the yaw then replaces the first 7,
            // and the old fifth value is lost.
            for(int i = 4; i >= 1; i--) e.attr(i) = e.attr(i - 1);
            break;
        case TELEDEST:
            // attr2 has to be saved in attr3 before attr1 is copied over it.
            e.attr3 = e.attr2;
            e.attr2 = e.attr1;
            break;
        case MONSTER:
            e.attr2 = e.attr1;
            break;
        case RESPAWNPOINT:
            break;
        default:
            return;
    }
    physbody *p = localplayer();
    e.attr1 = short(p ? int(p->yaw) : 0);
}

// A coordinate x 16 for an entity message; out-of-range values are clamped
// so that the conversion stays defined.
static int packedcoord(float f)
{
    // The comparison is false for NaN alone, which has no defined conversion to int and is sent as
    // 0.
    if(!(f == f)) return 0;
    // The upper bound is the largest float below 2 to the power 31, so the cast cannot overflow. A
    // coordinate of 10.5 becomes 168.
    return int(clampvalue(f * 16, -2147483520.0f, 2147483520.0f));
}

void onentityedit(int index, bool local)
{
    worldentity *e = entityat(index);
    if(!e) return;
    // Flags are cleared unless resettrigger reports that it has dealt with the entity. This
    // applies to local and received edits alike.
    if(!resettrigger(*e)) e->flags = 0;
    // An edit that came from elsewhere stops here, so it is not sent out again.
    if(!local) return;
    // After the r the format asks for ten ints: the index, three coordinates, the type and five
    // attributes. The arguments must keep that count and order.
    queuemessage(msg::entityupdate, "rii3ii5", index, packedcoord(e->o.x), packedcoord(e->o.y), packedcoord(e->o.z),
                 int(e->type), int(e->attr1), int(e->attr2), int(e->attr3), int(e->attr4), int(e->attr5));
}

// A jump pad's push: sideways from the low bytes of attr3 and attr2 as
// signed bytes, upwards attr1.
vec3 jumppadpush(const worldentity &e)
{
    // A low byte of 0xF6 in attr3 reads as -10 and pushes -100 along x; attr2 does the same for y.
    // An attr1 of 20 gives 250 upwards.
    return vec3(float(int(static_cast<signed char>(e.attr3 & 0xFF))) * 10,
                float(int(static_cast<signed char>(e.attr2 & 0xFF))) * 10, e.attr1 * 12.5f);
}

void drawentityguides(const worldentity &e, bool)
{
    switch(e.type)
    {
        case ET_MAPMODEL:
        {
            int radius = triggerradius(e);
            if(radius > 0) drawentityring(e, float(radius), 0);
            break;
        }
        case TELEPORT:
            // A teleport's attr1 is matched against attr2 of the destinations, since attr1 of a
            // destination holds its yaw. The arrow goes to the first match in the array.
            for(worldentity *d : ents)
                if(d && d->type == TELEDEST && d->attr2 == e.attr1)
                {
                    vec3 dir = d->o - e.o;
                    float len = dir.magnitude();
                    // Two entities at the same spot have no direction between them, and dividing
                    // by the length would divide by zero.
                    if(len > 0) drawentityarrow(e, dir / len, len);
                    break;
                }
            break;
        case TELEDEST: case MONSTER: case RESPAWNPOINT: case BOX: case BARREL: case PLATFORM: case ELEVATOR: case FLAG:
        {
            vec3 dir;
            anglestodir(float(e.attr1), 0, 1, 0, dir);
            drawentityarrow(e, dir, 4);
            break;
        }
        case JUMPPAD:
        {
            vec3 push = jumppadpush(e);
            float len = push.magnitude();
            if(len > 0) drawentityarrow(e, push / len, 4);
            break;
        }
        default: break;
    }
}

// --- Which items are present ----------------------------------------------------------
void clearitemspawns()
{
    for(worldentity *e : ents) if(e) e->spawned = false;
}

// Items that come up only after a delay in the multiplayer modes.
static bool delayeditem(int type, int mode)
{
    switch(type)
    {
        case I_BOOST: case I_QUAD: return true;
        case I_GREENARMOUR: case I_YELLOWARMOUR: return !m_classicsp(mode);
        default: return false;
    }
}

// Items are present at once when forced or in single player; otherwise the delayed ones start
// absent. Entries skipped here, such as ammo in a mode without ammo, keep the flag they had, so a
// clean start needs clearitemspawns first.
void setupitemspawns(bool forced)
{
    if(m_noitems(currentmode) || ents.empty()) return;
    for(worldentity *e : ents)
    {
        if(!e || !isitemtype(e->type)) continue;
        if(isammotype(e->type) && m_noammo(currentmode)) continue;
        if(forced || m_sp(currentmode)) e->spawned = true;
        else e->spawned = !delayeditem(e->type, currentmode);
    }
}

// Writes an index and a type for each item the mode allows, whether or not it is present now. The
// closing -1 ends the list and cannot be mistaken for an index.
void writeitemlist(databuffer &p)
{
    packint(p, msg::itemstates);
    bool noammo = m_noammo(currentmode);
    for(int i = 0; i < ents.length(); i++)
    {
        const worldentity *e = ents[i];
        if(!e || !isitemtype(e->type) || (noammo && isammotype(e->type))) continue;
        packint(p, i);
        packint(p, e->type);
    }
    packint(p, -1);
}

void setitemspawned(int index, bool on)
{
    if(worldentity *e = entityat(index)) e->spawned = on;
}

int entityicon(int index)
{
    const worldentity *e = entityat(index);
    const itemstat *is = e ? itemstatof(e->type) : nullptr;
    // -1 stands for an index without an entity and for an entity that is no item.
    return is ? is->icon : -1;
}

// --- Touching and taking items ---------------------------------------------------------
bool canpickup(const playerent *d, int type)
{
    const itemstat *is = itemstatof(type);
    // This also turns away lights, sounds and other entities that are not items, so touchentity
    // needs no test of its own.
    if(!is) return false;
    switch(type)
    {
        case I_HEALTH: return d->health < d->maxhealth;
        case I_BOOST: return d->maxhealth < is->max;
        // Without an armour kind the item can be taken whatever the count says. With one, the
        // points must be below this item's max, even if the kind worn is the better one; gainitem
        // then replaces the kind.
        case I_GREENARMOUR: case I_YELLOWARMOUR: return !d->armourkind || d->armour < is->max;
        case I_QUAD: return d->quadleft < is->max;
        default: return d->ammo[is->info] < is->max;
    }
}

// The local player's respawn point.
static void touchrespawnpoint(int index, playerent *d)
{
    // A player standing on the point touches it again and again; the index test keeps the line and
    // the sound to the first touch.
    if(d != player1 || index == respawnpoint) return;
    respawnpoint = index;
    consoleprint(CON_GAMEINFO, "\f2respawn point set!");
    playgamesound(S_ITEMRESPAWNPOINT);
}

// Teleports, jump pads and respawn points act directly. An item is just claimed here: the player's
// counts change later, in applypickup.
void touchentity(int index, playerent *d)
{
    worldentity *e = entityat(index);
    if(!e) return;
    switch(e->type)
    {
        case TELEPORT: touchteleport(index, d); return;
        case JUMPPAD: touchjumppad(index, d); return;
        case RESPAWNPOINT: touchrespawnpoint(index, d); return;
        default: break;
    }
    if(!canpickup(d, e->type)) return;
    queuemessage(msg::itemclaim, "rci", d, index);
    // Hidden at once, so that the next touchmapitems does not queue the claim again. If the claim
    // brings nothing, the item stays hidden until something sets the flag again.
    e->spawned = false;
}

void touchmapitems(playerent *d)
{
    if(!d || d->state != CS_ALIVE) return;
    vec3 feet = d->position;
    // Distances are measured from the feet, as position is at eye height.
    feet.z -= d->eyeheight;
    for(int i = 0; i < ents.length(); i++)
    {
        const worldentity *e = ents[i];
        if(!e || !e->type) continue;
        // Absent items are passed over, but teleports, jump pads and respawn points work without
        // the spawned flag.
        if(!e->spawned && e->type != TELEPORT && e->type != JUMPPAD && e->type != RESPAWNPOINT) continue;
        float radius = e->type == TELEPORT ? 16 : 12;
        if(e->o.dist(feet) < radius) touchentity(i, d);
    }
}

// A pickup's gain for the player.
static void gainitem(playerent *d, int type)
{
    // The stat pointer is not tested, so the caller must have made sure that type is an item.
    const itemstat &is = *itemstatof(type);
    switch(type)
    {
        case I_BOOST:
            // The limit rises before health is filled up to it. With an add of 10, 100 of 100
            // becomes 110 of 110; in the other order health would stay at 100.
            d->maxhealth = std::min(d->maxhealth + is.add, is.max);
            d->health = std::min(d->health + is.add, d->maxhealth);
            break;
        case I_HEALTH: d->health = std::min(d->health + is.add, d->maxhealth); break;
        case I_GREENARMOUR: case I_YELLOWARMOUR:
            d->armour = std::min(d->armour + is.add, is.max);
            d->armourkind = is.info;
            break;
        case I_QUAD: d->quadleft = std::min(d->quadleft + is.add, is.max); break;
        default: d->ammo[is.info] = std::min(d->ammo[is.info] + is.add, is.max); break;
    }
}

// The rising icon of an item over a player's head.
static void pickupicon(const playerent *d, int icon)
{
    vec3 o = d->position;
    o.z += d->aboveeye + 4;
    // The icon number is split into a remainder and a quotient of four: icon 6 gives 2 and 1.
    addiconparticle(o, icon % 4, icon / 4, PART_GREYICON, 2000, 0xFFFFFF, 2.0f, -8);
}

void applypickup(int index, playerent *d)
{
    worldentity *e = entityat(index);
    if(!e || !isitemtype(e->type)) return;
    // Done before the test of d, so the item disappears even if there is no player to credit.
    e->spawned = false;
    if(!d) return;
    const itemstat &is = *itemstatof(e->type);
    bool local = d == player1;
    if(!local || externalview()) pickupicon(d, is.icon);
    playgamesound(is.sound, local ? nullptr : &d->position, 1500);
    // Must come before the console line below, which prints the raised maxhealth.
    gainitem(d, e->type);
    if(!local) return;
    if(e->type == I_BOOST)
    {
        consoleprint(CON_GAMEINFO, "\f2you have a permanent +10 health bonus! (%d)", d->maxhealth);
        playgamesound(S_BOOSTGAINED, nullptr, 3000);
    }
    else if(e->type == I_QUAD)
    {
        consoleprint(CON_GAMEINFO, "\f2you got the quad!");
        playgamesound(S_QUADGAINED, nullptr, 3000);
    }
}

void addbaseammo(playerent *d, int type, bool local)
{
    const itemstat *is = itemstatof(type);
    // Types that are not ammo are ignored, because info is used as an ammo slot below.
    if(!is || !isammotype(type)) return;
    d->ammo[is->info] = std::min(d->ammo[is->info] + is->add, is->max);
    if(local) announcesound(is->sound, d);
}

// Meant to be called with the time passed since the last call. With 300 left and 500 elapsed the
// count reaches -200, is set to 0, and the end is announced once, as a count of 0 returns at the
// top.
void quadcountdown(int elapsed, playerent *d)
{
    if(!d->quadleft) return;
    d->quadleft -= elapsed;
    if(d->quadleft > 0) return;
    d->quadleft = 0;
    playgamesound(S_QUADOVER, d == player1 ? nullptr : &d->position);
    if(d == player1) consoleprint(CON_GAMEINFO, "\f2quad damage is over");
}

// --- Drawing and preloading ------------------------------------------------------------
// Animation word of an item: "mapmodel" looping.
enum { ANIM_ITEM = ANIM_MAPMODEL | ANIM_LOOP, MDL_ITEM = 0x17 };

void renderentities()
{
    for(worldentity *e : ents)
    {
        if(!e) continue;
        const char *name = nullptr;
        float spin = 10;
        switch(e->type)
        {
            case CARROT: case RESPAWNPOINT:
                // spin divides the time, so a set attr2 makes the model turn ten times as fast.
                if(e->attr2) spin = 1;
                name = itemmodelname(e->type);
                break;
            case TELEPORT: name = teleportmodel(*e); break;
            default:
                if(isitemtype(e->type) && e->spawned) name = itemmodelname(e->type);
                break;
        }
        if(!name) continue;
        float t = float(gamemillis);
        // The model bobs between 0.95 and 1.05 above the entity. Adding x and y to the phase keeps
        // neighbouring items from moving in step.
        vec3 o(e->o.x, e->o.y, e->o.z + 1 + sinf(t / 100 + e->o.x + e->o.y) / 20);
        drawmodelinstance(&e->light, name, ANIM_ITEM, o, t / spin, 0, MDL_ITEM, nullptr, nullptr, 0, 0, 1);
    }
}

void preloadentities()
{
    int mode = currentmode;
    for(int type = 0; type < MAXENTTYPES; type++)
    {
        const char *name = itemmodelname(type);
        if(!name) continue;
        bool wanted;
        // The mode decides which models are queued, so those of items it leaves out are not
        // loaded. Types with a model but no rule of their own are queued in any mode.
        if(type == CARROT || type == RESPAWNPOINT) wanted = m_classicsp(mode);
        else if(isammotype(type)) wanted = !m_noammo(mode);
        else if(isitemtype(type)) wanted = !m_noitems(mode);
        else wanted = true;
        if(wanted) queuepreload(name);
    }
    for(const worldentity *e : ents)
    {
        if(!e) continue;
        // The default teleporter model was queued by type above; here follow the models that
        // single teleports choose through attr2.
        if(e->type == TELEPORT && e->attr2 > 0)
            if(const char *name = teleportmodel(*e)) queuepreload(name);
        if((e->type == TELEPORT || e->type == JUMPPAD) && e->attr4 > 0) precachemapsound(e->attr4);
    }
}

static textbuf mapname = "";
// The pointer leads to the buffer itself, so a caller that keeps it will see the next map's name
// after setcurmapname.
const char *curmapname() { return mapname; }
void setcurmapname(const char *name) { copytext(mapname, name ? name : "", sizeof(mapname)); }
