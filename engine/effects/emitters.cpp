// The map's particle emitters: one per particles entity, culled by distance,
// view and visibility, emitting on the emission clock and replaying what
// they missed while culled; the effects an entity's attributes describe;
// the lens flares of flare and light entities; the edit-mode labels.
#include "engine/effects/particlesimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/visibility/visibility.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"
#include "foundation/random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Drives the map's particle effects once per frame. updateemitters rebuilds the list if it was
// cleared, advances the emission clock, empties the flare list and then walks the emitters, where
// emitfromentity turns an entity's attributes into particles or flares. Seeding runs the same
// emission ahead of time with seedingemitter set, to get the bounds and longest fade that culling
// relies on later. emitframe and emissionoffset are shared state read by canemitnow, so the clock
// has to be set before emission and the offset put back to zero after a replay.
growarray<mapemitter> mapemitters;
// Starts true, so the first updateemitters builds the list even if clearemitters was not called.
static bool emittersdirty = true;
int lastemitframe = 0;
int emittedemitters = 0, replayedemitters = 0;

static bool inwaterview() { return inreflection || inrefraction; }
// A non-zero emissionoffset marks a replay step, which may emit on a frame that is off the clock.
static bool canemitnow() { return !inwaterview() && (emitframe || emissionoffset); }

// Builds one emitter for each ET_PARTICLES entity. An emitter keeps a pointer to its entity, so
// the list must be cleared before that entity goes away.
void buildemitters()
{
    mapemitters.shrink(0);
    growarray<worldentity *> &ents = mapentities();
    for(int i = 0; i < ents.length(); i++)
    {
        worldentity *e = ents[i];
        if(e->type != ET_PARTICLES) continue;
        mapemitter &m = mapemitters.add();
        m = mapemitter();
        m.entity = e;
        m.box.bbmin = m.box.bbmax = e->o;
        // A maxfade of -1 marks bounds that are not seeded yet. The culling test asks for 0 or
        // more, so such an emitter is still run instead of being judged by a box that is a single
        // point.
        m.box.maxfade = -1;
        // fireballrenderer::growemitterbox reads this copy, since its arguments carry a size but
        // not how far the explosion will grow.
        m.box.attr2 = e->attr2;
    }
    emittersdirty = false;
}

void clearemitters()
{
    mapemitters.shrink(0);
    emittersdirty = true;
}

// Measures an emitter by running its effect over seedparticles milliseconds while seedingemitter
// points at its box. With seedparticles 3000 and emitmillis 17 the step is min(300, 17) = 17,
// which makes 177 runs.
void seedemitter(mapemitter &m)
{
    seedingemitter = &m.box;
    // A seeding step of at least 1 ms, so small settings end too.
    for(int t = 0; t < seedparticles; t += std::max(std::min(seedparticles / 10, emitmillis), 1))
        emitfromentity(*m.entity);
    seedingemitter = nullptr;
    // Puts the last emission before time zero, so an emitter culled from the start of the game
    // clock counts as having missed time and is replayed when first seen.
    m.lastemit = -seedparticles;
    m.centre = (m.box.bbmin + m.box.bbmax) * 0.5f;
    m.radius = m.box.bbmin.dist(m.box.bbmax) / 2;
    // Rounds the low corner down and the high corner up so that the integer box encloses the float
    // one: -1.5 to 2.2 becomes a start of -2 and a size of 3 - (-2) = 5.
    m.cullmin = ivec3(int(floorf(m.box.bbmin.x)), int(floorf(m.box.bbmin.y)), int(floorf(m.box.bbmin.z)));
    m.cullsize = ivec3(int(ceilf(m.box.bbmax.x)) - m.cullmin.x, int(ceilf(m.box.bbmax.y)) - m.cullmin.y,
                       int(ceilf(m.box.bbmax.z)) - m.cullmin.z);
    if(dbgpseed) consoleprint(CON_DEBUG, "radius: %f, maxfade: %d", m.radius, m.box.maxfade);
}

