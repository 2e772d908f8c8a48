// Water and lava tops as vertices: one flat quad each, or triangle strips
// whose vertices ride an animated wave, on a grid whose step grows with the
// distance from the camera. The drawn plane lies 1.1 below the cube top and
// the wave moves it up to 0.4 up and down; every square's border stays at
// the same height, so squares of different steps meet without cracks.
#include "engine/surface/waterimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/world/world.h"
#include "engine/shader/shader.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"

#include <cmath>
#include <climits>

// Turns water and lava tops into vertices in the shared vertex builder. renderwatersurface either
// adds one flat quad, which stays held for the caller to draw, or starts renderwaterlod, which
// splits the square by camera distance and sends strips through drawwaterstrip at once. The vertex
// layout depends on material, render path and fixed-function kind, and is declared in one place
// and written in another that must agree. The wave, the lava scroll and the water colour and alpha
// bytes are shared state that has to be set before the vertices are made.
int (*drawwaterstrip)() = drawvertices;
uchar waterffcolour[3] = { 0, 0, 0 }, waterdepthalpha = 0;

namespace
{
const float WATEROFFSET = 1.1f, WAVEAMPLITUDE = 0.4f, WATERTEXSCALE = 0.125f;
const double TWOPI = 6.283185307179586;

// The square being drawn and its wave.
struct wavestate
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, size = 0;
    float scale = 0, phase = 0;
};
wavestate wave;
// Lava texture scroll, set per surface.
float lavaxscale = 0, lavayscale = 0, lavatime = 0;

vec3 camerapos() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }

void setwave(int x, int y, int size, int mat)
{
    wave.x1 = x;
    wave.y1 = y;
    wave.x2 = x + size;
    wave.y2 = y + size;
    wave.size = size;
    float s = 59.0f / (float(size) * (float(size) * 23.0f));
    wave.scale = float(s / TWOPI);
    float period = mat == MAT_LAVA ? 2000.0f : renderpath != RENDER_FIXED ? 600.0f : 300.0f;
    wave.phase = float(std::fmod(double(float(gamemillis) / period) / TWOPI, 1.0));
}

float waveangle(float x, float y)
{
    // On each of the four borders one factor is zero, which leaves just the phase, so neighbouring
    // squares agree there whatever their size. Inside, the product is positive.
    return ((x - wave.x1) * (y - wave.y1)) * ((x - wave.x2) * (y - wave.y2)) * wave.scale + wave.phase;
}

// A parabolic sine of period 1 and amplitude 1 of the angle.
float wavesine(float angle)
{
    // Angles 0 and 0.5 give 0, 0.25 gives -1 and 0.75 gives 1.
    double s = angle - std::trunc(angle) - 0.5;
    return float(s * (8 - 16 * std::fabs(s)));
}

// The fixed-function distortion: a cosine-like wave of amplitude 0.5.
float wavedistort(float angle)
{
    // Angle 0 gives -0.5, 0.25 gives 0 and 0.5 gives 0.5, a quarter cycle away from wavesine.
    double t = angle - std::trunc(angle + 0.25f) - 0.25;
    return float(0.5 * t * (8 - 16 * std::fabs(t)));
}

// The fixed-function vertex kinds, by the water settings and the camera's side.
enum { FFNONE = 0, FFREFLECT, FFREFLECTENV, FFREFRACT, FFREFLECTONLY, FFENVONLY };
// Reflection wins over the environment map, and both are dropped below the plane. This has to
// match the units and targets the fixed-function pass enables, or they would read the wrong
// coordinates.
int ffkind(float z)
{
    bool below = camerapos().z < z - WATEROFFSET;
    bool env = waterenvmap && glcaps.cubemaps;
    if(nowater || drawingminimap) return FFNONE;
    if(waterrefract)
    {
        if(waterreflect && !below) return FFREFLECT;
        if(env && !below) return FFREFLECTENV;
        return FFREFRACT;
    }
    if(waterreflect && !below) return FFREFLECTONLY;
    if(env && !below) return FFENVONLY;
    return FFNONE;
}

// The order here is the byte order putvertex writes: position, colour, then one or two sets of
// coordinates. Change both together.
void defwaterattribs(int mat, int kind, bool colour)
{
    defvertexattrib(VATTRIB_POSITION, 3, GL_FLOAT);
    if(mat == MAT_LAVA || renderpath != RENDER_FIXED)
    {
        defvertexattrib(VATTRIB_TEXCOORD0, 2, GL_FLOAT);
        return;
    }
    if(colour) defvertexattrib(VATTRIB_COLOR, 4, GL_UNSIGNED_BYTE);
    if(kind != FFNONE) defvertexattrib(VATTRIB_TEXCOORD0, 3, GL_FLOAT);
    if(kind == FFREFLECT || kind == FFREFLECTENV) defvertexattrib(VATTRIB_TEXCOORD1, 3, GL_FLOAT);
}

