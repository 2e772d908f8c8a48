// OBJ model files as the model reader takes them, with smoothing across
// positions for inputs of odd length and per-vertex normals otherwise. An
// accepted group holds together: every index inside its mesh (a face line
// without corners makes an empty one), one frame of vertices, and bounds
// and collision triangles over all of it.
#include "fuzzengine.h"
#include "engine/model/vertmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    vertmodel::vertmeshgroup g;
    double smooth = size & 1 ? 0.5 : 2.0;
    if(!readobjdata(g, "fuzz.obj", reinterpret_cast<const char *>(data), size, smooth)) return 0;
    FUZZCHECK(g.frames == 1);
    int total = 0;
    for(int i = 0; i < g.meshes.count; i++)
    {
        vertmodel::vertmesh &m = *g.vmesh(i);
        total += m.vertexcount;
        FUZZCHECK(m.vertices.count == m.vertexcount && m.texcoords.count == m.vertexcount);
        FUZZCHECK(m.triangles.count == m.trianglecount);
        for(const meshtri &t : m.triangles)
            for(ushort v : t.vert) FUZZCHECK(v < m.vertexcount);
        vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        m.meshbounds(0, lo, hi, affinematrix());
        growarray<bihtriangle> lists[2];
        m.collisiontris(0, nullptr, lists, affinematrix());
        FUZZCHECK(lists[0].count == m.trianglecount);
    }
    FUZZCHECK(total <= MAXBUFFERVERTS);
    return 0;
}