void seedallemitters()
{
    buildemitters();
    // Effects guarded by canemitnow return early off the clock, so without this they would add
    // nothing to the bounds.
    emitframe = true;
    for(int i = 0; i < mapemitters.length(); i++) seedemitter(mapemitters[i]);
}

// Takes each emitter through the distance test, the view and visibility test, then emission and
// replay. emitfromentity is called on frames off the clock too, because flares are collected
// afresh every frame; emitshape holds itself back through canemitnow.
static void emitmapemitters()
{
    particlecounter = 0;
    emittedemitters = replayedemitters = 0;
    vec3 camera = particlecamera();
    for(int i = 0; i < mapemitters.length(); i++)
    {
        mapemitter &m = mapemitters[i];
        if(camera.dist(m.entity->o) > maxparticledistance)
        {
            // Moves the last emission along with the clock, so time spent out of range is not
            // replayed when the camera returns.
            m.lastemit = gamemillis;
            continue;
        }
        if(cullparticles && m.box.maxfade >= 0 &&
           (sphereculled(m.centre, m.radius) || hiddenbypvs(m.cullmin, m.cullsize)))
        {
            // lastemit is left alone here: a lastcull later than lastemit is what tells the replay
            // below that emission was missed.
            m.lastcull = gamemillis;
            continue;
        }
        emitfromentity(*m.entity);
        if(replayparticles && m.box.maxfade > 5 && m.lastcull > m.lastemit)
        {
            // Offsets are times before now, cut off at maxfade because older particles would have
            // faded already. With emitmillis 17, lastemit 900, gamemillis 1000 and maxfade 500
            // they are -83, -66, -49, -32 and -15, so five replays.
            for(emissionoffset = std::max(m.lastemit + emitmillis - gamemillis, -m.box.maxfade); emissionoffset < 0;
                emissionoffset += emitmillis)
            {
                emitfromentity(*m.entity);
                replayedemitters++;
            }
            // The loop can end above zero, at 2 in that example, and a leftover offset would make
            // canemitnow true for the emitters that follow.
            emissionoffset = 0;
        }
        emittedemitters++;
        m.lastemit = gamemillis;
    }
    if(dbgpcull && (emitframe || replayedemitters > 0) && particlecounter)
        consoleprint(CON_DEBUG, "%d emitters, %d particles", emittedemitters, particlecounter);
}

static void drawentitydisplay()
{
    growarray<worldentity *> &ents = mapentities();
    for(int i = 0; i < entselection.length(); i++)
    {
        int n = entselection[i];
        if(n < 0 || n >= ents.length()) continue;
        addtextparticle(ents[n]->o, entitylabel(*ents[n]), PART_TEXT, 1, 0xFF4B19, 2.0f, 0);
    }
    for(int i = 0; i < ents.length(); i++)
    {
        worldentity &e = *ents[i];
        if(e.type == ET_EMPTY) continue;
        addtextparticle(e.o, entitylabel(e), PART_TEXT, 1, 0x1EC850, 2.0f, 0);
        if(canaddparticles() && canemitnow())
            splashparticles(PART_EDITMARK, 0x3232FF, 150, 0.32f * particlesize / 100, 2, 40, e.o, 2);
    }
}

// The flare list is emptied before anything adds to it. Lights go first, so they take the limited
// flare slots ahead of the flare entities reached through emitmapemitters.
void updateemitters()
{
    if(emittersdirty) buildemitters();
    if(gamemillis - lastemitframe >= emitmillis)
    {
        emitframe = true;
        // Snaps to a multiple of emitmillis so that ticks do not drift with the frame rate: at
        // 1000 with a step of 17 this stores 986, and the next tick is due at 1003. A long frame
        // still gives a single tick.
        lastemitframe = gamemillis - gamemillis % emitmillis;
    }
    else emitframe = false;
    flarerenderer &flares = lensflares();
    flares.count = 0;
    flares.shine = gamemillis / 10;
    if(!editing && flarelights) addlightflares();
    // emitmapemitters resets these as well, but it is skipped in edit mode when showparticles is
    // off.
    emittedemitters = replayedemitters = 0;
    if(!editing || showparticles) emitmapemitters();
    if(editing) drawentitydisplay();
}

