// The fog dome: a translucent hemisphere inside the sky box that tints the
// sky toward the horizon, from fogdomemin at the top to fogdomemax at the
// rim, optionally cut open above fogdomeclip and closed below by a flat cap.
// The mesh is rebuilt only when one of its settings changes and lives in GL
// buffers where the driver has them.
#include "engine/surface/skyimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"
#include "engine/physics/physics.h"
#include "engine/script/script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Builds a unit hemisphere by recursive triangle subdivision and draws it around the camera,
// blended by vertex alpha. renderfogdome compares the current settings with those recorded in the
// shared mesh, calls buildfogdome when one differs or the mesh is empty, and uploads the result if
// buffer objects are in use. The dome's indices come first and the cap's behind them, so one draw
// call covers both. addvertex and addtriangle append at the mesh's counts, which must therefore be
// reset before a build.
fogdomemesh fogdome;
namespace
{
uchar domecolourbytes[3] = { 0, 0, 0 };
// Sized for the largest mesh, the unclipped dome: 17 seed vertices + 16 * 15 midpoints + the cap
// centre = 258, and 16 * 16 * 3 dome indices + 64 * 3 cap indices = 960. More segments or a deeper
// subdivision need larger limits.
enum { MAXDOMEVERTS = 258, MAXDOMEINDICES = 960 };
}

FLOATVARF(fogdomeheight, -1, -0.5f, 1, IDF_OVERRIDE);
FLOATVARF(fogdomemin, 0, 0, 1, IDF_OVERRIDE);
FLOATVARF(fogdomemax, 0, 0, 1, IDF_OVERRIDE);
INTVARF(fogdomecap, 0, 1, 1, IDF_OVERRIDE);
FLOATVARF(fogdomeclip, 0, 1, 1, IDF_OVERRIDE);
// 0 selects the fog's colour in renderfogdome, so pure black cannot be chosen here.
INTVARFN(fogdomecolour, 0, 0, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX, {
    domecolourbytes[0] = uchar((fogdomecolour >> 16) & 0xFF);
    domecolourbytes[1] = uchar((fogdomecolour >> 8) & 0xFF);
    domecolourbytes[2] = uchar(fogdomecolour & 0xFF);
});
INTVARF(fogdomeclouds, 0, 1, 1, IDF_OVERRIDE);

namespace
{
int addvertex(const vec3 &pos, const uchar colour[3], int alpha)
{
    fogdomevertex &v = fogdome.verts[fogdome.numverts];
    v.pos = pos;
    v.colour[0] = colour[0];
    v.colour[1] = colour[1];
    v.colour[2] = colour[2];
    v.colour[3] = uchar(alpha);
    return fogdome.numverts++;
}

// A new vertex halfway between p and q on the unit sphere; its alpha runs
// from p's to q's with the height.
int midpoint(int p, int q)
{
    const fogdomevertex &a = fogdome.verts[p], &b = fogdome.verts[q];
    vec3 m = a.pos + b.pos;
    m.normalize();
    int alpha = a.colour[3];
    // From a pole of alpha 0 to a rim of alpha 255, m.z is about 0.707 and the alpha becomes 74.
    // Level edges skip this, as the height difference would be a zero divisor.
    if(a.pos.z != b.pos.z) alpha += int((b.colour[3] - a.colour[3]) * (m.z - a.pos.z) / (b.pos.z - a.pos.z));
    uchar colour[3] = { a.colour[0], a.colour[1], a.colour[2] };
    // The arrays never move: read before the append.
    return addvertex(m, colour, alpha);
}

void subdivide(int p, int depth);

void addtriangle(int i0, int i1, int i2, int depth)
{
    int p = fogdome.numindices;
    fogdome.indices[p] = ushort(i0);
    fogdome.indices[p + 1] = ushort(i1);
    fogdome.indices[p + 2] = ushort(i2);
    fogdome.numindices += 3;
    subdivide(p, depth);
}

// Splits the triangle at index p into four, depth times over. The middle one takes over the
// parent's slot and the three corners are appended, with the parent's winding kept. Midpoints are
// not shared between neighbours, so an inner edge gets its vertices twice.
void subdivide(int p, int depth)
{
    if(depth <= 0) return;
    int a = fogdome.indices[p + 2], b = fogdome.indices[p + 1], c = fogdome.indices[p];
    int mab = midpoint(a, b), mbc = midpoint(b, c), mca = midpoint(c, a);
    fogdome.indices[p + 2] = ushort(mab);
    fogdome.indices[p + 1] = ushort(mbc);
    fogdome.indices[p] = ushort(mca);
    subdivide(p, depth - 1);
    addtriangle(mca, mab, a, depth - 1);
    addtriangle(mab, mbc, b, depth - 1);
    addtriangle(mbc, mca, c, depth - 1);
}

// Orders the rim counter-clockwise, starting at the -x direction.
bool capangleless(int a, int b)
{
    const vec3 &p = fogdome.verts[a].pos, &q = fogdome.verts[b].pos;
    // The half below the x axis sorts first by rising x, the rest by falling x: (0,-1), (1,0),
    // (0,1), (-1,0).
    if(p.y < 0) return q.y >= 0 || q.x > p.x;
    return q.y >= 0 && p.x > q.x;
}

vec3 direction(int degrees)
{
    const sincospair &sc = sincostable[degrees % 360];
    return vec3(sc.cosine, sc.sine, 0);
}

void freedomearrays()
{
    delete[] fogdome.verts;
    delete[] fogdome.indices;
    fogdome.verts = nullptr;
    fogdome.indices = nullptr;
}
}

