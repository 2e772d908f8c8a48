// The texture units, vertex pointers and texture-coordinate scrolling of the
// world geometry passes. Each pass keeps one geomstate and changes GL only
// where the next batch needs something different.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"

#include <algorithm>

// Unit selection: the entry points exist only with multitexturing, and
// without it everything happens in unit 0 anyway.
void selectgeomunit(int unit, bool client)
{
    // A negative unit stands for one the pass does not use; the call then leaves the current
    // selection as it was.
    if(!glActiveTextureARB_ || unit < 0) return;
    glActiveTextureARB_(GL_TEXTURE0_ARB + unit);
    // GL keeps two selections: enables, texture environment and matrices follow the server unit,
    // texture coordinate arrays and their pointers the client unit. Callers that touch arrays must
    // therefore pass client.
    if(client && glClientActiveTextureARB_) glClientActiveTextureARB_(GL_TEXTURE0_ARB + unit);
}

// Replaces the matrix of the selected unit, with identity for null, and leaves GL in modelview
// mode, so callers never restore the mode themselves.
void loadtexturematrix(const float *m)
{
    glMatrixMode(GL_TEXTURE);
    if(m) glLoadMatrixf(m);
    else glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// coords is 2 for flat textures and 3 for cube maps; more than 3 would run past caps.
void settexgen(bool on, int coords)
{
    static const GLenum caps[3] = { GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R };
    for(int i = 0; i < coords; i++)
    {
        if(on) glEnable(caps[i]);
        else glDisable(caps[i]);
    }
}

// Units 2..7 that the shader paths keep 2D texturing on in (the slot's extra textures).
static int shaderunitlimit() { return std::min(maxtmus, 8); }

// Picks the units of the pass, stores them in state and configures them. The other functions here
// go by those fields, so they must stay unchanged until cleanupgeomunits has undone the setup.
void setupgeomunits(geomstate &state, float caustics)
{
    if(renderpath != RENDER_FIXED)
    {
        resetglobalparams(SHPARAM_VERTEX, 10, 14);
        // The colour array carries the tangents.
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // Units 0 and 1 are left out; with maxtmus 4 the loop covers units 2 and 3.
        for(int i = 2; i < shaderunitlimit(); i++)
        {
            selectgeomunit(i, false);
            glEnable(GL_TEXTURE_2D);
        }
        selectgeomunit(0, false);
        setglobalparam("colorparams", SHPARAM_PIXEL, 6, 2, 2, 2, 1);
        vec3 camera = viewcamera ? viewcamera->position : vec3(0, 0, 0);
        setglobalparam("camera", SHPARAM_VERTEX, 4, camera.x, camera.y, camera.z, 1);
        setglobalparam("ambient", SHPARAM_PIXEL, 5, ambientcolor[0] / 255.0f, ambientcolor[1] / 255.0f,
                       ambientcolor[2] / 255.0f, 0);
        // The value passed is in seconds: gamemillis 2500 gives 2.5.
        float t = gamemillis / 1000.0f;
        setglobalparam("millis", SHPARAM_VERTEX, 6, t, t, t, 0);
    }
    else
    {
        bool glow = glowpass && !state.alphalevel;
        // A lightmapunit of -1 drops the lightmap here, in the pointers and in the cleanup. Since
        // the unit choice below is the else branch, nolights also leaves the caustics and glow
        // units as they came.
        if(nolights) state.lightmapunit = -1;
        else if(maxtmus >= 3)
        {
            // The caustics take units 0 and 1 only where a unit can read
            // another unit's texture; the world then moves up by two.
            if(maxtmus != 3 && (glcaps.crossbar || glcaps.combine4) && caustics >= 1)
            {
                // With 8 units, crossbar, full caustics and glow the layout is caustics 0 and 1,
                // diffuse 2, lightmap 3, glow 4. Caustics below 1 leave diffuse and lightmap where
                // they were and put glow in unit 2.
                state.causticsunit = 0;
                state.diffuseunit = 2;
                state.lightmapunit = 3;
                // With exactly four units, 0 to 3 are taken by now, so glow gets none in this
                // pass.
                if(maxtmus != 4 && glow) state.glowunit = 4;
            }
            else if(glow) state.glowunit = 2;
        }
        if(state.glowunit >= 0)
        {
            // Neither 2D nor cube mapping is enabled here, because the unit can serve either; the
            // cleanup tells which by envscale.x.
            selectgeomunit(state.glowunit, true);
            configtexunit(state.glowunit, "P + T", "= Pa");
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            loadtexturematrix(nullptr);
        }
        if(state.causticsunit >= 0) setcausticunits(state.causticsunit, caustics, &state);
    }
    glColor4fv(state.color);
    if(state.lightmapunit >= 0)
    {
        selectgeomunit(state.lightmapunit, true);
        configtexunit(state.lightmapunit, "P * T x 2", "= Pa");
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // Lightmap coordinates stay unscrolled: changetexgen moves only the diffuse and glow
        // matrices.
        loadtexturematrix(nullptr);

        selectgeomunit(state.diffuseunit, true);
        glEnable(GL_TEXTURE_2D);
        // In unit 0 the diffuse texture has no earlier unit to combine with, so it replaces the
        // colour; behind the caustics it multiplies their result.
        const char *alpha = state.alphalevel ? "= Ca" : state.diffuseunit == 0 ? "Ca * Ta" : "= Ta";
        configtexunit(state.diffuseunit, state.diffuseunit == 0 ? "= T" : "P * T", alpha);
    }
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    loadtexturematrix(nullptr);
}

// Undoes setupgeomunits and whatever the batches left in the glow unit. It reads the unit fields
// and envscale as the pass left them, so state must not be reset before this call.
void cleanupgeomunits(geomstate &state)
{
    if(state.lightmapunit >= 0)
    {
        selectgeomunit(state.lightmapunit, true);
        defaulttexunit(state.lightmapunit);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        loadtexturematrix(nullptr);
    }
    if(state.glowunit >= 0)
    {
        selectgeomunit(state.glowunit, true);
        defaulttexunit(state.glowunit);
        if(state.envscale.x != 0)
        {
            // The unit served environment maps.
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
            glDisableClientState(GL_NORMAL_ARRAY);
            settexgen(false, 3);
        }
        else
        {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        loadtexturematrix(nullptr);
    }
    if(state.causticsunit >= 0)
    {
        // Caustics always occupy two neighbouring units. Only server state is reset, so the client
        // unit need not follow.
        for(int i = 0; i < 2; i++)
        {
            selectgeomunit(state.causticsunit + i, false);
            defaulttexunit(state.causticsunit + i);
            settexgen(false, 2);
            glDisable(GL_TEXTURE_2D);
        }
    }
    selectgeomunit(state.diffuseunit, true);
    // With diffuse in unit 2, 2D texturing would otherwise stay on there; it goes off here and
    // comes back on in unit 0 at the end.
    if(state.lightmapunit >= 0)
    {
        defaulttexunit(state.diffuseunit);
        glDisable(GL_TEXTURE_2D);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    loadtexturematrix(nullptr);
    if(renderpath != RENDER_FIXED)
    {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        for(int i = 2; i < shaderunitlimit(); i++)
        {
            selectgeomunit(i, false);
            glDisable(GL_TEXTURE_2D);
        }
    }
    if(state.lightmapunit >= 0)
    {
        // The loops above may leave a higher unit selected, so unit 0 is selected again for both
        // server and client.
        selectgeomunit(0, true);
        glEnable(GL_TEXTURE_2D);
    }
}

// An attribute's address in the record's vertices: an offset into the bound
// buffer object, or a client address without buffer objects.
static const void *vertexfield(const vertexarray *va, int offset)
{
    return reinterpret_cast<const void *>(va->vertstore + uintptr_t(offset));
}

// Bytes 0 to 11 hold the position. The shader paths read the lightmap coordinates as two shorts in
// bytes 24 to 27, with the tangent in 28 to 31; the fixed path reads two floats from 24, which
// cover the tangent's bytes too.
enum { VERTEXSTRIDE = 32, TEXCOORDOFFSET = 16, NORMALOFFSET = 12, LIGHTMAPOFFSET = 24, TANGENTOFFSET = 28 };

void setgeomvertexpointers(geomstate &state, int pass, vertexarray *va)
{
    // The buffers must be bound before the pointer calls, because each of those captures the array
    // buffer bound at that moment.
    if(usingbufferobjects())
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, va->vertbuffer);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->indexbuffer);
    }
    state.vertbuffer = va->vertbuffer;
    glVertexPointer(3, GL_FLOAT, VERTEXSTRIDE, vertexfield(va, 0));
    bool fixed = renderpath == RENDER_FIXED;
    switch(pass)
    {
        case PASS_LIGHTMAP:
            glTexCoordPointer(2, GL_FLOAT, VERTEXSTRIDE, vertexfield(va, TEXCOORDOFFSET));
            if(state.glowunit >= 0)
            {
                selectgeomunit(state.glowunit, true);
                glTexCoordPointer(2, GL_FLOAT, VERTEXSTRIDE, vertexfield(va, TEXCOORDOFFSET));
            }
            if(state.lightmapunit >= 0)
            {
                selectgeomunit(state.lightmapunit, true);
                glTexCoordPointer(2, fixed ? GL_FLOAT : GL_SHORT, VERTEXSTRIDE, vertexfield(va, LIGHTMAPOFFSET));
            }
            // Selected last because changetexgen loads the diffuse matrix into whichever unit is
            // active.
            selectgeomunit(state.diffuseunit, true);
            if(!fixed)
            {
                glNormalPointer(GL_BYTE, VERTEXSTRIDE, vertexfield(va, NORMALOFFSET));
                glColorPointer(4, GL_UNSIGNED_BYTE, VERTEXSTRIDE, vertexfield(va, TANGENTOFFSET));
            }
            // Environment maps in the glow unit reflect about the normals.
            else if(state.glowunit >= 0 && glcaps.cubemaps && maxtmus >= 2)
                glNormalPointer(GL_BYTE, VERTEXSTRIDE, vertexfield(va, NORMALOFFSET));
            break;
        case PASS_COLOR:
        case PASS_GLOW:
        case PASS_DYNLIGHT:
            glTexCoordPointer(2, GL_FLOAT, VERTEXSTRIDE, vertexfield(va, TEXCOORDOFFSET));
            break;
        case PASS_ENVMAP:
            glTexCoordPointer(2, GL_FLOAT, VERTEXSTRIDE, vertexfield(va, TEXCOORDOFFSET));
            glNormalPointer(GL_BYTE, VERTEXSTRIDE, vertexfield(va, NORMALOFFSET));
            break;
    }
}

