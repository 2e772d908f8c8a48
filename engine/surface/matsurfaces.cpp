// Material surfaces before drawing. Nothing draws them yet; what is
// prepared, once water is present, is the caustics and the water shaders.
#include "engine/surface/surface.h"
#include "engine/render/render.h"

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
    bool water = false;
    for(int i = first; i < last; i++)
    {
        const vertexarray *v = allarrays[i];
        for(int j = 0; j < v->matsurfcount && !water; j++)
            if((v->matstore[j].material & MATF_VOLUME) == MAT_WATER) water = true;
    }
    if(!water) return;
    readcaustics(true);
    claimwatershaders(true);
}

// Material surfaces are not drawn yet: the pass only marks the trace.
void drawmatsurfaces() { notepass("drawmatsurfaces"); }