// Leaves the parameters unrecorded in the mesh; renderfogdome stores them after the call. A
// negative capsize means no cap.
void buildfogdome(const uchar colour[3], float minalpha, float maxalpha, float capsize, float clip)
{
    freedomearrays();
    fogdome.verts = new fogdomevertex[MAXDOMEVERTS];
    fogdome.indices = new ushort[MAXDOMEINDICES];
    fogdome.numverts = fogdome.numindices = fogdome.capindices = 0;
    fogdome.builds++;
    // The top is never more opaque than the rim: a minimum of 0.75 with a maximum of 0.5 gives 127
    // for both.
    int a0 = int(255 * std::min(minalpha, maxalpha)), a1 = int(255 * maxalpha);
    if(clip >= 1)
    {
        addvertex(vec3(0, 0, 1), colour, a0);
        for(int i = 0; i < 16; i++)
        {
            vec3 d = direction(360 * i / 16);
            addvertex(vec3(d.x, d.y, 0), colour, a1);
        }
        for(int i = 0; i < 16; i++) addtriangle(1 + (i + 1) % 16, 1 + i, 0, 2);
    }
    else if(clip <= 0)
    {
        // Nothing of the dome is left, so only the rim is laid, as the cap's outline.
        for(int i = 0; i < 64; i++)
        {
            vec3 d = direction(360 * i / 64);
            addvertex(vec3(d.x, d.y, 0), colour, a1);
        }
    }
    else
    {
        // Radius that keeps the cut edge on the unit sphere: a clip of 0.6 gives 0.8.
        float r = sqrtf(1 - clip * clip);
        // 11 degrees is about half a segment of 22.5, so the rim gets two points for each one on
        // the cut edge.
        const sincospair &turn = sincostable[11];
        for(int i = 0; i < 16; i++)
        {
            vec3 d = direction(360 * i / 16);
            addvertex(vec3(r * d.x, r * d.y, clip), colour, a0);
            addvertex(vec3(d.x, d.y, 0), colour, a1);
            addvertex(vec3(d.x * turn.cosine - d.y * turn.sine, d.y * turn.cosine + d.x * turn.sine, 0), colour, a1);
        }
        for(int i = 0; i < 16; i++)
        {
            // First vertex of the next segment, wrapping from segment 15 to 0; three triangles
            // fill the band between the two.
            int j = 3 * ((i + 1) % 16);
            addtriangle(3 * i + 2, 3 * i + 1, 3 * i, 1);
            addtriangle(j, 3 * i + 2, 3 * i, 1);
            addtriangle(j, j + 1, 3 * i + 2, 1);
        }
    }
    if(capsize >= 0)
    {
        int rim[MAXDOMEVERTS], n = 0;
        // The exact test works because rim points are placed at z 0 and the midpoint of two of
        // them stays there. It has to run before the centre is added, which is also at z 0 when
        // capsize is 0.
        for(int i = 0; i < fogdome.numverts; i++)
            if(fogdome.verts[i].pos.z == 0) rim[n++] = i;
        int centre = addvertex(vec3(0, 0, -capsize), colour, a1);
        sortrange(rim, rim + n, capangleless);
        for(int k = 0; k < n; k++)
        {
            ushort *t = &fogdome.indices[fogdome.numindices + 3 * k];
            t[0] = ushort(rim[k]);
            t[1] = ushort(rim[(k + 1) % n]);
            t[2] = ushort(centre);
        }
        // Kept apart from numindices so that the draw can leave the cap out.
        fogdome.capindices = 3 * n;
    }
}

