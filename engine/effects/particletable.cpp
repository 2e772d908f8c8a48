// The 24 particle renderers, their sizing and settings, and the particle
// frame: every view steps and draws all of them in table order, changing GL
// blending, fog, client arrays and shaders only between renderers that need
// different settings.
#include "engine/effects/particlesimpl.h"
#include "engine/effects/rendertargetimpl.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/surface/surface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Builds one table whose index is the particle type and whose order is the draw order, then runs
// it for each view. The table is filled during static initialization, but the quad renderers have
// no room for particles until sizing calls allocate. A frame first steps the renderers, then draws
// those that hold particles, comparing each one's needs with the GL state left by the one before.
// The stepallowed flag set here tells the renderers whether the view may retire or land list
// particles.
INTVARF(particlesize, 20, 100, 500, IDF_PERSISTENT);
INTVARF(emitmillis, 1, 17, 1000, IDF_PERSISTENT);
INTVARF(showparticles, 0, 1, 1, IDF_PERSISTENT);
INTVAR(cullparticles, 0, 1, 1);
INTVAR(replayparticles, 0, 1, 1);
INTVAR(seedparticles, 0, 3000, 10000);
INTVAR(dbgpcull, 0, 0, 1);
INTVAR(dbgpseed, 0, 0, 1);
INTVAR(flarelights, 0, 0, 1);
INTVARF(flarecutoff, 0, 1000, 10000, IDF_PERSISTENT);
INTVARF(flaresize, 20, 100, 500, IDF_PERSISTENT);
// Running this body sizes every renderer again. The quad renderers start over with empty arrays,
// so their live particles vanish.
INTVARFN(maxparticles, 10, 4000, 40000, IDF_PERSISTENT, { sizeparticlerenderers(); });
INTVARFN(fewparticles, 10, 100, 40000, IDF_PERSISTENT, { sizeparticlerenderers(); });
INTVARF(particleglare, 0, 2, 100, IDF_PERSISTENT);
INTVAR(debugparticles, 0, 0, 1);
INTVARF(maxparticledistance, 256, 1024, 4096, IDF_PERSISTENT);
INTVARF(maxtrail, 1, 500, 10000, IDF_PERSISTENT);
INTVARF(particletext, 0, 1, 1, IDF_PERSISTENT);
INTVARF(maxparticletextdistance, 0, 128, 10000, IDF_PERSISTENT);

const char *const particlekindnames[10] = { "part",  "tape",    "trail",    "text",      "textup",
                                            "meter", "metervs", "fireball", "lightning", "flare" };

static meterrenderer meters(PT_METER | PT_LERP), metervs(PT_METERVS | PT_LERP);
static textrenderer texts(PT_TEXT | PT_LERP);
static fireballrenderer explosions("packages/particles/explosion.png", 0),
    plasmas("packages/particles/plasma.png", 1);
static flarerenderer flares("<grey>packages/particles/lensflares.png", 3, PT_FLARE);
static lightningrenderer lightnings("packages/particles/lightning.jpg", 2, PT_LIGHTNING | PT_TRACK | PT_GLAREFLAG);

partrenderer *particlerenderertable[NUMPARTICLETYPES];

static bool buildparticletable()
{
    partrenderer **t = particlerenderertable;
    // PT_ROTATE gives each new quad one of 32 turns, and the two mirror bits act on the texture of
    // quads that also have PT_QUARTERS.
    const int flip = PT_HFLIP | PT_VFLIP | PT_ROTATE;
    t[0] = new varenderer<0>("<grey>packages/particles/blood.png", 3, PT_PART | PT_MODULATE | PT_QUARTERS | flip, 1);
    t[1] = new varenderer<2>("packages/particles/base.png", 3, PT_TRAIL | PT_LERP);
    t[2] = new varenderer<0>("<grey>packages/particles/smoke.png", 3, PT_PART | PT_LERP | flip);
    t[3] = new varenderer<0>("<grey>packages/particles/steam.png", 3, PT_PART | flip);
    t[4] = new varenderer<0>("<grey>packages/particles/flames.png", 3, PT_PART | PT_QUARTERS | PT_GLAREFLAG | PT_HFLIP);
    t[5] = new varenderer<0>("packages/particles/ball1.png", 3, PT_PART | PT_GLAREFLAG | PT_FEW);
    t[6] = new varenderer<0>("packages/particles/ball2.png", 3, PT_PART | PT_GLAREFLAG | PT_FEW);
    t[7] = new varenderer<0>("packages/particles/ball3.png", 3, PT_PART | PT_GLAREFLAG | PT_FEW);
    t[8] = new varenderer<1>("packages/particles/flare.jpg", 3, PT_TAPE | PT_GLAREFLAG);
    t[9] = &lightnings;
    t[10] = &explosions;
    t[11] = &plasmas;
    t[12] = new varenderer<0>("packages/particles/spark.png", 3, PT_PART | PT_GLAREFLAG | flip);
    t[13] = new varenderer<0>("packages/particles/base.png", 3, PT_PART | PT_GLAREFLAG | flip);
    // The decal of -1 is nonzero, so the flakes are still tested against the ground, but
    // particlestaysup then ends them without casting a ray or placing a decal.
    t[14] = new varenderer<0>("<grey>packages/particles/snow.png", 3, PT_PART | PT_QUARTERS | flip, -1);
    const char *flashes[3] = { "packages/particles/muzzleflash1.jpg", "packages/particles/muzzleflash2.jpg",
                               "packages/particles/muzzleflash3.jpg" };
    for(int i = 0; i < 3; i++)
        t[15 + i] = new varenderer<0>(flashes[i], 3, PT_PART | PT_TRACK | PT_GLAREFLAG | flip | PT_FEW);
    // Icons take no flip bits: the low four bits of a particle's flags choose the cell of a 4 by 4
    // sheet, and random bits there would show the wrong icon.
    t[18] = new varenderer<0>("packages/hud/items.png", 3, PT_PART | PT_FEW | PT_ICON);
    t[19] = new varenderer<0>("<colorify:1/1/1>packages/hud/items.png", 3, PT_PART | PT_FEW | PT_ICON);
    t[20] = &texts;
    t[21] = &meters;
    t[22] = &metervs;
    t[23] = &flares;
    return true;
}
// Exists only so that its initializer fills the table before main runs.
[[maybe_unused]] static bool tablebuilt = buildparticletable();

