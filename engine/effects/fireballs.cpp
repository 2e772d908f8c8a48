// Fireballs: expanding, spinning textured spheres. On the shader paths a
// full sphere whose texture planes spin with the game clock; on the
// fixed-function path, or with explosion2d, a dome turned to the viewer
// (wobbling on the processor without shaders). A falloff texture on unit 1
// darkens the edges; the depth effects soften them against walls.
#include "engine/effects/particlesimpl.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/surface/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Draws the fireball particles and owns the meshes, textures and records behind them. begindraw
// builds what is missing, picks dome or sphere and sets up the GL arrays; drawparticle then culls,
// places and draws one ball at a time; enddraw takes the array and texture unit state down again.
// The mesh choice is latched in usingdome, so drawing and teardown must follow the begindraw that
// set it. fillrecords copies the live particles for the depth effects, and drawparticle finds its
// own copy again through recordof. After releasegl the next begindraw builds everything anew.
INTVARF(explosion2d, 0, 0, 1, IDF_PERSISTENT);

fireballdraw lastfireball;

// --- Meshes and falloff ---------------------------------------------------------------

static void subdividetriangle(vec3 *verts, int &nv, ushort *idx, int &ni, int depth, int pos)
{
    // Each turn splits the triangle at pos into four. The middle one overwrites it in place, two
    // more are appended and handled by recursion, and the fourth is appended and taken by the next
    // turn. Edge midpoints are normalised to lie on the unit sphere, and they are not shared
    // between neighbours, so every split adds three vertices.
    while(depth > 0)
    {
        // The corners are copied out first because the slots at pos are overwritten before the
        // outer triangles are written.
        ushort a = idx[pos], b = idx[pos + 1], c = idx[pos + 2];
        int k = nv;
        verts[nv++] = (verts[a] + verts[b]).normalized();
        verts[nv++] = (verts[b] + verts[c]).normalized();
        verts[nv++] = (verts[c] + verts[a]).normalized();
        ushort m = ushort(k), n = ushort(k + 1), o = ushort(k + 2);
        idx[pos] = m;
        idx[pos + 1] = n;
        idx[pos + 2] = o;
        depth--;
        subdividetriangle(verts, nv, idx, ni, depth, pos);
        const ushort more[2][3] = { { a, m, o }, { b, n, m } };
        for(const auto &t : more)
        {
            int at = ni;
            memcpy(&idx[ni], t, sizeof(t));
            ni += 3;
            subdividetriangle(verts, nv, idx, ni, depth, at);
        }
        pos = ni;
        idx[ni++] = c;
        idx[ni++] = o;
        idx[ni++] = n;
    }
}

// Fills a unit half sphere from five triangles around the pole at z = 1. Two levels of splitting
// give each 5 splits and 16 triangles, so the arrays need room for 6 + 5 * 15 = 81 vertices and 5
// * 48 = 240 indices.
void makefireballdome(vec3 *positions, ushort *indices)
{
    int nv = 0, ni = 0;
    positions[nv++] = vec3(0, 0, 1);
    for(int k = 0; k < 5; k++) positions[nv++] = vec3(sincostable[72 * k].cosine, sincostable[72 * k].sine, 0);
    for(int k = 0; k < 5; k++)
    {
        int at = ni;
        indices[ni++] = 0;
        indices[ni++] = ushort(1 + k);
        // The modulo closes the fan: for k = 4 the triangle uses vertices 5 and 1.
        indices[ni++] = ushort(1 + (k + 1) % 5);
        subdividetriangle(positions, nv, indices, ni, 2, at);
    }
}

// Fills a unit sphere of 7 rows by 13 columns, 91 vertices, with 6 * 12 * 6 = 432 indices. v runs
// from 1 at the top to 0 at the bottom.
void makefireballsphere(spherevertex *verts, ushort *indices)
{
    float v = 1.0f;
    int nv = 0;
    for(int i = 0; i <= 6; i++)
    {
        float a = (1 - v) * PI, u = 0;
        for(int j = 0; j <= 12; j++)
        {
            // The last column repeats the first one's position exactly while u has reached about
            // 1, so the texture closes without a gap or a backwards stretch.
            float b = j == 12 ? 0 : u * 2 * PI;
            double sb = sin(double(b)), cb = cos(double(b)), sa = sin(double(a));
            verts[nv++] = { vec3(float(-sb * sa), float(cb * sa), cosf(a)), u, v };
            u += 0.083333336f;
        }
        v -= 0.16666667f;
    }
    int ni = 0;
    for(int j = 0; j < 6; j++)
    {
        int base = 13 * j;
        for(int n = 0; n < 12; n++)
        {
            // Odd rows run backwards, so each row starts next to where the previous one ended. The
            // first cell of the mesh gives triangles 0, 13, 1 and 1, 13, 14.
            int k = j & 1 ? 11 - n : n;
            const int tri[6] = { base + k, base + 13 + k, base + k + 1, base + k + 1, base + 13 + k, base + 14 + k };
            for(int t : tri) indices[ni++] = ushort(t);
        }
    }
}

