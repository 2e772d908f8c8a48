// The radar the objective modes draw at the top right of the HUD: a disc of
// the mini-map around the shown player, its frame, the modes' blips, the
// teammates as arrows, and the respawn countdown beside it.
#include "game/client/client.h"
#include "engine/world/world.h"
#include "game/protocol/protocol.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <algorithm>
#include <cmath>

// Maps world positions to HUD units on a disc that turns with the camera, then draws textured
// shapes there. radarclientmode::drawmodehud runs the sequence: drawradarframe sets up blending
// and returns the disc's left edge, which the blips and teammate arrows build on. The map, blip
// and arrow code all read radarscale and radaryaw, which keeps them aligned. Their batches share
// one vertexbuilder, so a batch must be drawn before the next is started.
captureclientmode captureclientobject;
ctfclientmode ctfclientobject;
collectclientmode collectclientobject;

enum { HUDUNITS = 1800, RADARRADIUS = RADARSIZE / 2, FRAMEBORDER = 18, COUNTDOWNY = 103 };

float radarscale()
{
    // A third of the longer map side becomes the world distance from the disc's centre to its rim.
    float m = std::max(minimapextent.x, minimapextent.y);
    // The lower bound is applied last: it wins over a smaller upper one.
    return std::max(float(minradarscale), std::min(float(maxradarscale), m / 3));
}

// The HUD is 1800 units high and its width follows the window: 1920 by 1080 gives 3200. The gap to
// the right edge equals the top margin, RADARY.
float radarleft(int w, int h) { return float(w * HUDUNITS / h - (RADARSIZE + RADARY)); }

float radaryaw() { return viewcamera ? viewcamera->yaw : player1 ? player1->yaw : 0; }

// The offset from the viewer to a target in disc radii, at most 0.9.
static void radaroffset(const vec3 &p, const vec3 &q, float r, float &vx, float &vy)
{
    vx = (p.x - q.x) / r;
    vy = (p.y - q.y) / r;
    float len = sqrtf(vx * vx + vy * vy);
    // Far targets are pulled in along their own direction, so they stay visible near the rim. A
    // difference of (30, 40) with r = 25 gives (1.2, 1.6), length 2, and becomes (0.54, 0.72). A
    // zero length never reaches the division.
    if(len >= 0.9f)
    {
        vx *= 0.9f / len;
        vy *= 0.9f / len;
    }
}

// Turns the offset against the camera yaw, then converts disc radii to HUD units. ox and oy shift
// the corner left and up, also in radii; half the image's size in radii centres it on the target.
void radarblipcorner(const vec3 &p, const vec3 &q, float x0, float ox, float oy, float camerayaw, float &x, float &y)
{
    float vx, vy;
    radaroffset(p, q, radarscale(), vx, vy);
    float a = -camerayaw * float(M_PI / 180), c = cosf(a), s = sinf(a);
    x = (c * vx - s * vy + 1 - ox) * RADARRADIUS + x0;
    y = (c * vy + s * vx + 1 - oy) * RADARRADIUS + RADARY;
}

void drawblip(float x, float y, float size)
{
    // Four floats per vertex, position then texture coordinate, matching the attribute order
    // below. The corners zigzag as a triangle strip needs.
    const float quad[16] = { x, y, 0, 0, x + size, y, 1, 0, x, y + size, 0, 1, x + size, y + size, 1, 1 };
    resetvertexbuilder();
    defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
    defvertexattrib(VATTRIB_TEXCOORD0, 2, GL_FLOAT);
    beginvertices(GL_TRIANGLE_STRIP);
    vertexbuilder.data.put(reinterpret_cast<const uchar *>(quad), int(sizeof(quad)));
    drawvertices();
    disablevertexattribs();
}

void radarblip(const char *image, const playerent *d, const vec3 &q, float x0, float size, float ox, float oy)
{
    bindtexture(image, 3);
    float x, y;
    radarblipcorner(d->position, q, x0, ox, oy, radaryaw(), x, y);
    drawblip(x, y, size);
}

void drawminimapdisc(const playerent *d, float x, float y, float size)
{
    // The viewer's place in the map texture: minimaporigin falls on its middle, 0.5.
    float cx = (d->position.x - minimaporigin.x) * minimapfactor.x + 0.5f;
    float cy = (d->position.y - minimaporigin.y) * minimapfactor.y + 0.5f;
    vec3 dir;
    anglestodir(radaryaw(), 0, 1, 0, dir);
    float r = radarscale();
    float verts[16 * 4];
    for(int i = 0; i < 16; i++)
    {
        // Steps of 22.5 degrees, clockwise from the top, where vertex 0 samples the map along dir.
        // The outline is convex, so the fan needs no centre vertex.
        float a = float(double(i * 0.0625f * 2) * M_PI), s = sinf(a), c = cosf(a);
        float ex = c * dir.x - s * dir.y, ey = s * dir.x + c * dir.y;
        float *v = &verts[i * 4];
        v[0] = x + size * 0.5f * (1 + s);
        v[1] = y + size * 0.5f * (1 - c);
        v[2] = cx + r * ex * minimapfactor.x;
        v[3] = cy + r * ey * minimapfactor.y;
    }
    resetvertexbuilder();
    defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
    defvertexattrib(VATTRIB_TEXCOORD0, 2, GL_FLOAT);
    beginvertices(GL_TRIANGLE_FAN);
    vertexbuilder.data.put(reinterpret_cast<const uchar *>(verts), int(sizeof(verts)));
    drawvertices();
    disablevertexattribs();
}

