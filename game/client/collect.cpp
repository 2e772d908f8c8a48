// The skull collector modes on the client: the bases of the map, the skulls
// lying in the world, asking for pickups and deliveries as the player walks
// into them, team spawns, and the bases, skulls and carriers drawn in the
// world, on the HUD and on the radar. The server decides every change.
#include "game/client/client.h"
#include "engine/effects/effects.h"
#include "engine/gui/gui.h"
#include "engine/light/light.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"
#include "engine/physics/physics.h"
#include "foundation/wire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Builds the list of bases from map entities, keeps the dropped skulls, and compares a player's
// feet with both to queue requests. A request names a base by its index and a skull by its id. Two
// fields on the player carry the state between calls: carriedskulls, which the drawing code reads
// too, and collectcheckpos, the feet position at the previous check. Base and skull colours are
// relative to the local player, so the same base is blue for one client and red for another.
enum
{
    S_SKULLDROP = 13, S_SKULLSTOLEN = 61, S_SKULLSCORE = 63, S_SKULLFAIL = 69,
    ANIM_BASE = 164, BASEMODELFLAGS = 21, SKULLMODELFLAGS = 23, SKULLREACH = 16, SKULLHUDICON = 15
};

static int localteam() { return teamnumber(player1->team); }
static vec3 feetof(const playerent *d) { return d->position - vec3(0, 0, d->eyeheight); }

// A negative skull team stands for everyone except that team: -1 suits team 2, because -1 + 2 is
// 1, but not team 1, where the sum is 0.
bool skullforteam(int skullteam, int team) { return skullteam == team || (skullteam < 0 && skullteam + team != 0); }

const char *skullbaseblip(const skullbase &b)
{
    if(b.team != 1 && b.team != 2) return nullptr;
    return b.team == localteam() ? "packages/hud/blip_blue.png" : "packages/hud/blip_red.png";
}

// Moves a small box out from o along yaw and lets it settle on a floor, so the skull lands clear
// of the drop point and stops at obstacles. When no floor is found the result is (-1, -1, -1),
// which dropskull recognises by z alone.
vec3 skulldropspot(const vec3 &o, float yaw)
{
    physbody body;
    body.position = o + vec3(0, 0, 4);
    body.radius = body.xradius = body.yradius = 4;
    body.eyeheight = body.aboveeye = 4;
    vec3 dir;
    anglestodir(yaw, 0, 1, 0, dir);
    body.position += dir * 4;
    stepwisemove(body, dir, 12, 1);
    vec3 spot = body.position;
    if(!settleonfloor(spot, 4, 4)) return vec3(-1, -1, -1);
    return spot;
}

// The result points into the skulls array. Don't keep it across removeskull, which may put a
// different skull in that slot.
skulltoken *collectclientmode::findskull(int id)
{
    for(skulltoken &t : skulls) if(t.id == id) return &t;
    return nullptr;
}

bool collectclientmode::removeskull(int id)
{
    for(int i = 0; i < skulls.length(); i++)
        if(skulls[i].id == id)
        {
            // The last entry may take the freed slot, so the order of skulls means nothing and the
            // loop must not go on with the old index.
            skulls.removeunordered(i);
            return true;
        }
    return false;
}

// Adds a skull only if it finds a resting place, otherwise returns null and leaves the list alone.
// Skulls dropped together are told apart by n: only number 0 makes the sound and the burst, while
// each one gets its own trail. Without a source there are no effects, and the sound comes from the
// skull itself.
skulltoken *collectclientmode::dropskull(playerent *source, int id, const vec3 &o, int team, int yaw, int n)
{
    vec3 spot = skulldropspot(o, float(yaw));
    if(spot.z < 0) return nullptr;
    skulltoken &t = skulls.add(skulltoken());
    t.id = id;
    t.team = team;
    t.droptime = gamemillis;
    t.o = spot;
    // Sampled once, a little above the floor, because the resting skull stays put; drawmodeworld
    // reuses this light.
    lightatpoint(spot + vec3(0, 0, 5), t.light.color, t.light.dir, false, nullptr, 0.4f);
    if(!n) playgamesound(S_SKULLDROP, source ? &source->position : &t.o);
    if(!source) return &t;
    bool ours = team == localteam();
    if(!n)
    {
        int colour = ours ? 0x2020FF : 0x802020;
        addfireball(source->position, 4.8f, 10, 500, colour, 4.8f);
        addsplash(12, 50, 250, source->position, colour, 0.24f, 150, 2);
    }
    addlineparticle(source->position, spot + vec3(0, 0, 3), 500, 9, ours ? 0x2222FF : 0xFF2222, 1, nullptr);
    return &t;
}

void collectclientmode::loadmodeassets()
{
    for(const char *name : { "base/red", "base/blue", "skull/red", "skull/blue" }) queuepreload(name);
    for(int s : { S_SKULLSTOLEN, S_SKULLSCORE, S_SKULLFAIL }) precachesound(s);
}

