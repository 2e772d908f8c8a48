// The particle creation functions: whether particles may be made now, how
// many, where, moving how and living how long. What the game asks for is
// also noted in the effect reports.
#include "engine/effects/particlesimpl.h"
#include "engine/physics/physics.h"
#include "engine/view/view.h"
#include "engine/surface/surface.h"
#include "foundation/random.h"

#include <algorithm>
#include <cstring>

// Turns effect requests into particle records held by the renderers. The add functions check
// canaddparticles, several of them filling an effect report as well, and all of them lead to
// spawnparticle, which passes the request to the renderer of its type. While seedingemitter is
// set, that step only widens the emitter's box. Whenever no particle is made, the caller gets the
// shared dummyparticle, so it can write the record's extra fields without a null test.
emitterbox *seedingemitter = nullptr;
bool emitframe = false;
int particlecounter = 0;
particle dummyparticle;

// The divisor is 2^24 - 1, the largest masked value, so both 0 and x can come out.
float randomfloat(float x) { return float(double(x) * double(nextrandom() & 0xFFFFFF) / 16777215.0); }

bool canaddparticles() { return !gamemodelsdrawn && !inshadowmap; }

static bool inwaterview() { return inreflection || inrefraction; }

// A type outside the table falls to the first or last renderer instead of indexing past the array.
static partrenderer *rendererof(int type) { return particlerenderertable[clampvalue(type, 0, NUMPARTICLETYPES - 1)]; }

particle *spawnparticle(const vec3 &o, const vec3 &d, int fade, int type, int colour, float size, int gravity)
{
    partrenderer *r = rendererof(type);
    if(seedingemitter)
    {
        r->growemitterbox(*seedingemitter, o, d, fade, size, gravity);
        return &dummyparticle;
    }
    // emissionoffset shifts the birth, so a negative sum means a life that is already over: an
    // offset of -500 with a fade of 300 ended 200 ms ago.
    if(fade + emissionoffset < 0) return &dummyparticle;
    particle *p = r->spawn(o, d, fade, colour, size, gravity);
    if(!p) return &dummyparticle;
    particlecounter++;
    return p;
}

void splashparticles(int type, int colour, int radius, float size, int count, int fade, const vec3 &o, int gravity)
{
    // Seeding ignores the distance, because the box has to be measured wherever the camera is.
    if(!seedingemitter && particlecamera().dist(o) > maxparticledistance) return;
    float landheight = -1;
    int landdecal = rendererof(type)->landdecal;
    if(landdecal)
    {
        // One ray from the origin serves the whole splash, and a miss counts as 8 units. With o.z
        // at 100 and ground 5 below, landheight is 95, or 96 for a renderer that leaves decals.
        float dist = castray(o, vec3(0, 0, -1), 8, RAY_GLASS);
        if(dist < 0 || dist > 8) dist = 8;
        landheight = o.z - dist + (landdecal > 0 ? 1 : 0);
    }
    int fmax = 3 * fade;
    for(int i = 0; i < count; i++)
    {
        int x, y, z;
        // Draws again until the point lies within the sphere, so the directions don't bunch
        // towards the corners of the cube.
        do
        {
            x = randomint(2 * radius) - radius;
            y = randomint(2 * radius) - radius;
            z = randomint(2 * radius) - radius;
        } while(x * x + y * y + z * z > radius * radius);
        // Small counts get random lifetimes, which also keeps count - 1 from being zero in the
        // division. Larger ones are spread evenly from fmax down to 1: with a fade of 100 and a
        // count of 11, the first lives 300 ms and the last 1 ms.
        int f = count < 10 ? 1 + randomint(fmax) : fmax - (i * (fmax - 1)) / (count - 1);
        spawnparticle(o, vec3(float(x), float(y), float(z)), f, type, colour, size, gravity)->landheight = landheight;
    }
}

void flameparticles(int type, const vec3 &o, float radius, float height, int colour, int density, float scale,
                    float speed, float fade, int gravity)
{
    // Flames are made only on emitting frames, unless a non-zero emissionoffset shows that the
    // emitter is being run at another time.
    if(inwaterview() || (!emitframe && !emissionoffset)) return;
    float size = scale * std::min(radius, height);
    // Velocity is in units per 5000 ms, so a speed of 200 rises 40 units a second; a height below
    // 1 slows it.
    vec3 d(0, 0, std::min(1.0f, height) * speed);
    int fmax = std::max(int(height * fade), 1);
    for(int i = 0; i < density; i++)
    {
        vec3 s = o;
        s.x += randomfloat(2 * radius) - radius;
        s.y += randomfloat(2 * radius) - radius;
        spawnparticle(s, d, 1 + randomint(fmax), type, colour, size, gravity);
    }
}

// Sets only what all reports share; the callers add count, radius, gravity, owner or text where
// they apply.
static effectreport report(int what, int type, int fade, const vec3 &from, const vec3 &to, int colour, float size)
{
    effectreport r;
    r.what = what;
    r.type = type;
    r.fade = fade;
    r.from = from;
    r.to = to;
    r.colour = colour;
    r.size = size;
    return r;
}

static void notesplash(int type, int count, int fade, const vec3 &o, int colour, float size, int radius, int gravity)
{
    effectreport r = report(EFFECT_SPLASH, type, fade, o, o, colour, size);
    r.count = count;
    r.radius = float(radius);
    r.gravity = gravity;
    noteeffect(r);
}

void addsplash(int type, int count, int fade, const vec3 &o, int colour, float size, int radius, int gravity)
{
    // Noted before the check, so the request is reported even when no particle may be made now.
    notesplash(type, count, fade, o, colour, size, radius, gravity);
    if(!canaddparticles()) return;
    splashparticles(type, colour, radius, size, count, fade, o, gravity);
}