// Writes n * n alpha bytes of a round falloff; n must be above 1 because of the division. Half way
// out z is 0.75: with minimum 0 its fourth power gives 80, a steep edge, while the square root
// gives 220. Outside the circle the value is the minimum, 63 for 0.25.
void explosionfalloff(int n, float minimum, uchar *out)
{
    for(int y = 0; y < n; y++)
        for(int x = 0; x < n; x++)
        {
            float dx = 2.0f * x / (n - 1) - 1, dy = 2.0f * y / (n - 1) - 1;
            float z = std::max(0.0f, 1 - dx * dx - dy * dy);
            z = minimum != 0 ? sqrtf(z) : z * z * z * z;
            *out++ = uchar(std::max(z, minimum) * 255);
        }
}

// --- Shared GL state of both renderers -------------------------------------------------

struct animvertex
{
    vec3 pos;
    float u1, v1, u2, v2;
};
static_assert(sizeof(animvertex) == 28, "the animated dome is handed to GL with a stride of 28 bytes");

static GLuint falloff[2];          // outside (0), inside (1)
// The falloff texture last bound to unit 1 in this pass, or 0 when that is unknown.
static GLuint lastfalloff = 0;
static vec3 *domepositions = nullptr;
static ushort *domeindices = nullptr;
static animvertex *animdome = nullptr;
// The game time animdome was computed for; -1 means no time yet.
static int animmillis = -1;
static spherevertex *sphereverts = nullptr;
static ushort *sphereindices = nullptr;
static bool usingdome = false;

bool fireballglmade() { return falloff[0] || falloff[1] || domepositions || sphereverts; }

static GLuint makefalloff(float minimum)
{
    uchar *bytes = new uchar[FALLOFFSIZE * FALLOFFSIZE];
    explosionfalloff(FALLOFFSIZE, minimum, bytes);
    GLuint id = 0;
    glGenTextures(1, &id);
    // Releasing the byte buffer below relies on the texture having been filled by this call.
    filltexture(id, FALLOFFSIZE, FALLOFFSIZE, bytes, 3, 2, GL_ALPHA, GL_TEXTURE_2D);
    delete[] bytes;
    return id;
}

static void animatefireballdome()
{
    // The wobble depends on the game time alone, so several passes at the same time share one
    // computation.
    if(animdome && animmillis == gamemillis) return;
    if(!animdome) animdome = new animvertex[DOMEVERTS];
    animmillis = gamemillis;
    float t = float(gamemillis);
    for(int i = 0; i < DOMEVERTS; i++)
    {
        const vec3 &v = domepositions[i];
        animvertex &a = animdome[i];
        // The first coordinates scroll by one texture every 2500 ms; the second stay fixed and map
        // -1..1 to 0..1 for the falloff.
        a.u1 = v.x * 0.5f + t * 0.0004f;
        a.v1 = v.y * 0.5f + t * 0.0004f;
        a.u2 = v.x * 0.5f + 0.5f;
        a.v2 = v.y * 0.5f + 0.5f;
        float k = 13 * v.x + 2.3f * v.y + 7.1f * v.z + t * 0.002f;
        // A triangle wave between 1 and 1.25 with a period of 500 ms: a fraction of 0 in k gives
        // 1.25, one half gives 1. The factor 1.25 in the culling, inside and bounds tests covers
        // this swelling.
        double s = fabs(double(k) - floor(double(k)) - 0.5) * 0.5 + 1;
        a.pos = vec3(float(v.x * s), float(v.y * s), float(v.z * s));
    }
}

