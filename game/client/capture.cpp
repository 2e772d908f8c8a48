// The capture modes on the client: the bases as the server tells of them,
// where a player stands among them, the team scores, the ammunition asked
// for at an own base, the spawn near the front, and the bases drawn in the
// world and on the radar.
#include "game/client/client.h"
#include "engine/physics/physics.h"
#include "engine/effects/effects.h"
#include "engine/gui/gui.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "foundation/random.h"
#include "foundation/wire.h"

#include <cmath>

// The position in this array is a base's identity: updatebase takes the same index, writemodeitems
// sends the bases in this order, and the number shown to players is the index plus one. Removing
// or reordering entries after setupcapturebases would break all three.
growarray<capturebase> capturebases;
growarray<capturescore> capturescores;

namespace
{
enum { S_ITEMSPAWN = 13, S_BASECAPTURED = 52, S_BASELOST = 53 };
enum { ANIM_BASE = 164, BASEMODELFLAGS = 21 };
// The order matters to drawmodeworld: index 0 is for an unowned base, 1 for one held by another
// team and 2 for one held by the player's own team, whatever the teams are called.
const char *const basemodels[3] = { "base/neutral", "base/red", "base/blue" };

// An empty team name means nobody, so it is never the own team, and neither is any name before the
// local player exists.
bool ownteam(const char *team) { return player1 && team[0] && !strcmp(team, player1->team); }

vec3 feetof(const playerent *d)
{
    // The position is at the eye, so the eye height comes off to give the point that base
    // distances are measured from.
    vec3 feet = d->position;
    feet.z -= d->eyeheight;
    return feet;
}
} // namespace

// The ammunition type is used as I_SHELLS + ammotype - 1, so 1 gives I_SHELLS itself and 6 the
// fifth item after it. A base outside the range stays in the array to keep the indices steady, but
// it is not drawn, tethered to or asked for ammunition.
bool validbase(const capturebase &b) { return b.ammotype >= 1 && b.ammotype <= 6; }

// The zone is an upright cylinder around the base, 64 units in radius and 24 up or down from the
// feet. Comparing squares avoids a root: offsets of 40 and 48 give 3904, which is within 4096.
bool insidebase(const capturebase &b, const playerent *d)
{
    vec3 feet = feetof(d);
    float dx = b.o.x - feet.x, dy = b.o.y - feet.y;
    return dx * dx + dy * dy <= 64.0f * 64.0f && fabsf(b.o.z - feet.z) <= 24.0f;
}

// Adds an entry when the team has none yet, so it suits writing a score. To read one, teamscoreof
// returns 0 for an unknown team and leaves the list alone.
capturescore &capturescoreof(const char *team)
{
    for(capturescore &s : capturescores) if(!strcmp(s.team, team)) return s;
    capturescore &s = capturescores.add();
    copytext(s.team, team, sizeof(s.team));
    return s;
}

// Starts both lists afresh from the map's BASE entities, in entity order. Bases with an unusable
// ammunition type are added too, since leaving them out would shift the number of each later base.
void setupcapturebases()
{
    capturebases.shrink(0);
    capturescores.shrink(0);
    for(int i = 0; i < entitycount(); i++)
    {
        const worldentity *e = entityat(i);
        if(!e || e->type != BASE) continue;
        capturebase &b = capturebases.add();
        b.o = e->o;
        b.ammotype = e->attr1;
        // This spot starts at the base's origin, is moved by modeltop for the neutral model and
        // then lifted by 3. Flames, labels, sparks, icons and tethers are all placed relative to
        // it.
        b.ammospot = b.o;
        modeltop(b.ammospot, "base/neutral");
        b.ammospot.z += 3;
        textbuf alias;
        // The alias number is the entity's second attribute, not its place in the array: an
        // attribute of 3 reads base_3. With no alias, messages and labels use the base's number
        // instead.
        formatbuf(alias, "base_%d", int(e->attr2));
        const char *name = aliastext(alias);
        if(name) copytext(b.basename, name, sizeof(b.basename));
    }
}

// "captured base 3", "captured north (3)" or "captured north", after the team.
static void announcebase(const char *team, const char *what, const capturebase &b, int n)
{
    const char *who = teammarkedtext(team, team);
    if(!b.basename[0]) consoleprint(CON_GAMEINFO, "%s %s base %d", who, what, n);
    else if(basenumbers) consoleprint(CON_GAMEINFO, "%s %s %s (%d)", who, what, b.basename, n);
    else consoleprint(CON_GAMEINFO, "%s %s %s", who, what, b.basename);
}