// --- The effects of one entity -------------------------------------------------------

int expandcolour(int c)
{
    // Widens three 4-bit channels to 8 bits each: 0xF80 becomes 0xFF8F0F. A zero digit gives 15,
    // so the darkest result is 0x0F0F0F, and bits above the low twelve are dropped.
    int r = (c >> 8) & 0xF, g = (c >> 4) & 0xF, b = c & 0xF;
    return (r * 16 + 15) << 16 | (g * 16 + 15) << 8 | (b * 16 + 15);
}

// Codes 0, 1 and 2 mean plus z, x and y; 3, 4 and 5 mean minus z, x and y. For d = 4, (4 + 2) % 3
// = 0 picks x and 4 > 2 makes it negative.
void directioncode(int d, int &axis, float &sign)
{
    // Codes below -2 still name an axis: the remainder in 0..2.
    axis = ((d + 2) % 3 + 3) % 3;
    sign = d > 2 ? -1.0f : 1.0f;
}

static vec3 alongdirection(const vec3 &p, int d, float l)
{
    int axis;
    float sign;
    directioncode(d, axis, sign);
    vec3 v = p;
    v[axis] += sign * l;
    return v;
}

// Gives an offset in steps of an eighth: for r = 2, draws of 0 to 31 become -2 to 1.875.
static float shapeoffset(int r) { return float(randomint(16 * r) - 8 * r) / 8; }

// Spawns up to count particles running between two points of a shape around p. The low five bits
// of code choose the shape, 0x20 swaps the two ends and 0x40 thins the effect with distance. Code
// 0x26 is shape 6 swapped: a cone whose particles run from the rim to its tip at p.
void emitshape(int type, int radius, int colour, int code, int count, int fade, const vec3 &p, float size,
               int gravity, int speed)
{
    if(!canemitnow()) return;
    partrenderer *pr = particlerenderertable[clampvalue(type, 0, NUMPARTICLETYPES - 1)];
    bool line = pr->kind() == PT_TAPE || pr->kind() == PT_LIGHTNING;
    // Thinning is off while seeding, so the measured bounds do not depend on where the camera
    // happens to be.
    bool invert = (code & 0x20) != 0, taper = (code & 0x40) && !seedingemitter;
    // Shapes come in groups of three that differ in orientation: shape % 3 picks axis a, and b and
    // c follow it in turn, so shape 7 has its ring in y and z and opens along x.
    int shape = code & 0x1F, a = shape % 3, b = (shape + 1) % 3, c = (shape + 2) % 3;
    float r = float(radius);
    vec3 camera = particlecamera();
    for(int i = 0; i < count; i++)
    {
        vec3 to(0, 0, 0), from;
        if(shape < 12)
        {
            const sincospair &sc = sincostable[randomint(360)];
            to[a] = r * sc.sine;
            to[b] = r * sc.cosine;
            to += p;
            // On a ring around p: below 3 particles go outwards from the centre, 3 to 5 run along
            // a cylinder 2r long, 6 to 8 open a cone towards plus c, and 9 to 11 towards minus c.
            if(shape < 3) from = p;
            else if(shape < 6)
            {
                from = to;
                to[c] += r;
                from[c] -= r;
            }
            else
            {
                from = p;
                to[c] += shape < 9 ? r : -r;
            }
        }
        else if(shape < 15)
        {
            to[a] = shapeoffset(radius);
            to[b] = shapeoffset(radius);
            to[c] = r;
            to += p;
            from = to;
            from[c] -= 2 * r;
        }
        else if(shape < 18)
        {
            to[a] = shapeoffset(radius);
            to += p;
            from = to;
            to[c] += r;
        }
        else if(shape < 21)
        {
            to[b] = shapeoffset(radius);
            to += p;
            from = to;
            to[c] += r;
        }
        else if(shape < 24)
        {
            // A direction on the sphere: e is the elevation from -90 to 90 degrees and z the angle
            // around the vertical axis.
            float e = 3.1415927f * float(randomint(1000) - 500) / 1000;
            float z = 6.2831855f * float(randomint(1000)) / 1000;
            to = p + vec3(-sinf(z) * cosf(e) * r, cosf(e) * cosf(z) * r, sinf(e) * r);
            from = p;
        }
        else if(shape < 27)
        {
            to[a] = randomfloat(2 * r) - r;
            to[b] = randomfloat(2 * r) - r;
            to += p;
            from = to;
        }
        else to = from = p;
        if(invert) std::swap(to, from);
        if(taper)
        {
            // Thins by horizontal distance: nothing is dropped up to 0.2 of maxparticledistance,
            // and the chance then falls with the square. At t = 0.6, q is 0.5 and about a quarter
            // of the particles remain.
            float t = vec3(from.x - camera.x, from.y - camera.y, 0).magnitude() / maxparticledistance;
            if(t > 0.2f)
            {
                float q = t < 1 ? 1 - (t - 0.2f) / 0.8f : 0;
                float chance = q * q * 65535;
                if(float(nextrandom() & 0xFFFF) > chance) continue;
            }
        }
        int f = 1 + randomint(3 * fade);
        if(line)
        {
            // Tapes and lightning take the far end as their second vector, where the other kinds
            // take a velocity.
            spawnparticle(from, to, f, type, colour, size, gravity);
            continue;
        }
        vec3 v = to - from;
        float len = v.magnitude();
        // Shapes from 24 up have both ends equal; they keep a zero velocity, and the test avoids
        // dividing by zero.
        if(len > 0.000001f) v *= speed / len;
        particle *np = spawnparticle(from, v, f, type, colour, size, gravity);
        if(pr->landdecal && np != &dummyparticle)
        {
            // Finds where the particle will land, looking at most 8 units down for a positive
            // landdecal and otherwise down to height 0. A ray that misses counts as the full
            // limit. From height 100 with a hit at 5, a positive landdecal stores 96.
            float limit = pr->landdecal > 0 ? 8 : std::max(0.0f, from.z);
            float dist = castray(from, vec3(0, 0, -1), limit, RAY_GLASS);
            if(dist < 0 || dist > limit) dist = limit;
            np->landheight = from.z - dist + (pr->landdecal > 0 ? 1 : 0);
        }
    }
}