static const char *explosionshadername(bool dome)
{
    static const char *const names[2][6] = {
        { "explosion3dglare", "explosion3dsoftrect", "explosion3dsoft8rect", "explosion3dsoft", "explosion3dsoft8",
          "explosion3d" },
        { "explosion2dglare", "explosion2dsoftrect", "explosion2dsoft8rect", "explosion2dsoft", "explosion2dsoft8",
          "explosion2d" }
    };
    int row = 5;
    // The glare pass takes precedence over the soft variants, and the plain shader remains when
    // the depth effects cannot be used.
    if(glarepass) row = 0;
    else if(depthfxusable())
    {
        static const int bykind[4] = { 3, 4, 1, 2 };  // 2D float, 2D 8-bit, rect float, rect 8-bit
        row = bykind[depthfxtexturekind()];
    }
    return names[dome ? 1 : 0][row];
}

// Caches shaders by the address of their name, which works because the names come from one static
// table. Its 2 * 6 entries match the twelve slots. A claim that gave null is tried again on the
// next use.
static void useexplosionshader(bool dome)
{
    static const char *cachednames[12];
    static shaderdef *cached[12];
    const char *name = explosionshadername(dome);
    int slot = 0;
    while(slot < 12 && cachednames[slot] && cachednames[slot] != name) slot++;
    if(slot >= 12) return;
    cachednames[slot] = name;
    if(!cached[slot]) cached[slot] = claimshader(name);
    lastfireball.shader = name;
    useshader(cached[slot]);
}

// The pointers and ids are reset as well as freed, since begindraw decides by them what to build.
void fireballrenderer::releasegl()
{
    for(GLuint &t : falloff)
        if(t)
        {
            glDeleteTextures(1, &t);
            t = 0;
        }
    lastfalloff = 0;
    delete[] domepositions;
    delete[] domeindices;
    delete[] animdome;
    delete[] sphereverts;
    delete[] sphereindices;
    domepositions = nullptr;
    domeindices = nullptr;
    animdome = nullptr;
    sphereverts = nullptr;
    sphereindices = nullptr;
    animmillis = -1;
}

void fireballrenderer::growemitterbox(emitterbox &box, const vec3 &o, const vec3 &d, int fade, float size,
                                      int gravity)
{
    // size + 1 + attr2 is the final radius, as emitfromentity sets the growth of a map explosion
    // to attr2 + 1. The maxfade update also makes the emitter eligible for culling.
    box.addsphere(o, (size + 1 + box.attr2) * 1.25f);
    box.maxfade = std::max(box.maxfade, fade);
}

// Prepares the state shared by the fireballs of one pass. With shaders the dome needs positions
// alone; the fixed path uses the animated copy with its own texture coordinates, and the sphere
// brings one set.
void fireballrenderer::begindraw()
{
    bool shaders = renderpath != RENDER_FIXED;
    if(shaders || maxtmus > 1)
    {
        if(!falloff[0]) falloff[0] = makefalloff(0);
        if(!falloff[1]) falloff[1] = makefalloff(0.25f);
        // Other drawing may have bound something else to unit 1, so the first fireball has to bind
        // its falloff again.
        lastfalloff = 0;
    }
    usingdome = !shaders || explosion2d;
    lastfireball.shader = nullptr;
    if(shaders) useexplosionshader(usingdome);
    if(usingdome)
    {
        if(!domepositions)
        {
            domepositions = new vec3[DOMEVERTS];
            domeindices = new ushort[DOMEINDICES];
            makefireballdome(domepositions, domeindices);
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        if(shaders)
        {
            glVertexPointer(3, GL_FLOAT, sizeof(vec3), domepositions);
            return;
        }
        // Must run before the pointers are set, because it allocates animdome on first use.
        animatefireballdome();
        glVertexPointer(3, GL_FLOAT, sizeof(animvertex), &animdome->pos);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(animvertex), &animdome->u1);
        if(maxtmus > 1)
        {
            configtexunit(0, "C * T", "= Ca");
            glActiveTextureARB_(GL_TEXTURE1_ARB);
            // Texture coordinate arrays belong to the client unit, so both the server and the
            // client unit are switched, and both go back to 0 afterwards.
            glClientActiveTextureARB_(GL_TEXTURE1_ARB);
            glEnable(GL_TEXTURE_2D);
            configtexunit(1, "P * Ta x 4", "Pa * Ta x 4");
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, sizeof(animvertex), &animdome->u2);
            glActiveTextureARB_(GL_TEXTURE0_ARB);
            glClientActiveTextureARB_(GL_TEXTURE0_ARB);
        }
        return;
    }
    if(!sphereverts)
    {
        sphereverts = new spherevertex[SPHEREVERTS];
        sphereindices = new ushort[SPHEREINDICES];
        makefireballsphere(sphereverts, sphereindices);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(spherevertex), &sphereverts->pos);
    glTexCoordPointer(2, GL_FLOAT, sizeof(spherevertex), &sphereverts->u);
}

