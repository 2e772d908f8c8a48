// Sky geometry of the view for the sky renderer: the boundary sky quads and
// the faces of the sky slot that each seen record keeps in its own index
// data, drawn with positions only, and what they tell about the sky that
// shows: how much, from which sides, and how low it reaches.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/physics/physics.h"
#include "engine/surface/surface.h"

#include <algorithm>
#include <climits>

// The record whose vertex pointer is set in this call; null before the first draw.
static vertexarray *lastskyarray = nullptr;

void drawregionsky(vertexarray *va, bool explicitonly)
{
    if(!lastskyarray) glEnableClientState(GL_VERTEX_ARRAY);
    // Records that share a vertex buffer share the sky index buffer too: the
    // build flushes the accumulators together.
    if(!lastskyarray || lastskyarray->vertbuffer != va->vertbuffer)
    {
        if(usingbufferobjects())
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, va->vertbuffer);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->skybuffer);
        }
        glVertexPointer(3, GL_FLOAT, sizeof(worldvertex), reinterpret_cast<const void *>(va->vertstore));
    }
    // The sky-slot faces follow the boundary quads.
    int count = explicitonly ? va->slotskycount : va->sky + va->slotskycount;
    uintptr_t start = va->skystore + (explicitonly ? va->sky * sizeof(ushort) : 0);
    const void *indices = reinterpret_cast<const void *>(start);
    if(glcaps.drawrange) glDrawRangeElementsEXT_(GL_TRIANGLES, va->lowvert, va->highvert, count, GL_UNSIGNED_SHORT, indices);
    else glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    framedrawcalls++;
    if(!explicitonly) extraverts += va->sky / 3;
    extraverts += va->slotskycount / 3;
    lastskyarray = va;
}

// Adds a record's sky to what the view saw and draws it.
static void addregionsky(vertexarray *va, bool explicitonly)
{
    if(va->sky + va->slotskycount <= 0) return;
    drawnsky += va->sky;
    drawnexplicitsky += va->slotskycount;
    drawnskyfaces |= va->skysidemask & 0x3F;
    // Sky that shows from one of the sides 0..4 may reach down to the horizon
    // once it lies below the camera; sky of side 5 alone shows no lower than
    // its lowest vertex.
    float camz = viewcamera ? viewcamera->position.z : 0;
    if(!(va->skysidemask & 0x1F) || float(va->skyclipz) > camz) drawnskyclip = std::min(drawnskyclip, va->skyclipz);
    else drawnskyclip = 0;
    if(!explicitonly || va->slotskycount > 0) drawregionsky(va, explicitonly);
}

// The records above the water of a reflection view, walked as the reflection
// finds its geometry but without the fog test.
static void findreflectedsky(growarray<vertexarray *> &list, int parentclass)
{
    for(vertexarray *va : list)
    {
        if(parentclass >= VFC_OUTSIDE) va->viewclass = uchar(parentclass);
        int vc = va->viewclass;
        if((vc == VFC_INSIDE && va->occluded > 1) || vc == VFC_INSIDE + 4) continue;
        if(float(va->o.z + va->size) <= reflectionheight || regionoutside(va)) continue;
        addregionsky(va, false);
        if(va->children.length()) findreflectedsky(va->children, va->viewclass);
    }
}

static bool drawviewskygeometry(bool explicitonly)
{
    drawnsky = drawnexplicitsky = drawnskyfaces = 0;
    drawnskyclip = INT_MAX;
    lastskyarray = nullptr;
    if(inreflection) findreflectedsky(toparrays, VFC_CROSSING);
    else for(vertexarray *va = visiblelist; va; va = va->next)
    {
        // A hidden box that reaches the sides its sky shows from hides that sky too.
        if(va->occluded >= 2 && (va->skysidemask & SKYSIDE_REACHES)) continue;
        addregionsky(va, explicitonly);
    }
    if(lastskyarray)
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        if(usingbufferobjects())
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
        lastskyarray = nullptr;
    }
    return drawnsky + drawnexplicitsky > 0;
}

[[maybe_unused]] static bool sethooks = [] {
    skygeometryhook = drawviewskygeometry;
    return true;
}();