void addsplashchance(int type, int count, int fade, const vec3 &o, int colour, float size, int radius, int gravity,
                     int chance)
{
    if(!canaddparticles() || inwaterview() || (!emitframe && !emissionoffset)) return;
    // A chance of 0 or less skips the draw; otherwise only a draw of 0 goes on. Unlike addsplash,
    // the report comes after these tests, so skipped splashes leave none.
    if(chance > 0 && randomint(chance)) return;
    notesplash(type, count, fade, o, colour, size, radius, gravity);
    splashparticles(type, colour, radius, size, count, fade, o, gravity);
}

void addflame(int type, const vec3 &o, float radius, float height, int colour, int density, float scale, float speed,
              float fade, int gravity)
{
    if(!canaddparticles()) return;
    flameparticles(type, o, radius, height, colour, density, scale, speed, fade, gravity);
}

void addfireball(const vec3 &o, float maxsize, int type, int fade, int colour, float size)
{
    effectreport r = report(EFFECT_FIREBALL, type, fade, o, o, colour, size);
    r.radius = maxsize;
    noteeffect(r);
    if(!canaddparticles()) return;
    float growth = maxsize - size;
    // A negative fade asks for 20 ms per unit of growth: from size 4 to 30 takes 520 ms. The
    // report above keeps the negative value as passed.
    if(fade < 0) fade = int(growth * 20);
    spawnparticle(o, vec3(0, 0, 1), fade, type, colour, size, 0)->growth = growth;
}

void addlineparticle(const vec3 &from, const vec3 &to, int fade, int type, int colour, float size, const physbody *owner)
{
    effectreport r = report(EFFECT_LINE, type, fade, from, to, colour, size);
    r.owner = owner;
    noteeffect(r);
    if(!canaddparticles()) return;
    // The end point travels in the direction argument, and owner goes into the record's union
    // after spawn has cleared it.
    spawnparticle(from, to, fade, type, colour, size, 0)->owner = owner;
}

void addmeter(const vec3 &o, float progress, int type, int fade, int colour, int colour2, float size)
{
    if(!canaddparticles()) return;
    particle *p = spawnparticle(o, vec3(0, 0, 1), fade, type, colour, size, 0);
    p->colour2[0] = uchar(colour2 >> 16);
    p->colour2[1] = uchar(colour2 >> 8);
    p->colour2[2] = uchar(colour2);
    // A fraction becomes a whole percentage, cut rather than rounded: 0.756 gives 75, and values
    // outside 0..1 are clamped.
    p->progress = uchar(clampvalue(int(progress * 100), 0, 100));
}

void addiconparticle(const vec3 &o, int column, int row, int type, int fade, int colour, float size, int gravity)
{
    if(!canaddparticles()) return;
    particle *p = spawnparticle(o, vec3(0, 0, 1), fade, type, colour, size, gravity);
    // Column in the low two bits and row above them: column 2, row 1 gives 6. The OR keeps flag
    // bits that spawn has already set.
    p->flags |= uchar(column | (row << 2));
}

// The text goes with the particle: its own copy, freed by the renderer.
static void maketextparticle(const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity)
{
    if(!canaddparticles() || !particletext) return;
    if(particlecamera().dist(o) > maxparticletextdistance) return;
    particle *p = spawnparticle(o, vec3(0, 0, 1), fade, type, colour, size, gravity);
    // No renderer would ever free a copy stored in the dummy record, so this has to come before
    // strdup.
    if(p == &dummyparticle) return;
    p->text = strdup(text);
    // Marks the text as owned by the particle, so that it is freed with it.
    p->flags = 1;
}

static void notetext(int what, const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity)
{
    effectreport r = report(what, type, fade, o, o, colour, size);
    r.gravity = gravity;
    r.text = text;
    noteeffect(r);
}

void addtextparticle(const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity)
{
    // The report gets a null text here, while addlabelparticle passes the caller's pointer on
    // uncopied.
    notetext(EFFECT_TEXT, o, nullptr, type, fade, colour, size, gravity);
    maketextparticle(o, text, type, fade, colour, size, gravity);
}

// A label is copied too: the caller's text can be gone before the particle
// is drawn (a window that draws no frame while a player leaves).
void addlabelparticle(const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity)
{
    notetext(EFFECT_LABEL, o, text, type, fade, colour, size, gravity);
    maketextparticle(o, text, type, fade, colour, size, gravity);
}

void addtrailparticles(int type, int fade, const vec3 &from, const vec3 &to, int colour, float size, int gravity)
{
    effectreport r = report(EFFECT_TRAIL, type, fade, from, to, colour, size);
    r.gravity = gravity;
    noteeffect(r);
    if(!canaddparticles()) return;
    vec3 v = to - from;
    // Two particles per unit up to maxtrail: a length of 10 asks for 20. The outer max keeps n at
    // 1 or more, so the division below holds even when both ends coincide.
    int n = std::max(std::min(maxtrail, int(2 * v.magnitude())), 1);
    vec3 step = v / float(n), p = from;
    for(int i = 0; i < n; i++)
    {
        // Stepping first leaves from itself empty and puts the last particle at to.
        p += step;
        vec3 jitter;
        jitter.z = float(randomint(11) - 5);
        jitter.y = float(randomint(11) - 5);
        jitter.x = float(randomint(11) - 5);
        spawnparticle(p, jitter, fade + randomint(fade), type, colour, size, gravity);
    }
}