// Projects p onto the view axis to get the centre. A sun's size grows with its distance, so it
// looks equally large from anywhere. Other flares fade from 1 on the axis to 0 at the cutoff: with
// flarecutoff 1000 and a squared offset of 250 the blend is 0.75. A negative blend means no flare.
void flareshape(const vec3 &p, const vec3 &camera, const vec3 &forward, bool sun, vec3 &centre, float &size,
                float &blend)
{
    centre = camera + forward * forward.dot(p - camera);
    if(sun)
    {
        size = p.dist(camera) * flaresize / 100;
        blend = 1;
    }
    else
    {
        // The squared distance off the axis, as the cutoff is meant.
        blend = flarecutoff > 0 ? (flarecutoff - p.squaredist(centre)) / flarecutoff : -1;
        size = flaresize / 5.0f;
    }
}

// A flare at p when nothing stands between it and the camera; a light's
// flare brings its own blend (radiusblend >= 0).
static void addentityflare(const vec3 &p, bool sun, bool sparkle, int r, int g, int b, float radiusblend)
{
    flarerenderer &flares = lensflares();
    vec3 camera = particlecamera(), centre;
    float size, blend;
    flareshape(p, camera, viewdir, sun, centre, size, blend);
    if(!sun && radiusblend >= 0) blend = radiusblend;
    // The cheap rejections come before the ray cast, and the capacity test keeps addflare from
    // being called on a full list.
    if(blend < 0 || flares.count >= flares.capacity) return;
    vec3 stop;
    if(!castraylos(p, camera, stop)) return;
    flares.addflare(p, centre, size, uchar(int(uchar(r) * blend)), uchar(int(uchar(g) * blend)),
                    uchar(int(uchar(b) * blend)), sparkle);
}