// Takes a base's new state and announces what differs from the stored one. An empty owner or enemy
// means no team. A base passing straight from one team to another reports only the capture; "lost"
// is for a base that becomes neutral.
void updatebase(int i, const char *owner, const char *enemy, int converted, int ammo)
{
    // An index that matches no base on this map is ignored.
    if(i < 0 || i >= capturebases.length()) return;
    capturebase &b = capturebases[i];
    int n = i + 1;
    // The comparison, and the "lost" message naming the former owner, need the old value, so they
    // must come before the copies below.
    bool changed = strcmp(owner, b.owner) != 0;
    if(owner[0] && changed)
    {
        announcebase(owner, "captured", b, n);
        if(ownteam(owner)) playgamesound(S_BASECAPTURED);
    }
    else if(!owner[0] && b.owner[0])
    {
        announcebase(b.owner, "lost", b, n);
        if(ownteam(b.owner)) playgamesound(S_BASELOST);
    }
    if(changed)
    {
        int colour = !owner[0] ? 0x208020 : ownteam(owner) ? 0x2020FF : 0x802020;
        addsplash(PART_SPARKS, 200, 250, b.ammospot, colour, 0.24f, 150, 2);
    }
    copytext(b.owner, owner, sizeof(b.owner));
    copytext(b.enemy, enemy, sizeof(b.enemy));
    b.converted = converted;
    // Only a rise in ammunition makes the sound and the floating icon; a drop is stored silently.
    if(ammo > b.ammo)
    {
        playgamesound(S_ITEMSPAWN, &b.o);
        const itemstat *is = validbase(b) ? itemstatof(I_SHELLS + b.ammotype - 1) : nullptr;
        if(is)
        {
            vec3 o = b.ammospot;
            o.z += 6;
            // The icon number is split by four into two cell indices: icon 6 gives 2 and 1.
            addiconparticle(o, is->icon % 4, is->icon / 4, PART_ITEMICON, 2000, 0xFFFFFF, 2.0f, -8);
        }
    }
    b.ammo = ammo;
}

void captureclientmode::loadmodeassets()
{
    // The match begins after the map's own preload ran: load them now
    // rather than leave them queued until the next map.
    for(const char *name : basemodels) queuepreload(name);
    loadqueuedmodels(true);
    precachesound(S_BASECAPTURED);
    precachesound(S_BASELOST);
}

int captureclientmode::spawndelay(const playerent *d)
{
    // tryrespawn waits only while the delay is above 0, so -1 lets the player spawn at once.
    if(m_regencapture(currentmode)) return -1;
    // Whole seconds left of a five-second wait: 3200 ms after the last pain the division gives 3,
    // leaving 2.
    return std::max(0, 5 - (gamemillis - d->lastpaintime) / 1000);
}

// Asks for ammunition once per visit to an own base. ammorefillbase remembers the base already
// dealt with, so standing still doesn't queue a message each frame.
void captureclientmode::touchmodeitems(playerent *d)
{
    if(d != player1 || d->state != CS_ALIVE || !autorepammo || m_regencapture(currentmode)) return;
    vec3 feet = feetof(d);
    for(int i = 0; i < capturebases.length(); i++)
    {
        const capturebase &b = capturebases[i];
        if(!validbase(b) || !insidebase(b, d) || !ownteam(b.owner) || b.o.dist(feet) >= 12)
            continue;
        if(d->ammorefillbase != i)
        {
            const itemstat *is = itemstatof(I_SHELLS + b.ammotype - 1);
            if(b.ammo > 0 && d->ammo[b.ammotype] < is->max) queuemessage(msg::ammorefill, "rc", d);
            // Set even when nothing was asked for, so a player who arrives with full ammunition,
            // or at an empty base, must step away and return to ask again.
            d->ammorefillbase = i;
        }
        return;
    }
    // Near no own base any more: forget the last one, so that coming back counts as a new visit.
    d->ammorefillbase = -1;
}

// The distance from base p to the nearest base another team owns (1e10 none).
static float nearestenemybase(const capturebase &p)
{
    float best = 1e10f;
    for(const capturebase &b : capturebases)
        if(b.owner[0] && strcmp(b.owner, p.owner)) best = std::min(best, p.o.dist(b.o));
    return best;
}