// Clears the previous map's bases, skulls and scores first, then takes only flag entities whose
// attr2 is 1 or 2, up to MAXCLIENTSKULLBASES.
void collectclientmode::startmodemap()
{
    bases.shrink(0);
    skulls.shrink(0);
    scores[0] = scores[1] = 0;
    for(worldentity *e : mapentities())
    {
        if(!e || e->type != FLAG || (e->attr2 != 1 && e->attr2 != 2)) continue;
        if(bases.length() >= MAXCLIENTSKULLBASES) break;
        skullbase &b = bases.add(skullbase());
        // The index equals the place in the array, which is also the order writemodeitems sends.
        // Skipping or reordering entries in one place only would make delivery requests name the
        // wrong base.
        b.index = bases.length() - 1;
        b.team = e->attr2;
        b.o = e->o;
        b.skullspot = e->o;
        // Both teams' bases use the height of the blue model, so the two models should be equally
        // tall.
        modeltop(b.skullspot, "base/blue");
        b.skullspot.z += 3;
        b.light = e->light;
    }
}

static bool ingameclip(const vec3 &o) { return (materialat(o) & 0xE0) == MAT_GAMECLIP; }

// The base is an upright cylinder around b.o: 16 units in radius (256 is 16 squared) and 16 units
// up and down from it.
static bool insidebase(const skullbase &b, const vec3 &feet)
{
    float dx = feet.x - b.o.x, dy = feet.y - b.o.y, dz = feet.z - b.o.z;
    return dx * dx + dy * dy <= 256 && std::fabs(dz) <= 16;
}

void collectclientmode::touchmodeitems(playerent *d)
{
    if(d->state != CS_ALIVE) return;
    vec3 feet = feetof(d), last = d->collectcheckpos;
    // Edge-triggered: a base or skull is asked for once per approach.
    if(d->carriedskulls > 0 || feet != last)
    {
        int team = teamnumber(d->team);
        for(skullbase &b : bases)
        {
            if((b.team != 1 && b.team != 2) || b.team == team || !insidebase(b, feet)) continue;
            // With empty hands only the step into the base counts. A carrier passes even when
            // already inside, so skulls gained while standing there are still delivered.
            if(!d->carriedskulls && insidebase(b, last)) continue;
            queuemessage(msg::skullsdelivered, "rci", d, b.index);
            // Zeroed at once so that the next call doesn't ask again; from then on the test above
            // needs a fresh entry. It also lets a player who was at the limit ask for skulls in
            // the same call.
            d->carriedskulls = 0;
        }
    }
    if(d->carriedskulls < SKULLCARRYLIMIT && skulls.length())
        for(skulltoken &t : skulls)
        {
            // Asks only on crossing the edge: from 20 units to 15 sends a request, from 15 to 14
            // does not. The carried count isn't raised here, so one call may ask for several
            // skulls.
            if(feet.dist(t.o) >= SKULLREACH || last.dist(t.o) < SKULLREACH) continue;
            if(ingameclip(feet) || ingameclip(t.o)) continue;
            queuemessage(msg::skulltaken, "rci", d, t.id);
        }
    // Must come after both loops, since they compare with the old position. Dead players return
    // earlier and keep their last living position.
    d->collectcheckpos = feet;
}

// Whole seconds left of a five second wait: 3400 ms after lastpaintime the division gives 3 and
// the result is 2. From 5000 ms on it is 0.
int collectclientmode::spawndelay(const playerent *d) { return std::max(0, 5 - (gamemillis - d->lastpaintime) / 1000); }

void collectclientmode::choosespawn(playerent *d) { placeatstart(*d, -1, teamnumber(d->team)); }

// Coordinates travel as whole sixteenths of a unit, so 10.5 is sent as 168 and anything finer is
// cut off. The reader must expect the same order: count, then team, x, y, z for each base.
void collectclientmode::writemodeitems(outpacket &p)
{
    packint(p, msg::skulllist);
    packint(p, bases.length());
    for(skullbase &b : bases)
    {
        packint(p, b.team);
        packint(p, int(b.o.x * 16));
        packint(p, int(b.o.y * 16));
        packint(p, int(b.o.z * 16));
    }
}

int collectclientmode::teamscoreof(const char *team) { return pairedteamscore(scores, team); }
void collectclientmode::collectteamscores(growarray<teamscoreentry> &list) { listpairedteamscores(scores, list); }

// The skulls a player carries, for tests; -1 without such a player.
static void dbgskulls(int *cn)
{
    const playerent *d = clientplayer(*cn);
    resultint(d ? d->carriedskulls : -1);
}
SCRIPTCOMMAND("dbgskulls", "i", dbgskulls);

// --- Drawing ----------------------------------------------------------------------------