static void mapentityflare(const worldentity &e)
{
    int kind = ushort(e.attr1);
    bool sun = kind == 34 || kind == 35, sparkle = kind == 33 || kind == 35;
    int where = classifysphere(0, e.o);
    // Suns are accepted in the fogged range as well; other flares must be fully inside the view.
    if(sun ? where > VFC_FOGGED : where != VFC_INSIDE) return;
    addentityflare(e.o, sun, sparkle, e.attr2, e.attr3, e.attr4, -1);
}

void addlightflares()
{
    vec3 camera = particlecamera();
    growarray<worldentity *> &ents = mapentities();
    const growarray<int> &lights = lookuplightcache(int(camera.x), int(camera.y));
    for(int i = 0; i < lights.length(); i++)
    {
        int n = lights[i];
        // The cached light list holds entity indices, so range and type are checked before the
        // entity is used.
        if(n < 0 || n >= ents.length() || ents[n]->type != ET_LIGHT) continue;
        const worldentity &e = *ents[n];
        float radius = e.attr1;
        bool sun = e.attr1 == 0;
        float dist = e.o.dist(camera);
        int where = classifysphere(0, e.o);
        if(sun ? where > VFC_FOGGED : dist > radius || where != VFC_INSIDE) continue;
        // A light with radius 0 is treated as a sun, which also keeps this division from having a
        // zero divisor. Radius 200 at distance 50 gives a blend of 0.75, and it replaces the
        // off-axis fade.
        addentityflare(e.o, sun, sun, e.attr2, e.attr3, e.attr4, sun ? 1 : (radius - dist) / radius);
    }
}

