// Edit views over the visible vertex arrays: the outline of the world's
// triangle edges in one colour, and the blend-paint brush laid over the
// geometry under it as a tinted overlay.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

// Both passes walk visiblelist and draw straight from the vertex arrays' own buffers, each with a
// fresh geomstate that lets pointat skip a rebind between records sharing a buffer. They set the
// GL state by hand and put it back at the end, so an early return has to come before the first
// change. They leave different states behind: drawoutline ends with texturing on and the default
// shader, projectblendbrush with texturing off and the untextured one.
INTVAR(outline, 0, 0, 1);

namespace
{
void colourbytes(int colour, uchar alpha)
{
    glColor4ub(uchar((colour >> 16) & 0xFF), uchar((colour >> 8) & 0xFF), uchar(colour & 0xFF), alpha);
}

// Binds the record's buffers and vertex pointer when they are not those of
// the record drawn before.
void pointat(geomstate &state, vertexarray *va)
{
    // A vertbuffer of 0 cannot tell two records apart, so their pointers are set again each time.
    if(state.vertbuffer != va->vertbuffer || !state.vertbuffer) setgeomvertexpointers(state, PASS_DEPTH, va);
}

void unbindbuffers()
{
    // A buffer left bound would make GL read later client-memory pointers as offsets into it.
    if(!usingbufferobjects()) return;
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}
} // namespace

void drawoutline()
{
    notepass("drawoutline");
    if(renderpath != RENDER_FIXED && lineshader) useshader(lineshader);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    colourbytes(outlinecolour, 255);
    pushdepthbias(GL_POLYGON_OFFSET_LINE);
    if(!dtoutline) glDisable(GL_DEPTH_TEST);

    geomstate state;
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        // At occluded 1 a record still draws its alpha triangles but no opaque ones; from 2 on it
        // draws nothing.
        if(va->occluded >= 2) continue;
        bool alpha = va->numbackalpha || va->numfrontalpha;
        bool opaque = va->numbatches && !va->occluded;
        if(!alpha && !opaque) continue;
        pointat(state, va);
        if(opaque)
        {
            drawworldtris(3 * va->tris, va->indexstore, va->lowvert, va->highvert);
            extravaverts += va->verts;
        }
        if(alpha)
        {
            int alphatris = va->backalphatris + va->frontalphatris;
            // The alpha indices follow the opaque and layer ones: with tris 100 and layertris 20
            // the offset is 3 * 120 * 2 = 720 bytes.
            drawworldtris(3 * alphatris, va->indexstore + 3 * (va->tris + va->layertris) * sizeof(ushort), va->lowvert,
                          va->highvert);
            extravaverts += 3 * alphatris;
        }
    }

    if(!dtoutline) glEnable(GL_DEPTH_TEST);
    popdepthbias(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    unbindbuffers();
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_TEXTURE_2D);
    if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);
}

void projectblendbrush(uint tex, int x, int y, int w, int h)
{
    // The texture planes below divide by w and h.
    if(w <= 0 || h <= 0) return;
    static roleshader brushshader("blendbrush");
    bool fixed = renderpath == RENDER_FIXED;
    if(!fixed)
    {
        shaderdef *s = findroleshader(brushshader);
        // Without the shader the overlay would draw untextured: nothing is drawn.
        if(!s) return;
        useshader(s);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    // The overlay repeats triangles already in the depth buffer, and GL_LESS would reject their
    // equal depths.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
    colourbytes(blendbrushcolor, 64);

    // World x maps to (x' - x) / w: for x = 64 and w = 32, 64 gives 0 and 96 gives 1. Height has
    // no weight, so the brush projects straight down.
    float s[4] = { 1.0f / w, 0, 0, -float(x) / w }, t[4] = { 0, 1.0f / h, 0, -float(y) / h };
    if(!fixed)
    {
        setdirectparamv("texgenS", SHPARAM_VERTEX, 0, s);
        setdirectparamv("texgenT", SHPARAM_VERTEX, 1, t);
    }
    else
    {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    }

    geomstate state;
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        if(!va->numbatches || va->occluded) continue;
        // Boxes that merely touch do not overlap: a brush from 64 to 96 skips a record starting at
        // 96.
        if(x >= va->o.x + va->size || y >= va->o.y + va->size || x + w <= va->o.x || y + h <= va->o.y) continue;
        pointat(state, va);
        drawworldtris(3 * va->tris, va->indexstore, va->lowvert, va->highvert);
        extravaverts += va->verts;
    }

    if(fixed)
    {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
    unbindbuffers();
    glDisableClientState(GL_VERTEX_ARRAY);
    if(!fixed && notextureshader) useshader(notextureshader);
}