void putfloats(const float *f, int n) { vertexbuilder.data.put(reinterpret_cast<const uchar *>(f), n * int(sizeof(float))); }

// One vertex at (x, y) of a water top whose plane lies at h, with the wave
// value s and distortion d (both 0 for flat quads).
void putvertex(int mat, int kind, bool colour, float x, float y, float h, float s, float d)
{
    float pos[3] = { x, y, h };
    putfloats(pos, 3);
    if(mat == MAT_LAVA)
    {
        // Adding the time to the position before scaling scrolls the texture along both axes by
        // one world unit per second.
        float tc[2] = { (x + lavatime) * lavaxscale, (y + lavatime) * lavayscale };
        putfloats(tc, 2);
        return;
    }
    if(renderpath != RENDER_FIXED)
    {
        float tc[2] = { x * WATERTEXSCALE, y * WATERTEXSCALE };
        putfloats(tc, 2);
        return;
    }
    if(colour)
    {
        // The ripple adds up to 24 at the crests and troughs. Textured kinds range from 51 to 75;
        // plain water starts from its depth alpha, with the sum held at 255 so that it cannot wrap
        // in the byte.
        int ripple = int(24 * std::fabs(s));
        int alpha = kind == FFNONE ? std::min(255, waterdepthalpha + ripple) : 51 + ripple;
        uchar c[4] = { waterffcolour[0], waterffcolour[1], waterffcolour[2], uchar(alpha) };
        vertexbuilder.data.put(c, 4);
    }
    vec3 cam = camerapos();
    // The direction from the camera to the vertex with its vertical part negated, which is the
    // view mirrored by a level surface.
    float env[3] = { x + d - cam.x, y + d - cam.y, cam.z - h };
    // World positions shifted by the distortion, for the slot's texture matrix to project. With
    // two textures, refraction and reflection shift opposite ways in x.
    float left[3] = { x - d, y + d, h }, right[3] = { x + d, y + d, h };
    switch(kind)
    {
        case FFREFLECT: putfloats(left, 3); putfloats(right, 3); break;
        case FFREFLECTENV: putfloats(left, 3); putfloats(env, 3); break;
        case FFREFRACT: case FFREFLECTONLY: putfloats(right, 3); break;
        case FFENVONLY: putfloats(env, 3); break;
        default: break;
    }
}

void putwavevertex(int mat, int kind, int x, int y, float z)
{
    float angle = waveangle(float(x), float(y));
    float s = wavesine(angle);
    // A top at 100 moves between 98.5 and 99.3.
    float h = z + WAVEAMPLITUDE * s - WATEROFFSET;
    float d = mat == MAT_WATER && renderpath == RENDER_FIXED ? wavedistort(angle) : 0;
    putvertex(mat, kind, true, float(x), float(y), h, s, d);
}

bool tessellates(int mat) { return mat == MAT_WATER || mat == MAT_LAVA; }
}

uint watersubdivstep(int x, int y, int z, int size)
{
    vec3 cam = camerapos();
    float dist;
    if(x <= cam.x && cam.x < x + size && y <= cam.y && cam.y < y + size) dist = std::fabs(cam.z - z);
    else
    {
        int half = size / 2;
        // Distance to the centre less half the square's diagonal, roughly the nearest corner; a
        // camera closer than that counts as distance 0.
        dist = vec3(x + half - cam.x, y + half - cam.y, z + half - cam.z).magnitude() - size * 1.42f * 0.5f;
        if(dist < 0) dist = 0;
    }
    // The step doubles with each band of distance. With waterlod 1 and watersubdiv 2, a distance
    // of 200 gives 200 / 64 + 2 = 5, a step of 32. Levels over 31 cannot be shifted and become the
    // largest value.
    uint level = uint(int(dist)) / uint(32 << waterlod) + uint(watersubdiv);
    return level <= 31 ? 1u << level : UINT_MAX;
}