// Chooses the base a team spawns at, or -1 for none. Regen capture takes the uncontested base
// farthest from the enemy's bases, the other modes the one nearest to them.
int capturespawnbase(const char *team, bool regen)
{
    int best = -1;
    // The start value must lose to a real distance in either direction. When no other team owns a
    // base, each distance is 1e10: regen still accepts it, but the strict "less than" of the other
    // modes does not.
    float bestdist = regen ? -1 : 1e10f;
    for(int i = 0; i < capturebases.length(); i++)
    {
        const capturebase &b = capturebases[i];
        if(strcmp(b.owner, team) || !b.owner[0] || b.enemy[0]) continue;
        float d = nearestenemybase(b);
        if(regen ? d > bestdist : d < bestdist) { best = i; bestdist = d; }
    }
    if(regen || best >= 0) return best;
    // Second try, for the modes other than regen: contested bases now count as well.
    for(int i = 0; i < capturebases.length(); i++)
    {
        const capturebase &b = capturebases[i];
        if(strcmp(b.owner, team) || !b.owner[0]) continue;
        float d = nearestenemybase(b);
        if(d < bestdist) { best = i; bestdist = d; }
    }
    if(best >= 0) return best;
    // Reached when no distance was below 1e10. The first contested base of the team is taken, and
    // if there is none the caller uses an ordinary start.
    for(int i = 0; i < capturebases.length(); i++)
    {
        const capturebase &b = capturebases[i];
        if(b.owner[0] && !strcmp(b.owner, team) && b.enemy[0]) return i;
    }
    return -1;
}

void captureclientmode::choosespawn(playerent *d)
{
    int base = capturespawnbase(d->team, m_regencapture(currentmode));
    if(base < 0)
    {
        placeatstart(*d, -1, 0);
        return;
    }
    const vec3 &o = capturebases[base].o;
    int nearest = -1, second = -1;
    float nearestdist = 1e16f, seconddist = 1e16f;
    for(int i = 0; i < entitycount(); i++)
    {
        const worldentity *e = entityat(i);
        // Only starts whose second attribute is 0 are considered here.
        if(!e || e->type != ET_PLAYERSTART || e->attr2) continue;
        float dist = e->o.dist(o);
        if(dist < nearestdist)
        {
            // The former nearest moves down to second place. Distances of 50, 30 and 40 in that
            // order end as 30 and 40.
            second = nearest;
            seconddist = nearestdist;
            nearest = i;
            nearestdist = dist;
        }
        else if(dist < seconddist)
        {
            second = i;
            seconddist = dist;
        }
    }
    // A coin toss between the two closest starts varies where players appear. With a single usable
    // start, second is still -1, the same argument as in the fallback above.
    placeatstart(*d, nextrandom() & 1 ? nearest : second, 0);
}

void captureclientmode::writemodeitems(outpacket &p)
{
    packint(p, msg::baselist);
    packint(p, capturebases.length());
    for(const capturebase &b : capturebases)
    {
        packint(p, b.ammotype);
        // Coordinates travel as whole sixteenths of a unit: 100.53 becomes 1608, which stands for
        // 100.5.
        packint(p, int(b.o.x * 16));
        packint(p, int(b.o.y * 16));
        packint(p, int(b.o.z * 16));
    }
}

int captureclientmode::teamscoreof(const char *team)
{
    for(const capturescore &s : capturescores) if(!strcmp(s.team, team)) return s.total;
    return 0;
}

void captureclientmode::collectteamscores(growarray<teamscoreentry> &list)
{
    for(const capturescore &s : capturescores) list.add({ s.team, s.total });
}

// --- The radar ------------------------------------------------------------------------

void basebliplocation(const playerent *d, const vec3 &q, float x0, float s, float camerayaw, float &x, float &y)
{
    // Dividing by the radar scale makes 1 the distance from the centre to the rim.
    float r = radarscale();
    float dx = (d->position.x - q.x) / r, dy = (d->position.y - q.y) / r;
    // A far base is pulled in along its own direction, so it still shows where to go. The margin s
    // leaves room for the mark: the limit is 0.9 for images and 0.85 for numbers. It is above
    // zero, so the division below never meets a zero length.
    float len = sqrtf(dx * dx + dy * dy), most = 0.95f - s;
    if(len >= most)
    {
        dx *= most / len;
        dy *= most / len;
    }
    // Turning by the negative camera yaw makes the radar rotate with the view.
    float a = -camerayaw * float(M_PI / 180), c = cosf(a), sn = sinf(a);
    x = x0 + RADARSIZE / 2 + RADARSIZE / 2 * (c * dx - sn * dy);
    y = RADARY + RADARSIZE / 2 + RADARSIZE / 2 * (sn * dx + c * dy);
}