// Texture coordinates move by scroll per millisecond; rotations that mirror
// an axis reverse it, and rotations 1 and 3 swap the axes.
static void findtexgenscroll(const vslot &vs, int now, float scroll[2])
{
    int r = vs.rotation;
    float sx = r == 2 || r == 3 || r == 4 ? -1 : 1, sy = r == 1 || r == 2 || r == 5 ? -1 : 1;
    // True for rotations 1 and 3 but not 5. With rotation 1, scrollx 0.001, scrolly 0 and now
    // 1000, the result is (0, -1): the horizontal scroll moves to the second axis and is reversed.
    bool swapped = (r & 5) == 1;
    float ss = swapped ? vs.scrolly : vs.scrollx, st = swapped ? vs.scrollx : vs.scrolly;
    scroll[0] = sx * float(now) * ss;
    scroll[1] = sy * float(now) * st;
}

static void translatetexcoords(int dim, const float scroll[2])
{
    // Starting from identity keeps scrolls from adding up between batches. The caller must already
    // be in texture matrix mode; a dim of 3 or more gets no scroll.
    glLoadIdentity();
    if(dim < 3) glTranslatef(scroll[0], scroll[1], 0);
}

// Brings the texture scroll up to date for the next batch. The scroll is worked out only when the
// slot or vslot differs from the last one, and GL is touched only when the scroll, dim or glow use
// requires it.
void changetexgen(geomstate &state, int dim, slot &s, vslot &vs)
{
    if(state.texgenslot != &s || state.texgenvslot != &vs)
    {
        float scroll[2];
        findtexgenscroll(vs, gamemillis, scroll);
        if(scroll[0] != state.texgenscroll[0] || scroll[1] != state.texgenscroll[1])
        {
            state.texgenscroll[0] = scroll[0];
            state.texgenscroll[1] = scroll[1];
            // No dim from 0 up matches -1, so the code below reloads even if the next batch keeps
            // the same dim.
            state.texgendim = -1;
        }
        state.texgenslot = &s;
        state.texgenvslot = &vs;
    }
    if(renderpath == RENDER_FIXED)
    {
        // A 2D glow texture reads the same coordinates and scrolls with them.
        bool glowtoo = state.glowactive && state.envscale.x == 0;
        // texgenglow records whether the glow matrix holds the current scroll. A dim change
        // without glow clears it, so the next glowing batch comes in here even with an unchanged
        // dim.
        if(state.texgendim != dim || (!state.texgenglow && glowtoo))
        {
            glMatrixMode(GL_TEXTURE);
            // When only the glow unit lags behind, the diffuse matrix is already right and is left
            // alone.
            if(state.texgendim != dim) translatetexcoords(dim, state.texgenscroll);
            if(glowtoo)
            {
                selectgeomunit(state.glowunit, false);
                translatetexcoords(dim, state.texgenscroll);
                selectgeomunit(state.diffuseunit, false);
            }
            state.texgenglow = glowtoo;
            glMatrixMode(GL_MODELVIEW);
            state.texgendim = dim;
        }
    }
    else if(state.texgendim != dim)
    {
        // The shader paths pass the scroll as a parameter and leave the texture matrices
        // untouched.
        setglobalparam("texgenscroll", SHPARAM_VERTEX, 0, state.texgenscroll[0], state.texgenscroll[1], 0, 0);
        state.texgendim = dim;
    }
}

// count is in indices, three to a triangle, and offset is in bytes. lo and hi must enclose every
// index drawn, both ends included, since the driver may fetch only that vertex range.
void drawworldtris(int count, uintptr_t offset, int lo, int hi)
{
    const void *indices = reinterpret_cast<const void *>(offset);
    if(glcaps.drawrange) glDrawRangeElementsEXT_(GL_TRIANGLES, lo, hi, count, GL_UNSIGNED_SHORT, indices);
    else glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    // Counts one per call, whatever its size; framestats reports the total as its first number.
    framedrawcalls++;
}
