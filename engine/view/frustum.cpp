// The view frustum: four side planes, the near plane and the fog distance of
// the current view, and the tests that tell whether a box or a sphere is
// worth drawing.
#include "engine/view/view.h"
#include "engine/view/viewimpl.h"

// Turns the combined view-projection matrix into planes and classifies spheres and cubes against
// them, with the fog distance as a far limit measured from the near plane. Plane distances grow
// towards the inside, so a negative one is out of view. viewprojmatrix has to be current before
// makefrustum runs, and new planes need setfrustumoffsets, because the box test reads both.
viewfrustumstate viewfrustum;

void setfrustumoffsets()
{
    // For a cube of edge s, dist(o) + possum * s is the innermost corner and dist(o) + negsum * s
    // the outermost. Normal (0.6, -0.8, 0) gives 0.6 and -0.8; with s 10 and dist(o) -7 even the
    // innermost corner is at -1, so the cube is outside.
    for(int i = 0; i < 5; i++)
    {
        const vec4 &p = viewfrustum.planes[i];
        float pos = 0, neg = 0;
        for(int k = 0; k < 3; k++)
        {
            if(p[k] > 0) pos += p[k];
            else neg += p[k];
        }
        viewfrustum.possum[i] = pos;
        viewfrustum.negsum[i] = neg;
    }
}

void makefrustum(float mirrorz, const float lower[2], const float upper[2])
{
    const matrix4 &m = viewprojmatrix;
    vec4 row[4];
    for(int k = 0; k < 4; k++) row[k] = vec4(m.a[k], m.b[k], m.c[k], m.d[k]);
    vec4 *p = viewfrustum.planes;
    p[0] = row[0] - row[3] * lower[0];
    p[1] = row[3] * upper[0] - row[0];
    p[2] = row[1] - row[3] * lower[1];
    p[3] = row[3] * upper[1] - row[1];
    p[4] = row[2] + row[3];
    for(int i = 0; i < 5; i++)
    {
        float len = p[i].xyz().magnitude();
        // Unit normals make the distances world units, comparable with radii, edges and fog.
        if(len > 0) p[i] *= 1 / len;
        if(mirrorz >= 0)
        {
            // Measures a point as if its z were 2 * mirrorz - z; w needs the old sign of z.
            p[i].w += 2 * mirrorz * p[i].z;
            p[i].z = -p[i].z;
        }
    }
    viewfrustum.far = float(fog);
    setfrustumoffsets();
}

void makefrustum(float mirrorz)
{
    const float lower[2] = { -1, -1 }, upper[2] = { 1, 1 };
    makefrustum(mirrorz, lower, upper);
}

int classifysphere(float r, const vec3 &c)
{
    float dist[5];
    for(int i = 0; i < 5; i++)
    {
        dist[i] = viewfrustum.planes[i].dist(c);
        if(dist[i] < -r) return VFC_OUTSIDE;
    }
    // With far 4000 and r 10, a centre at 4005 is crossing and one at 4011 fogged.
    float beyond = dist[4] - viewfrustum.far;
    if(beyond > r) return VFC_FOGGED;
    for(int i = 0; i < 5; i++) if(dist[i] < r) return VFC_CROSSING;
    return beyond > -r ? VFC_CROSSING : VFC_INSIDE;
}

bool sphereculled(const vec3 &c, float r)
{
    for(int i = 0; i < 5; i++) if(viewfrustum.planes[i].dist(c) < -r) return true;
    return viewfrustum.planes[4].dist(c) > r + viewfrustum.far;
}

int classifybox(const ivec3 &o, int size)
{
    vec3 fo(o);
    float s = float(size), dist[5];
    for(int i = 0; i < 5; i++)
    {
        dist[i] = viewfrustum.planes[i].dist(fo);
        if(dist[i] < -viewfrustum.possum[i] * s) return VFC_OUTSIDE;
    }
    float beyond = dist[4] - viewfrustum.far;
    if(beyond > -viewfrustum.negsum[4] * s) return VFC_FOGGED;
    for(int i = 0; i < 5; i++) if(dist[i] < -viewfrustum.negsum[i] * s) return VFC_CROSSING;
    return beyond > -viewfrustum.possum[4] * s ? VFC_CROSSING : VFC_INSIDE;
}

// One slot is enough: only a water view saves the main frustum, and it never nests.
void savefrustum()
{
    for(int i = 0; i < 5; i++) viewfrustum.savedplanes[i] = viewfrustum.planes[i];
}

void restorefrustum()
{
    for(int i = 0; i < 5; i++) viewfrustum.planes[i] = viewfrustum.savedplanes[i];
    // The offsets are not saved with the planes, so they are derived again.
    setfrustumoffsets();
}