void captureclientmode::drawradarblips(const playerent *d, float x0)
{
    static const char *const fonts[3] = { "digit_blue", "digit_grey", "digit_red" };
    static const char *const images[3] = { "packages/hud/blip_blue.png", "packages/hud/blip_grey.png",
                                           "packages/hud/blip_red.png" };
    bool numbers = basenumbers != 0;
    float s = numbers ? 0.1f : 0.05f, yaw = radaryaw();
    bool blink = gamemillis % 1000 >= 500;
    if(numbers) savefont();
    // Blue for the player's team, grey for neutral, red for the others; while
    // blinking, contested bases leave those passes for a red one of their own.
    for(int pass = 0; pass < 4; pass++)
    {
        if(pass == 3 && !blink) break;
        int colour = pass == 3 ? 2 : pass;
        float scale = 1;
        if(numbers)
        {
            // A missing font skips only this colour's pass, and the saved font is still restored
            // at the end.
            if(!selectfont(fonts[colour])) continue;
            float space = textwidth(" ");
            // Scales the font until a space is 45 units wide, so a space of 15 gives 3. A zero
            // width falls back to 1.
            scale = space > 0 ? 45 / space : 1;
        }
        else bindtexture(images[colour], 3);
        for(int i = 0; i < capturebases.length(); i++)
        {
            const capturebase &b = capturebases[i];
            if(!validbase(b)) continue;
            if(pass == 3)
            {
                // Only bases under attack by another team turn red here. One that the player's own
                // team is taking is left out of all passes in this half second, so it blinks off
                // instead.
                if(!b.enemy[0] || !strcmp(b.enemy, d->team)) continue;
            }
            else
            {
                if(blink && b.enemy[0]) continue;
                int kind = !b.owner[0] ? 1 : !strcmp(b.owner, d->team) ? 0 : 2;
                if(kind != pass) continue;
            }
            float x, y;
            basebliplocation(d, b.o, x0, s, yaw, x, y);
            if(!numbers)
            {
                drawblip(x - 11.25f, y - 11.25f, 22.5f);
                continue;
            }
            char label[16];
            formatbuf(label, "%d", i + 1);
            float tw, th;
            textbounds(label, tw, th);
            glPushMatrix();
            glTranslatef(x, y, 0);
            glScalef(scale, scale, 1);
            drawstring(label, int(-tw / 2), int(-th / 2), 255, 255, 255);
            glPopMatrix();
        }
    }
    if(numbers) restorefont();
}

// --- The bases in the world -------------------------------------------------------------

// The lightning from a player to the base it stands in, with a flash where
// it starts and where it ends.
static void drawtethers(playerent *d)
{
    // The base touched in the previous call tells entering and leaving apart: going from -1 to a
    // base flashes at the player for the start, going back to -1 flashes for the end.
    int old = d->touchedbase;
    d->touchedbase = -1;
    vec3 from = d->position;
    // Moves from the eye to the middle of the body: with 1 unit above the eye and 14 below, the
    // tether starts 6.5 below it.
    from.z += (d->aboveeye - d->eyeheight) / 2;
    bool mate = player1 && !strcmp(d->team, player1->team);
    int flash = mate ? 0x2020FF : 0x802020;
    if(d->state == CS_ALIVE)
    {
        for(int i = 0; i < capturebases.length(); i++)
        {
            const capturebase &b = capturebases[i];
            if(!validbase(b) || !insidebase(b, d)) continue;
            // A tether needs the player's team to own the base or to be the one taking it.
            if(strcmp(b.owner, d->team) && strcmp(b.enemy, d->team)) continue;
            if(d->touchedbase < 0 && (materialat(feetof(d)) & 0xE0) == 0x60) break;
            vec3 to = b.ammospot;
            to.z -= 9.4f;
            addlineparticle(from, to, 0, PART_LIGHTNING, mate ? 0x2222FF : 0xFF2222, 1, nullptr);
            if(old < 0)
            {
                addfireball(from, 4.8f, PART_EXPLOSION, 250, flash, 4.8f);
                addsplash(PART_SPARKS, 50, 250, from, flash, 0.24f, 150, 2);
            }
            d->touchedbase = i;
        }
    }
    if(d->touchedbase < 0 && old >= 0)
    {
        addfireball(from, 4.8f, PART_EXPLOSION, 250, flash, 4.8f);
        addsplash(PART_SPARKS, 50, 250, from, flash, 0.24f, 150, 2);
    }
}

