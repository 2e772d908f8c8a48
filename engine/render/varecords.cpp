// Vertex-array records. Until geometry is built into vertex arrays nothing
// creates one, so freeing has nothing to release.
#include "engine/render/render.h"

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

// Nothing builds a vertex array yet, so none of these is reached.
void markvaboundsstale(vertexarray *va) { (void)va; }
bool vaboundsstale(const vertexarray *va) { (void)va; return false; }
void addvamapmodels(vertexarray *va, nodeentities *ents) { (void)va; (void)ents; }
void removevamapmodels(vertexarray *va, nodeentities *ents) { (void)va; (void)ents; }
bool vahasmerges(const vertexarray *va) { (void)va; return false; }
void updatevaboxtree(vertexarray *va, bool force) { (void)va; (void)force; }