float drawradarframe(const playerent *d, int w, int h)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    float x0 = radarleft(w, h);
    glColor4f(1, 1, 1, minimapalpha);
    bool opaque = minimapalpha >= 1;
    // An opaque map needs no blending, but the frame and the blips drawn afterwards do, so it is
    // switched back on.
    if(opaque) glDisable(GL_BLEND);
    useminimap();
    drawminimapdisc(d, x0, RADARY, RADARSIZE);
    if(opaque) glEnable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    bindtexture("packages/hud/radar.png", 3);
    drawblip(x0 - FRAMEBORDER, RADARY - FRAMEBORDER, RADARSIZE + 2 * FRAMEBORDER);
    return x0;
}

// One arrow of the open batch: a square of 0.06 of the disc turned with the
// mate's yaw against the camera's.
static void teammatearrow(const playerent *d, float x, float y, float size, const playerent *mate, float r,
                          growarray<float> &verts)
{
    float vx, vy;
    radaroffset(d->position, mate->position, r, vx, vy);
    float yaw = radaryaw();
    float a = -yaw * float(M_PI / 180), half = size * 0.5f;
    float cx = (cosf(a) * vx - sinf(a) * vy + 1) * half + x, cy = (sinf(a) * vx + cosf(a) * vy + 1) * half + y;
    // With equal yaws b is 90 degrees, so A = -k/2 and B = k/2: the image's top edge points up,
    // and its (0, 0) corner lands at the top right.
    float b = (90 + mate->yaw - yaw) * float(M_PI / 180), k = size * 0.06f;
    float A = k * (-0.5f * cosf(b) - 0.5f * sinf(b)), B = k * (-0.5f * cosf(b) + 0.5f * sinf(b));
    const float quad[16] = { cx + B, cy + A, 0, 0, cx + A, cy - B, 1, 0, cx - B, cy - A, 1, 1, cx - A, cy + B, 0, 1 };
    verts.put(quad, 16);
}

// Returns the number of arrows drawn. The dead go in a second pass because they use another
// texture, and so lie over the living.
int drawteammates(const playerent *d, float x, float y, float size)
{
    if(!radarteammates || !m_teammode(currentmode)) return 0;
    float r = radarscale();
    bool ours = player1 && !strcmp(d->team, player1->team);
    int drawn = 0;
    for(int pass = 0; pass < 2; pass++)
    {
        int wanted = pass ? CS_DEAD : CS_ALIVE;
        growarray<float> verts;
        for(const playerent *o : players)
        {
            // Players in other states, such as spectators, match neither pass.
            if(!o || o == d || o->state != wanted || strcmp(o->team, d->team)) continue;
            teammatearrow(d, x, y, size, o, r, verts);
        }
        if(verts.empty()) continue;
        static const char *const images[2][2] = {
            { "packages/hud/blip_red_alive.png", "packages/hud/blip_blue_alive.png" },
            { "packages/hud/blip_red_dead.png", "packages/hud/blip_blue_dead.png" },
        };
        // Blue marks the local player's team; when the shown player belongs to another team, the
        // arrows are red.
        bindtexture(images[pass][ours ? 1 : 0], 0);
        resetvertexbuilder();
        defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
        defvertexattrib(VATTRIB_TEXCOORD0, 2, GL_FLOAT);
        beginvertices(GL_QUADS);
        vertexbuilder.data.put(reinterpret_cast<const uchar *>(verts.data), verts.length() * int(sizeof(float)));
        drawvertices();
        disablevertexattribs();
        drawn += verts.length() / 16;
    }
    return drawn;
}

// Positions are in doubled units, since the caller scales by 2. A HUD 3200 wide gives (3200 - 270)
// / 2 - 16 = 1449 for one digit and 1437 for two, which keeps the number roughly centred.
void countdownposition(int w, int h, int n, int &x, int &y)
{
    x = (w * HUDUNITS / h - 270) / 2 - (n > 9 ? 28 : 16);
    y = COUNTDOWNY;
}

void drawspawncountdown(const playerent *d, int w, int h, int n)
{
    if(d->state != CS_DEAD || n < 0) return;
    // For 100 ms from respawnwaitstart the local player's number gets the \f3 prefix; a start
    // older than the last pain does not count.
    bool refused = d == player1 && respawnwaitstart >= player1->lastpaintime && gamemillis < respawnwaitstart + 100;
    int x, y;
    countdownposition(w, h, n, x, y);
    glPushMatrix();
    glScalef(2, 2, 1);
    drawtextf("%s%d", x, y, refused ? "\f3" : "", n);
    glPopMatrix();
}

void radarclientmode::drawmodehud(const playerent *d, int w, int h)
{
    // The frame must come first: it would cover the blips, and it supplies x0.
    float x0 = drawradarframe(d, w, h);
    drawradarblips(d, x0);
    drawteammates(d, x0, RADARY, RADARSIZE);
    drawspawncountdown(d, w, h, spawndelay(d));
}
