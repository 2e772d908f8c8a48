// Tangents of bump-mapped meshes: per vertex the direction in which the
// texture's u grows, in the plane of the vertex normal, and the handedness of
// the v direction against it. A vertex-animated mesh gets one set per frame.
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"

namespace
{
// The unit vector of the normal's plane nearest +x, or +y when the normal
// lies along x: the tangent of a vertex whose sums give no direction.
vec3 fallbacktangent(const vec3 &n)
{
    vec3 t = vec3(1, 0, 0) - n * n.x;
    if(t.magnitude() < 1e-6f) t = vec3(0, 1, 0) - n * n.y;
    return t.normalized();
}

// One pass over a set of positions: get(i, pos, norm, u, v) reads vertex i,
// put(i, tangent, handedness) stores its result.
template<class TRI, class GET, class PUT>
void tangentpass(const TRI *tris, int numtris, int numverts, GET get, PUT put)
{
    growarray<vec3> tsum, bsum;
    tsum.setsize(numverts);
    bsum.setsize(numverts);
    for(int i = 0; i < numverts; i++) tsum[i] = bsum[i] = vec3(0, 0, 0);
    for(int i = 0; i < numtris; i++)
    {
        const ushort *idx = tris[i].vert;
        vec3 p[3], n;
        float u[3], v[3];
        for(int k = 0; k < 3; k++) get(idx[k], p[k], n, u[k], v[k]);
        vec3 e1 = p[1] - p[0], e2 = p[2] - p[0];
        float du1 = u[1] - u[0], dv1 = v[1] - v[0], du2 = u[2] - u[0], dv2 = v[2] - v[0];
        vec3 t = e1 * dv2 - e2 * dv1, b = e2 * du1 - e1 * du2;
        // The sign of this test is the sign of the texture-space area: a
        // triangle mirrored in the texture turns both directions round.
        if(t.cross(b).dot(e1.cross(e2)) <= 0)
        {
            t = -t;
            b = -b;
        }
        for(int k = 0; k < 3; k++)
        {
            tsum[idx[k]] += t;
            bsum[idx[k]] += b;
        }
    }
    for(int i = 0; i < numverts; i++)
    {
        vec3 p, n;
        float u, v;
        get(i, p, n, u, v);
        const vec3 &t = tsum[i];
        vec3 tangent = t - n * n.dot(t);
        float len = tangent.magnitude();
        tangent = len > 0 ? tangent / len : fallbacktangent(n);
        put(i, tangent, n.cross(t).dot(bsum[i]) < 0 ? -1.0f : 1.0f);
    }
}
}

void buildtangents(vertmodel::vertmesh &m)
{
    int frames = static_cast<vertmodel::vertmeshgroup *>(m.group)->frames, n = m.vertexcount;
    m.tangents.setsize(frames * n);
    for(int f = 0; f < frames; f++)
    {
        const framevert *fv = m.vertices.data + f * n;
        tangentvert *out = m.tangents.data + f * n;
        tangentpass(
            m.triangles.data, m.trianglecount, n,
            [&](int i, vec3 &pos, vec3 &norm, float &u, float &v) {
                pos = fv[i].pos;
                norm = fv[i].norm;
                u = m.texcoords[i].u;
                v = m.texcoords[i].v;
            },
            [&](int i, const vec3 &t, float h) { out[i] = { t, h }; });
    }
}

void buildtangents(skelmodel::skelmesh &m)
{
    delete[] m.tangents;
    m.tangents = new vec4[m.numverts];
    tangentpass(
        m.tris, m.numtris, m.numverts,
        [&](int i, vec3 &pos, vec3 &norm, float &u, float &v) {
            pos = m.verts[i].pos;
            norm = m.verts[i].norm;
            u = m.verts[i].u;
            v = m.verts[i].v;
        },
        [&](int i, const vec3 &t, float h) { m.tangents[i] = vec4(t, h); });
}
