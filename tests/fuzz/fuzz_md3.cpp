// MD3 model files as the model reader takes them. An accepted group holds
// together: every index inside its mesh, every frame's vertices present,
// and interpolation, normals, bounds and tags work over all of it.
#include "fuzzengine.h"
#include "engine/model/vertmodel.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    vertmodel::vertmeshgroup g;
    if(!readmd3data(g, "fuzz.md3", data, size))
    {
        FUZZCHECK(!g.meshes.count || g.meshes.count <= int(size / 108));
        return 0;
    }
    FUZZCHECK(g.frames >= 1);
    FUZZCHECK(g.tags.count == g.frames * g.tagcount);
    int total = 0;
    for(int i = 0; i < g.meshes.count; i++)
    {
        vertmodel::vertmesh &m = *g.vmesh(i);
        total += m.vertexcount;
        FUZZCHECK(m.vertices.count == g.frames * m.vertexcount);
        FUZZCHECK(m.texcoords.count == m.vertexcount && m.triangles.count == m.trianglecount);
        for(const meshtri &t : m.triangles)
            for(ushort v : t.vert) FUZZCHECK(v < m.vertexcount);
        partanimstate as;
        as.cur.fr1 = 0;
        as.cur.fr2 = g.frames - 1;
        as.cur.t = 0.5f;
        as.prev.fr1 = as.prev.fr2 = g.frames / 2;
        as.interp = 0.5f;
        std::vector<uchar> buf(size_t(m.vertexcount) * VERTSIZETANGENT + 1);
        lerpframes(m, as, true, false, buf.data(), VERTSIZETANGENT);
        vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        m.meshbounds(g.frames - 1, lo, hi, affinematrix());
        growarray<bihtriangle> lists[2];
        m.collisiontris(0, nullptr, lists, affinematrix());
        FUZZCHECK(lists[0].count == m.trianglecount);
        smoothnormals(m, 0.5f, true);
    }
    FUZZCHECK(total <= MAXBUFFERVERTS);
    for(int i = 0; i < g.tagcount; i++)
        if(g.tags[i].name) FUZZCHECK(g.tagindex(g.tags[i].name) <= i);
    return 0;
}