int baseinfotext(capturebase &b, int n)
{
    // A neutral base that is being taken shows the name of the team taking it, and the colour
    // follows that team too.
    const char *team = b.owner[0] ? b.owner : b.enemy;
    if(team[0])
    {
        if(b.basename[0] && basenumbers) formatbuf(b.infotext, "%s (%d): %s", b.basename, n, team);
        else if(b.basename[0]) formatbuf(b.infotext, "%s: %s", b.basename, team);
        else formatbuf(b.infotext, "base %d: %s", n, team);
        return ownteam(team) ? 0x6496FF : 0xFF4B19;
    }
    if(b.basename[0] && basenumbers) formatbuf(b.infotext, "%s (%d)", b.basename, n);
    else if(b.basename[0]) copytext(b.infotext, b.basename, sizeof(b.infotext));
    else formatbuf(b.infotext, "base %d", n);
    return 0x1EC850;
}

void captureclientmode::drawmodeworld()
{
    if(capturetether && canaddparticles())
    {
        // The local player is skipped in the loop and handled after it, so its tether is added
        // once.
        for(playerent *d : players) if(d && d != player1) drawtethers(d);
        if(player1) drawtethers(player1);
    }
    bool regen = m_regencapture(currentmode);
    for(int i = 0; i < capturebases.length(); i++)
    {
        capturebase &b = capturebases[i];
        if(!validbase(b)) continue;
        int n = i + 1;
        bool own = ownteam(b.owner);
        const char *model = !b.owner[0] ? basemodels[0] : own ? basemodels[2] : basemodels[1];
        drawmodelinstance(&b.light, model, ANIM_BASE, b.o, 0, 0, BASEMODELFLAGS, nullptr, nullptr, 0, 0, 1);
        int flame = !b.owner[0] ? 0x208020 : own ? 0x2020FF : 0x802020;
        vec3 flamespot = b.ammospot;
        flamespot.z -= 4.5f;
        addflame(PART_FLAMES, flamespot, 1, 0.5f, flame, 3, 2, 200, 600, -15);
        const char *ammomodel = itemmodelname(I_SHELLS + b.ammotype - 1);
        if(ammomodel && !regen)
        {
            for(int k = 0; k < b.ammo; k++)
            {
                // The items circle the base once every 4 seconds, a fifth of a turn apart. At 1000
                // ms item 1 stands at 0.25 + 0.2 = 0.45 of a turn. A sixth item would fall on the
                // first.
                float a = float(2 * M_PI) * (gamemillis / 4000.0f + k / 5.0f);
                vec3 o(b.o.x + 10 * cosf(a), b.o.y + 10 * sinf(a), b.o.z + 4);
                drawmodelinstance(nullptr, ammomodel, ANIM_BASE, o, 0, 0, BASEMODELFLAGS, nullptr, nullptr, 0, 0, 1);
            }
        }
        else if(ammomodel)
        {
            vec3 top(0, 0, 0);
            modeltop(top, ammomodel);
            vec3 o = b.ammospot;
            // Lowers the model by half its height to centre it on the spot, with a slight bob of a
            // twentieth of a unit either way.
            o.z -= top.z / 2 - sinf(gamemillis / 100.0f) / 20;
            drawmodelinstance(nullptr, ammomodel, ANIM_BASE, o, gamemillis / 10.0f, 0, BASEMODELFLAGS, nullptr, nullptr,
                              0, 0, 1);
        }
        int colour = baseinfotext(b, n);
        vec3 label = b.ammospot;
        label.z += 5;
        // The particle keeps the pointer: the label lives in the base.
        if(b.infotext[0]) addlabelparticle(label, b.infotext, PART_TEXT, 1, colour, 2.0f, 0);
        if(b.enemy[0])
        {
            vec3 meter = label;
            meter.z += 3;
            // The meter of an owned base is full at 28 and that of a neutral one at 14, so a count
            // of 7 shows a quarter or a half. An owned base passes two colours, a neutral one only
            // that of the team taking it.
            if(b.owner[0])
                addmeter(meter, b.converted / 28.0f, PART_METERVS, 1, own ? 0xFF1932 : 0x3219FF, own ? 0x3219FF : 0xFF1932,
                         2.0f);
            else addmeter(meter, b.converted / 14.0f, PART_METER, 1, ownteam(b.enemy) ? 0x3219FF : 0xFF1932, 0, 2.0f);
        }
    }
}