void emitfromentity(const worldentity &e)
{
    int effect = ushort(e.attr1);
    switch(effect)
    {
        case 0:
        case 11:
        case 12:
        {
            float r = e.attr2 / 100.0f, h = e.attr3 / 100.0f;
            int colour = expandcolour(e.attr4);
            if(effect == 0)
            {
                // Zero attributes of effect 0 mean defaults. The radius is set first because the
                // height default derives from it: 1.5 gives 0.5, and the smoke below then starts 4
                // * 0.5 = 2 units up.
                if(!e.attr2) r = 1.5f;
                if(!e.attr3) h = r / 3;
                if(!e.attr4) colour = 0x903020;
            }
            if(effect != 12) flameparticles(PART_FLAMES, e.o, r, h, colour, 3, 2, 200, 600, -15);
            if(effect == 0)
                flameparticles(PART_SMOKE, vec3(e.o.x, e.o.y, e.o.z + 4 * std::min(r, h)), r, h, 0x303020, 1, 4, 100,
                               2000, -20);
            else if(effect == 12) flameparticles(PART_SMOKE, e.o, r, h, colour, 1, 4, 100, 2000, -20);
            break;
        }
        case 1:
        {
            vec3 start = alongdirection(e.o, e.attr2, float(randomint(10)));
            splashparticles(PART_STEAM, 0x897661, 50, 2.4f, 1, 200, start, -20);
            break;
        }
        case 2:
        {
            int colour;
            if(e.attr3 > 0) colour = expandcolour(e.attr3);
            else
            {
                // Zero or negative values select one of four water materials: 0 is MAT_WATER
                // itself, and -3 or less is the fourth. An all-black waterfall colour falls back
                // to the water colour.
                int mat = MAT_WATER + std::min(-int(e.attr3), 3);
                const uchar *c = getwaterfallcolour(mat);
                if(!c[0] && !c[1] && !c[2]) c = getwatercolour(mat);
                colour = c[0] << 16 | c[1] << 8 | c[2];
            }
            vec3 start = alongdirection(e.o, e.attr2, float(randomint(10)));
            splashparticles(PART_TRAIL, colour, 150, 0.6f, 4, 200, start, 2);
            break;
        }
        case 3:
            // Growth is written to the returned particle, as spawnparticle has no argument for it.
            spawnparticle(e.o, vec3(0, 0, 1), 1, PART_EXPLOSION, expandcolour(e.attr3), 4, 0)->growth = e.attr2 + 1.0f;
            break;
        case 4:
        case 7:
        case 9:
        case 10:
        case 13:
        {
            static const struct { int type; float size; int gravity; } kinds[] = {
                { PART_STREAK, 0.28f, 0 }, { PART_LIGHTNING, 1.0f, 0 }, { PART_STEAM, 2.4f, -20 },
                { PART_TRAIL, 0.6f, 2 },   { PART_SNOW, 0.5f, 20 } };
            int k = effect == 4 ? 0 : effect == 7 ? 1 : effect == 9 ? 2 : effect == 10 ? 3 : 4;
            int colour = expandcolour(e.attr4);
            // From 256 up attr2 carries a shape code, so 262 is shape 6; below that it is a
            // direction code for a single particle of length attr3 + 1.
            if(e.attr2 >= 256)
                emitshape(kinds[k].type, std::max(1, e.attr3 + 1), colour, e.attr2 - 256, 5,
                          e.attr5 > 0 ? std::min(int(e.attr5), 10000) : 200, e.o, kinds[k].size, kinds[k].gravity, 200);
            else
            {
                vec3 end = alongdirection(e.o, e.attr2, float(std::max(0, e.attr3 + 1)));
                spawnparticle(e.o, end, 1, kinds[k].type, colour, kinds[k].size, kinds[k].gravity);
            }
            break;
        }
        case 5:
        case 6:
        {
            particle *p = spawnparticle(e.o, vec3(0, 0, 1), 1, effect == 5 ? PART_METER : PART_METERVS,
                                        expandcolour(e.attr3), 2, 0);
            int c2 = expandcolour(e.attr4);
            p->colour2[0] = uchar(c2 >> 16);
            p->colour2[1] = uchar(c2 >> 8);
            p->colour2[2] = uchar(c2);
            p->progress = uchar(clampvalue(int(e.attr2), 0, 100));
            break;
        }
        case 32:
        case 33:
        case 34:
        case 35:
            mapentityflare(e);
            break;
        default:
            // In edit mode drawentitydisplay labels the entity already, so the notice is left to
            // normal play.
            if(!editing)
            {
                textbuf text;
                formatbuf(text, "particles %d?", effect);
                addtextparticle(e.o, text, PART_TEXT, 1, 0x6496FF, 2.0f, 0);
            }
            break;
    }
}

// Writes the attributes in the order they are stored, with colours as three hex digits to match
// expandcolour. buf must hold TEXTBUFLEN bytes; for an effect not listed it is left untouched and
// false is returned.
bool particleentinfo(const worldentity &e, char *buf)
{
    int effect = ushort(e.attr1);
    const char *name = enttypename(e.type);
    switch(effect)
    {
        case 0: case 4: case 7: case 8: case 9: case 10: case 11: case 12: case 13:
            snprintf(buf, TEXTBUFLEN, "%s %d %d %d 0x%.3hX %d", name, effect, e.attr2, e.attr3, ushort(e.attr4),
                     e.attr5);
            return true;
        case 5: case 6:
            snprintf(buf, TEXTBUFLEN, "%s %d %d 0x%.3hX 0x%.3hX %d", name, effect, e.attr2, ushort(e.attr3),
                     ushort(e.attr4), e.attr5);
            return true;
        case 3:
            snprintf(buf, TEXTBUFLEN, "%s %d %d 0x%.3hX %d %d", name, 3, e.attr2, ushort(e.attr3), e.attr4, e.attr5);
            return true;
        default:
            return false;
    }
}

// The world's entity links and entity descriptions reach the effects here.
static bool hookworldeffects()
{
    clearemittershook = clearemitters;
    particleentinfohook = particleentinfo;
    return true;
}
// Exists for its initialiser, which installs the hooks during static initialisation.
[[maybe_unused]] static bool worldeffectshooked = hookworldeffects();