void sizeparticlerenderers()
{
    // Found now while missing; a deferred definition is made on this claim.
    if(!particleshader()) claimshader("particle");
    if(!particlenotextureshader()) claimshader("particlenotexture");
    // PT_FEW types get the smaller of the two limits. With 4000 and 100 they hold 100 particles,
    // and with maxparticles at 10 they hold 10, so maxparticles is a ceiling for both groups.
    for(partrenderer *r : particlerenderertable)
        r->allocate(r->type & PT_FEW ? std::min(fewparticles, maxparticles) : maxparticles);
}

void initparticles() { sizeparticlerenderers(); }

// In the list and quad renderers a null owner matches every particle of the tracking types, not
// just those without an owner.
void removetrackedparticles(const physbody *owner)
{
    for(partrenderer *r : particlerenderertable) r->droptracked(owner);
}

void clearparticles()
{
    for(partrenderer *r : particlerenderertable) r->clearall();
    clearemitters();
}

void cleanupparticles()
{
    for(partrenderer *r : particlerenderertable) r->releasegl();
}

// Odd kinds select the plasmas and even kinds the explosions. The records are refilled only after
// a change, and the caller gets a reference to the renderer's own list, so a later refill shows
// through it.
growarray<const fireballparticle *> &fireballlist(int kind)
{
    fireballrenderer &r = kind & 1 ? plasmas : explosions;
    if(r.changed) r.fillrecords();
    return r.list;
}

// No type of the table is soft: nothing widens the depth-effect box.
bool softparticlebounds(vec3 &bbmin, vec3 &bbmax)
{
    int n = 0;
    for(partrenderer *r : particlerenderertable)
        if(r->type & PT_SOFT) n += r->adddepthbounds(bbmin, bbmax);
    return n > 0;
}

flarerenderer &lensflares() { return flares; }

// --- The debug listing ----------------------------------------------------------------

void particleflagletters(const partrenderer &r, char *buf, size_t len)
{
    static const struct
    {
        int bits;
        const char *letters;
    } flags[] = { { PT_GLAREFLAG, "g," }, { PT_LERP, "l," },  { PT_MODULATE, "m," },
                  { PT_QUARTERS, "r," },  { PT_TRACK, "t," }, { PT_HFLIP | PT_VFLIP | PT_ROTATE, "f," } };
    buf[0] = '\0';
    for(const auto &f : flags)
        if(r.type & f.bits) strncat(buf, f.letters, len - strlen(buf) - 1);
    // Tests for nonzero, so a decal of -1 is marked as well.
    if(r.landdecal) strncat(buf, "c,", len - strlen(buf) - 1);
    size_t n = strlen(buf);
    if(n) buf[n - 1] = '\0';
}

void particlelistline(const partrenderer &r, char *buf, size_t len)
{
    char letters[260];
    particleflagletters(r, letters, sizeof(letters));
    const char *file = "";
    if(r.texturename)
    {
        const char *slash = strrchr(r.texturename, '/');
        file = slash ? slash + 1 : r.texturename;
    }
    snprintf(buf, len, "%d\t%s(%s) %s", const_cast<partrenderer &>(r).particlecount(),
             particlekindnames[r.kind() % 10], letters, file);
}