void freeskybuffers()
{
    // A vertex count of 0 makes the next renderfogdome rebuild the mesh and create new buffers.
    fogdome.numverts = fogdome.numindices = fogdome.capindices = 0;
    if(fogdome.vbuf) glDeleteBuffersARB_(1, &fogdome.vbuf);
    if(fogdome.ibuf) glDeleteBuffersARB_(1, &fogdome.ibuf);
    fogdome.vbuf = fogdome.ibuf = 0;
    freedomearrays();
}

void renderfogdome(int f)
{
    if(renderpath != RENDER_FIXED && notextureshader) useshader(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    applyviewtransform();
    if(viewcamera) glTranslatef(viewcamera->position.x, viewcamera->position.y, viewcamera->position.z);
    if(inreflection) glScalef(1, 1, -1);
    // The last transform reaches the vertices first: the unit dome is scaled, shifted, mirrored
    // for a reflection, then moved to the camera. The rim lands at f * fogdomeheight / 2 and the
    // top at f / 2.
    glTranslatef(0, 0, f * fogdomeheight * 0.5f);
    glScalef(float(f / 2), float(f / 2), f * (0.5f - 0.5f * fogdomeheight));

    const uchar *colour = fogdomecolour ? domecolourbytes : fogcolourbytes;
    // Chosen so that the cap's centre lands at -f / 2 after scaling: a height of -0.5 gives 1/3,
    // and -0.25f - 0.75f / 3 = -0.5f. A height of 1 would divide by zero, so it gets no cap.
    float capsize = fogdomecap && fogdomeheight < 1 ? (1 + fogdomeheight) / (1 - fogdomeheight) : -1;
    if(!fogdome.numverts || colour[0] != fogdome.colour[0] || colour[1] != fogdome.colour[1] ||
       colour[2] != fogdome.colour[2] || fogdomemin != fogdome.minalpha || fogdomemax != fogdome.maxalpha ||
       capsize != fogdome.capsize || fogdomeclip != fogdome.clip)
    {
        buildfogdome(colour, fogdomemin, fogdomemax, capsize, fogdomeclip);
        for(int i = 0; i < 3; i++) fogdome.colour[i] = colour[i];
        fogdome.minalpha = fogdomemin;
        fogdome.maxalpha = fogdomemax;
        fogdome.capsize = capsize;
        fogdome.clip = fogdomeclip;
        if(usingbufferobjects())
        {
            if(!fogdome.vbuf) glGenBuffersARB_(1, &fogdome.vbuf);
            if(!fogdome.ibuf) glGenBuffersARB_(1, &fogdome.ibuf);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, fogdome.vbuf);
            glBufferDataARB_(GL_ARRAY_BUFFER_ARB, fogdome.numverts * sizeof(fogdomevertex), fogdome.verts, GL_STATIC_DRAW_ARB);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, fogdome.ibuf);
            glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, (fogdome.numindices + fogdome.capindices) * sizeof(ushort),
                             fogdome.indices, GL_STATIC_DRAW_ARB);
            // GL holds its own copy now; the counts stay, as the draw and the rebuild test still
            // read them.
            freedomearrays();
        }
    }

    const uchar *vbase = nullptr;
    const ushort *ibase = nullptr;
    if(fogdome.vbuf)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, fogdome.vbuf);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, fogdome.ibuf);
    }
    else
    {
        if(usingbufferobjects())
        {
            // With a buffer bound, GL would take the array addresses below for offsets into it.
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
        vbase = reinterpret_cast<const uchar *>(fogdome.verts);
        ibase = fogdome.indices;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(fogdomevertex), vbase);
    // The colour follows the three floats of the position, 12 bytes in; with a buffer bound this
    // is a plain offset.
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(fogdomevertex), vbase ? vbase + 12 : reinterpret_cast<const uchar *>(12));
    int count = fogdome.numindices + (fogdomecap ? fogdome.capindices : 0);
    if(count > 0)
    {
        if(glcaps.drawrange)
            glDrawRangeElementsEXT_(GL_TRIANGLES, 0, fogdome.numverts - 1, count, GL_UNSIGNED_SHORT, ibase);
        else glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, ibase);
    }
    extraverts += fogdome.numverts;
    framedrawcalls++;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if(fogdome.vbuf)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    resetvertexbuilder();
    glPopMatrix();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}