void renderwaterstrips(uint step, int x, int y, int z, uint size, int mat)
{
    // A step of 0 would never advance the loops below.
    if(!tessellates(mat) || !step) return;
    setwave(x, y, int(size), mat);
    int kind = mat == MAT_WATER && renderpath == RENDER_FIXED ? ffkind(float(z)) : FFNONE;
    defwaterattribs(mat, kind, true);
    beginvertices(GL_TRIANGLE_STRIP);
    // Draws one strip per column: size 32 with step 8 makes four strips of 10 vertices. The step
    // must divide the size, or the last column would run past the square.
    for(int x0 = wave.x1; x0 < wave.x2; x0 += int(step))
    {
        putwavevertex(mat, kind, x0, wave.y1, float(z));
        putwavevertex(mat, kind, x0 + int(step), wave.y1, float(z));
        for(int y0 = wave.y1; y0 < wave.y2; y0 += int(step))
        {
            putwavevertex(mat, kind, x0, y0 + int(step), float(z));
            putwavevertex(mat, kind, x0 + int(step), y0 + int(step), float(z));
        }
        extraverts += drawwaterstrip();
    }
}

// Returns the step the square asks for. A result of at least twice the size means that nothing was
// drawn and the caller has to cover the area.
uint renderwaterlod(int x, int y, int z, uint size, int mat)
{
    if(size <= uint(32 << waterlod))
    {
        uint s = watersubdivstep(x, y, z, int(size));
        if(s >= 2 * size) return s;
        renderwaterstrips(std::min(size, s), x, y, z, size, mat);
        return s;
    }
    uint s = watersubdivstep(x, y, z, int(size));
    if(s >= size)
    {
        if(s >= 2 * size) return s;
        renderwaterstrips(size, x, y, z, size, mat);
        return s;
    }
    int half = int(size / 2);
    const int corner[4][2] = { { x, y }, { x + half, y }, { x + half, y + half }, { x, y + half } };
    uint r[4];
    for(int i = 0; i < 4; i++) r[i] = renderwaterlod(corner[i][0], corner[i][1], z, uint(half), mat);
    // A child is half as large, so its result of at least size means it left itself undrawn. When
    // even the smallest result is that large, none of the four was drawn and this square can
    // replace them or pass the task up.
    s = std::min(std::min(r[0], r[1]), std::min(r[2], r[3]));
    if(s >= 2 * size) return s;
    if(s >= size)
    {
        renderwaterstrips(size, x, y, z, size, mat);
        return s;
    }
    // Some children drew themselves in finer steps, so the ones that declined are filled in here
    // as single squares.
    for(int i = 0; i < 4; i++)
        if(r[i] >= size) renderwaterstrips(uint(half), corner[i][0], corner[i][1], z, uint(half), mat);
    return s;
}

void renderflatwater(int x, int y, int z, int xsize, int ysize, int mat)
{
    if(!tessellates(mat)) return;
    int kind = mat == MAT_WATER && renderpath == RENDER_FIXED ? ffkind(float(z)) : FFNONE;
    // Fixed-function kinds with texture coordinates take their colour from
    // the current colour; the others carry it with the depth alpha.
    bool colour = mat == MAT_WATER && renderpath == RENDER_FIXED && kind == FFNONE;
    // Just the first quad declares the layout, so quads held together must share material and
    // kind; callers draw what is held before either changes.
    if(!vertexbuilder.data.count)
    {
        defwaterattribs(mat, kind, colour);
        beginvertices(GL_QUADS);
        if(mat == MAT_WATER && renderpath == RENDER_FIXED && !colour)
            glColor4ub(waterffcolour[0], waterffcolour[1], waterffcolour[2], 51);
    }
    float h = z - WATEROFFSET;
    const int corners[4][2] = { { x, y }, { x + xsize, y }, { x + xsize, y + ysize }, { x, y + ysize } };
    for(auto &c : corners) putvertex(mat, kind, colour, float(c[0]), float(c[1]), h, 0, 0);
    extraverts += 4;
}

void renderwatersurface(const matsurface &m, int mat)
{
    if(!vertwater || drawingminimap)
    {
        renderflatwater(m.o.x, m.o.y, m.o.z, m.rsize, m.csize, mat);
        return;
    }
    // The wave path uses csize for both sides, so it treats the top as a square; the flat path
    // takes both sizes.
    uint step = renderwaterlod(m.o.x, m.o.y, m.o.z, m.csize, mat);
    // No parent is left to cover a square that declined, so it is drawn here in one step.
    if(step >= 2u * m.csize) renderwaterstrips(m.csize, m.o.x, m.o.y, m.o.z, m.csize, mat);
}

void renderlava(const matsurface &m, const gltexture &tex, float scale)
{
    // A texture 256 wide at scale 1 gives 1/32, one repeat every 32 units. The texture size and
    // scale must not be zero.
    lavaxscale = 8.0f / (tex.xs * scale);
    lavayscale = 8.0f / (tex.ys * scale);
    lavatime = gamemillis / 1000.0f;
    renderwatersurface(m, MAT_LAVA);
}