// Mirrors the branches of begindraw by way of usingdome rather than explosion2d, so a setting
// changed in between cannot leave an array enabled.
void fireballrenderer::enddraw()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    if(renderpath == RENDER_FIXED)
    {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if(maxtmus > 1)
        {
            defaulttexunit(0);
            glActiveTextureARB_(GL_TEXTURE1_ARB);
            glClientActiveTextureARB_(GL_TEXTURE1_ARB);
            glDisable(GL_TEXTURE_2D);
            defaulttexunit(1);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glActiveTextureARB_(GL_TEXTURE0_ARB);
            glClientActiveTextureARB_(GL_TEXTURE0_ARB);
        }
    }
    else if(!usingdome) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    useshader(particleshader());
}

const growarray<const fireballparticle *> &fireballrenderer::fillrecords()
{
    changed = false;
    records.shrink(0);
    for(listparticle *p = head; p; p = p->next)
    {
        fireballparticle r;
        r.o = p->origin;
        r.size = p->size;
        r.growth = p->growth;
        r.fade = p->fade;
        r.birth = p->birth;
        records.add(r);
    }
    // The pointers are taken in a second loop, when records has stopped growing, since adding
    // could move its elements. They hold until the next fillrecords.
    list.shrink(0);
    for(const fireballparticle &r : records) list.add(&r);
    return list;
}

// The depth effects' record of this particle (null when it has none this frame).
static const fireballparticle *recordof(const fireballrenderer &r, const particle &p)
{
    // Exact comparison is enough because fillrecords copies these fields unchanged.
    for(const fireballparticle &f : r.records)
        if(f.birth == p.birth && f.o == p.origin && f.size == p.size) return &f;
    return nullptr;
}

// The rotation of glRotatef: degrees about axis.
static matrix4 glrotation(const vec3 &axis, float degrees)
{
    vec3 n = axis.normalized();
    float c = cosf(degrees * RAD), s = sinf(degrees * RAD), k = 1 - c;
    matrix4 m;
    m.at(0, 0) = n.x * n.x * k + c;
    m.at(0, 1) = n.x * n.y * k - n.z * s;
    m.at(0, 2) = n.x * n.z * k + n.y * s;
    m.at(1, 0) = n.y * n.x * k + n.z * s;
    m.at(1, 1) = n.y * n.y * k + c;
    m.at(1, 2) = n.y * n.z * k - n.x * s;
    m.at(2, 0) = n.x * n.z * k - n.y * s;
    m.at(2, 1) = n.y * n.z * k + n.x * s;
    m.at(2, 2) = n.z * n.z * k + c;
    return m;
}

// Expects the vertex pointers from begindraw to belong to the same mesh as the indices chosen
// here.
static void drawmesh(int mesh)
{
    int n = mesh ? SPHEREINDICES : DOMEINDICES;
    glDrawElements(GL_TRIANGLES, n, GL_UNSIGNED_SHORT, mesh ? sphereindices : domeindices);
    extraverts += n;
    framedrawcalls++;
}

