// Material surfaces before drawing. Nothing draws them yet; what is
// prepared, once water is present, is the caustics, the water shaders and
// the slots of the water variants present.
#include "engine/surface/surface.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"

void preparematsurfaces(vertexarray *va, int count)
{
    // count arrays from va on in the order of allarrays; (null, 0) all of them
    int first = 0, last = allarrays.length();
    if(va)
    {
        first = allarrays.find(va);
        if(first < 0) return;
        last = clampvalue(first + count, first, last);
    }
    // The water variants present, one bit each.
    int water = 0;
    for(int i = first; i < last; i++)
    {
        const vertexarray *v = allarrays[i];
        for(int j = 0; j < v->matsurfcount; j++)
            if((v->matstore[j].material & MATF_VOLUME) == MAT_WATER) water |= 1 << (v->matstore[j].material & MATF_VARIANT);
    }
    if(!water) return;
    readcaustics(true);
    claimwatershaders(true);
    for(int k = 0; k < 4; k++)
        if(water & (1 << k)) materialslotat(MAT_WATER + k, true);
}

// Material surfaces are not drawn yet: the pass only marks the trace.
void drawmatsurfaces() { notepass("drawmatsurfaces"); }