void collectclientmode::drawmodeworld()
{
    int now = gamemillis, ours = localteam();
    vec3 top(0, 0, 0);
    modeltop(top, "skull/red");
    float h = top.z;
    bool waiting = player1->state == CS_ALIVE && player1->carriedskulls <= 0;
    for(skullbase &b : bases)
    {
        bool own = b.team == ours;
        drawmodelinstance(&b.light, own ? "base/blue" : "base/red", ANIM_BASE, b.o, 0, 0, BASEMODELFLAGS, nullptr,
                          nullptr, 0, 0, 1);
        addflame(PART_FLAMES, b.skullspot - vec3(0, 0, 4.5f), 1, 0.5f, own ? 0x2020FF : 0x802020, 3, 2, 200, 600, -15);
        vec3 skull = b.skullspot;
        skull.z -= 0.5f * h + sinf(now / 100.0f) / 20;
        // For five seconds after stealtime the skull on the base is half transparent, but only for
        // a living local player who carries none.
        float alpha = waiting && now - b.stealtime < 5000 ? 0.5f : 1;
        drawmodelinstance(&b.light, own ? "skull/blue" : "skull/red", ANIM_BASE, skull, now / 10.0f, 0, BASEMODELFLAGS,
                          nullptr, nullptr, 0, 0, alpha);
        snprintf(b.label, sizeof(b.label), "%d", b.team == 1 || b.team == 2 ? scores[b.team - 1] : 0);
        if(b.label[0])
            addlabelparticle(b.skullspot + vec3(0, 0, 5), b.label, PART_TEXT, 1, own ? 0x6496FF : 0xFF4B19, 2.0f, 0);
    }
    for(skulltoken &t : skulls)
    {
        vec3 o = t.o;
        // The position shifts the phase of the bobbing, so skulls lying apart don't rise and fall
        // in step.
        o.z += 1 + sinf(now / 100.0f + t.o.x + t.o.y) / 20;
        drawmodelinstance(&t.light, skullforteam(t.team, ours) ? "skull/blue" : "skull/red", ANIM_BASE, o, now / 10.0f,
                          0, SKULLMODELFLAGS, nullptr, nullptr, 0, 0, 1);
    }
    // The carriers' lights live until the batch flush: one per player.
    static growarray<lightsample> carrierlights;
    while(carrierlights.length() < players.length()) carrierlights.add(lightsample());
    // In first person the viewed player's own stack would hang over the camera, so it is left out;
    // an external view shows everyone's.
    playerent *viewed = externalview() ? nullptr : viewedplayer();
    for(int k = 0; k < players.length(); k++)
    {
        playerent *d = players[k];
        if(!d || d == viewed || d->state != CS_ALIVE || d->carriedskulls <= 0) continue;
        vec3 o = d->position;
        o.z += d->aboveeye + 5;
        // Indexed by player, and the array was grown before this loop: growing it here could move
        // entries whose addresses have already been handed to drawmodelinstance.
        lightsample &light = carrierlights[k];
        light = lightsample();
        lightatpoint(o, light.color, light.dir, false, nullptr, 0.4f);
        // A team carries the other team's skulls.
        const char *model = teamnumber(d->team) == ours ? "skull/red" : "skull/blue";
        // One model per skull, stacked 6 units apart: three skulls sit at 0, 6 and 12 above the
        // starting height.
        for(int i = 0; i < d->carriedskulls; i++)
        {
            drawmodelinstance(&light, model, ANIM_BASE, o, 90 + d->yaw, 0, SKULLMODELFLAGS, nullptr, nullptr, 0, 0, 1);
            o.z += 6;
        }
    }
}

void collectclientmode::drawradarblips(const playerent *d, float x0)
{
    for(skullbase &b : bases)
        if(const char *image = skullbaseblip(b)) radarblip(image, d, b.o, x0, 22.5f, 0.05f, 0.05f);
    int shown = teamnumber(d->team);
    // The colour shows the carrier's side, not the skull's: an enemy carrier is red here although
    // the skulls drawn above that player are blue.
    const char *carrier = shown == localteam() ? "packages/hud/blip_red_skull.png" : "packages/hud/blip_blue_skull.png";
    for(playerent *o : players)
    {
        if(!o || o == d || o->state != CS_ALIVE || o->carriedskulls <= 0 || teamnumber(o->team) == shown) continue;
        radarblip(carrier, d, o->position, x0, 31.5f, 0.07f, 0.07f);
    }
}

void collectclientmode::drawmodehud(const playerent *d, int w, int h)
{
    if(d->state == CS_ALIVE && d->carriedskulls > 0)
    {
        bool quad = d->quadleft > 0;
        glPushMatrix();
        glScalef(2, 2, 1);
        // The matrix doubles coordinates, so 825 lands at 1650, just right of the icon that spans
        // 1490 to 1610. With quad damage both move 160 to the right. The pop must come before the
        // icon, which uses unscaled coordinates.
        drawtextf("%d", quad ? 905 : 825, 822, d->carriedskulls);
        glPopMatrix();
        drawhudicon(SKULLHUDICON, quad ? 1650 : 1490, 1650, 120);
    }
    radarclientmode::drawmodehud(d, w, h);
}