static void drawparticlelisting()
{
    // The projection is 48 text rows high and as wide as the screen's aspect asks. A screen height
    // of zero falls back to a square instead of dividing by zero.
    int h = 48 * fontheight(), w = screenh() ? h * screenw() / screenh() : h;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    useshader(defaultshader);
    // The 24 lines fill rows 12 to 35, leaving 12 empty rows above and below.
    for(int j = 12; j < 12 + NUMPARTICLETYPES; j++)
    {
        char line[300];
        particlelistline(*particlerenderertable[j - 12], line, sizeof(line));
        drawstring(line, fontheight(), j * fontheight(), 255, 255, 255);
    }
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// --- The frame --------------------------------------------------------------------------

growarray<int> particlestates;

static void setclientarrays(bool on)
{
    if(on)
    {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
    }
    else
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
}

// Claims the shader for the current depth texture kind on first use and keeps it. A claim that
// returned null is tried again next time. The kind indexes both arrays, so it must lie between 0
// and 3.
static shaderdef *softshader()
{
    static const char *const names[4] = { "particlesoft", "particlesoft8", "particlesoftrect", "particlesoft8rect" };
    static shaderdef *found[4] = {};
    int k = depthfxtexturekind();
    if(!found[k]) found[k] = claimshader(names[k]);
    return found[k];
}

void drawparticles(bool mainpass)
{
    if(mainpass) notepass("drawparticles");
    // Emptied before the early return below, so a skipped glare pass leaves no states from the
    // previous view.
    particlestates.shrink(0);
    // Must be set before the draws: list renderers land particles and drop one-frame ones only
    // while it is true, so the other views can still show them.
    stepallowed = mainpass;
    if(debugparticles && !glarepass && !inreflection && !inrefraction) drawparticlelisting();
    if(glarepass && !particleglare) return;

    // Runs for every view, but quad renderers return at once when they were already built for this
    // millisecond.
    for(partrenderer *r : particlerenderertable)
        if(!glarepass || r->type & PT_GLAREFLAG) r->step();

    // PT_SOFT takes part only when the depth texture could be bound. Otherwise a soft type is
    // drawn with the ordinary particle shader.
    int mask = binddepthfx() ? PT_LERP | PT_MODULATE | PT_SOFT : PT_LERP | PT_MODULATE;
    // Describes the state that the setup below establishes: alpha blending, the scene's fog
    // colour, the ordinary shader and client arrays off. The two must agree, or the first renderer
    // would skip a change it needs.
    int last = PT_LERP;
    bool started = false;
    float fogc[4] = { 0, 0, 0, 1 };
    static const float black[4] = { 0, 0, 0, 1 };
    for(partrenderer *r : particlerenderertable)
    {
        if(glarepass && !(r->type & PT_GLAREFLAG)) continue;
        // Tested before the setup, so a view without particles leaves blending, depth writes and
        // fog untouched.
        if(!r->hasparticles()) continue;
        if(!started)
        {
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            float scale = glarepass ? float(particleglare) : 1.0f;
            setglobalparam("colorscale", SHPARAM_VERTEX, 4, scale, scale, scale, 1);
            useshader(particleshader());
            glGetFloatv(GL_FOG_COLOR, fogc);
            started = true;
        }
        // The mask strips the kind number, which leaves bit 0 free to say that client arrays are
        // needed. Going from PT_LERP to PT_MODULATE with arrays flips three bits, so arrays, fog
        // and blending all change.
        int flags = (r->type & mask) | (r->usesarrays() ? 1 : 0);
        int changed = flags ^ last;
        if(changed)
        {
            if(changed & 1) setclientarrays(flags & 1);
            // Additive and modulating particles fog towards black, because black adds nothing and
            // darkens nothing: they fade out with distance. The scene's fog colour would make
            // distant quads glow or leave dark squares.
            if(changed & PT_LERP) glFogfv(GL_FOG_COLOR, flags & PT_LERP ? fogc : black);
            if(changed & (PT_LERP | PT_MODULATE))
            {
                // PT_LERP wins if both bits are set. Modulating multiplies what is on screen by
                // one minus the particle's colour, and with neither bit the particle adds light.
                if(flags & PT_LERP) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                else if(flags & PT_MODULATE) glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
                else glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            }
            if(changed & PT_SOFT)
            {
                if(flags & PT_SOFT)
                {
                    useshader(softshader());
                    setdepthfxparams(float(depthfxpartblend), 0, true, nullptr);
                }
                else useshader(particleshader());
            }
            last = flags;
        }
        particlestates.add(flags);
        r->draw();
    }
    if(!started) return;
    // Additive blending is the function left behind on exit. With neither bit in last it is
    // already set, just as the fog colour is already right after a PT_LERP renderer.
    if(last & (PT_LERP | PT_MODULATE)) glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    if(!(last & PT_LERP)) glFogfv(GL_FOG_COLOR, fogc);
    if(last & 1) setclientarrays(false);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}
