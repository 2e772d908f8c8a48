// MD2 model files as the model reader takes them. An accepted group holds
// together: one mesh, every index inside it, every frame's vertices present
// with unit normals, and interpolation and bounds work over all of it.
#include "fuzzengine.h"
#include "engine/model/vertmodel.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    vertmodel::vertmeshgroup g;
    if(!readmd2data(g, "fuzz.md2", data, size)) return 0;
    FUZZCHECK(g.frames >= 1 && g.meshes.count == 1 && g.tagcount == 0);
    vertmodel::vertmesh &m = *g.vmesh(0);
    FUZZCHECK(m.vertexcount <= MAXBUFFERVERTS);
    FUZZCHECK(m.vertices.count == g.frames * m.vertexcount);
    FUZZCHECK(m.texcoords.count == m.vertexcount && m.triangles.count == m.trianglecount);
    for(const meshtri &t : m.triangles)
        for(ushort v : t.vert) FUZZCHECK(v < m.vertexcount);
    for(const framevert &v : m.vertices) FUZZCHECK(fabsf(v.norm.magnitude() - 1) < 1e-3f);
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
    return 0;
}