void fireballrenderer::drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                                    const uchar *colour)
{
    // The radius grows linearly over the life: size 4 and growth 51 give 29.5 half way through. A
    // fade of 0 counts as the end of life.
    float t = p->fade ? float(elapsed) / p->fade : 1, r = t * p->growth + p->size;
    const char *shader = lastfireball.shader;
    lastfireball = fireballdraw();
    // The record is reset for each fireball, but the shader was chosen once for the pass and has
    // to be carried over.
    lastfireball.shader = shader;
    lastfireball.radius = r;
    lastfireball.mesh = usingdome ? 0 : 1;
    // Returns before the matrix is pushed, so the stack stays balanced.
    if(sphereculled(o, 1.25f * r))
    {
        lastfireball.culled = true;
        return;
    }
    bool shaders = renderpath != RENDER_FIXED;
    glPushMatrix();
    glTranslatef(o.x, o.y, o.z);
    vec3 c = particlecamera(), dv = o - c;
    bool inside = dv.magnitude() <= 1.25f * r;
    // In a reflection the height is taken from the water plane instead of the camera.
    float dz = inreflection ? o.z - reflectionheight : dv.z;
    float yaw, pitch;
    // Inside the ball the direction to its centre becomes unsteady and has no meaning at the
    // centre itself, so the camera's own angles are used.
    if(inside && viewcamera)
    {
        yaw = viewcamera->yaw;
        pitch = viewcamera->pitch;
    }
    else
    {
        const double deg = 0.01745329238474369;
        yaw = float(atan2(double(dv.y), double(dv.x)) / deg - 90);
        double len = sqrt(double(dv.x) * dv.x + double(dv.y) * dv.y + double(dz) * dz);
        pitch = len > 0 ? float(asin(double(dz) / len) / deg) : 0;
    }
    vec3 spin;
    if(usingdome)
    {
        glRotatef(yaw, 0, 0, 1);
        glRotatef(pitch - 90, 1, 0, 0);
        // The dome spins about its own axis and so keeps facing the same way.
        spin = vec3(0, 0, -1);
    }
    else
    {
        matrix4 m = glrotation(vec3(1, 0, 0), pitch - 90) * glrotation(vec3(0, 0, 1), yaw) *
                    glrotation(vec3(-1, 1, -1), gamemillis / 7.0f);
        // The first two rows of the rotation become texture planes; half of each plus 0.5 maps
        // -1..1 on the unit sphere to 0..1. The spin of gamemillis / 7 degrees makes a full turn
        // in 2520 ms.
        setdirectparam("texgenS", SHPARAM_VERTEX, 2, m.at(0, 0) / 2, m.at(0, 1) / 2, m.at(0, 2) / 2, 0.5f);
        setdirectparam("texgenT", SHPARAM_VERTEX, 3, m.at(1, 0) / 2, m.at(1, 1) / 2, m.at(1, 2) / 2, 0.5f);
        spin = vec3(0.57735026f, 0.57735026f, 0.57735026f);
    }
    if(shaders)
    {
        setdirectparam("center", SHPARAM_VERTEX, 0, o.x, o.y, o.z, 0);
        setdirectparam("animstate", SHPARAM_VERTEX, 1, t, r, p->growth, float(gamemillis));
        // From inside, a full blend of 255 passes 0.5 as the second value. The record may be null
        // when this particle was not among those copied.
        setdepthfxparams(float(depthfxblend), inside ? blend / 510.0f : 0, 2.5f * (p->size + p->growth) >= depthfxblend,
                         recordof(*this, *p));
    }
    glRotatef(gamemillis / 7.0f, spin.x, spin.y, spin.z);
    // Two negative factors amount to a half turn, so the winding of the triangles is kept.
    glScalef(-r, r, -r);
    if(shaders || maxtmus > 1)
    {
        GLuint want = falloff[inside ? 1 : 0];
        if(want != lastfalloff)
        {
            glActiveTextureARB_(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, want);
            glActiveTextureARB_(GL_TEXTURE0_ARB);
            lastfalloff = want;
        }
    }
    // From inside, a second pass at half the blend draws what lies at or behind the stored depth,
    // so the ball still tints walls that cut through it. Water views do with one pass.
    int passes = inside && !inreflection && !inrefraction ? 2 : 1;
    lastfireball.inside = inside;
    lastfireball.passes = passes;
    int mesh = usingdome ? 0 : 1;
    // Mirroring one axis reverses the winding, so the inner faces of the sphere pass the unchanged
    // face culling.
    if(!usingdome && inside) glScalef(1, 1, -1);
    for(int pass = 0; pass < passes; pass++)
    {
        glColor4ub(colour[0], colour[1], colour[2], uchar(pass ? blend / 2 : blend));
        if(pass) glDepthFunc(GL_GEQUAL);
        if(usingdome)
        {
            // Undoes the mirroring left by the first pass, so both passes start from the same
            // orientation.
            if(pass) glScalef(1, 1, -1);
            if(inside)
            {
                // The dome is half a ball, so from inside it is drawn once with front faces culled
                // and once mirrored, which surrounds the camera. Face culling is put back before
                // the mirrored half.
                if(passes == 2)
                {
                    glCullFace(GL_FRONT);
                    drawmesh(mesh);
                    glCullFace(GL_BACK);
                }
                glScalef(1, 1, -1);
            }
        }
        drawmesh(mesh);
        // Restores the depth test that the rest of the pass expects.
        if(pass) glDepthFunc(GL_LESS);
    }
    glPopMatrix();
}
