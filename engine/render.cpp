// Renderer core. Until geometry is built into vertex arrays nothing creates
// one, so freeing has nothing to release.
#include "engine/render.h"

#include <cstdlib>

void freevertexarray(vertexarray *va, bool handtoparent)
{
    (void)va;
    (void)handtoparent;
}

void shrinkslope(int &x, int &y, int &z)
{
    int v[3] = { x, y, z }, m = 0;
    for(int i = 0; i < 3; i++)
    {
        int a = abs(v[i]);
        if(a && (!m || a < m)) m = a;
    }
    if(!m) return; // the zero vector stays as it is
    if(v[0] % m == 0 && v[1] % m == 0 && v[2] % m == 0) for(int i = 0; i < 3; i++) v[i] /= m;
    while(!(v[0] & 1) && !(v[1] & 1) && !(v[2] & 1)) for(int i = 0; i < 3; i++) v[i] /= 2;
    x = v[0];
    y = v[1];
    z = v[2];
}

// No crosshair can be loaded without the renderer, so there is nothing to save.
void savecrosshairs(stream *f) { (void)f; }
