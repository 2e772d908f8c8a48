// Vertex buffers and drawing of vertex models. A one-frame group builds its
// vertices once, merging equal ones, into a static buffer; an animated group
// keeps up to 16 copies of its vertices, one per animation state, filled by
// interpolation. Layouts: position and texture coordinates (20 bytes), with
// a normal (32), with a tangent and handedness as well (48).
#include "engine/model/vertmodel.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/shader/shader.h"

#include <cstring>

namespace
{
// Turns the meshes of a vertex-animated group into vertex and index arrays and draws them, through
// GL buffer objects where available and from plain memory otherwise. render picks a cache entry,
// lets genvertbuffers create its storage, has lerpframes fill it when the group is animated, then
// draws mesh by mesh and updates the matrices of linked parts. The entries share one index array
// and one layout, kept in buffernormals, buffertangents and vertexsize. A part wanting another
// layout therefore has to go through cleanup, which drops every entry, before anything is built
// again.
int layoutsize(bool normals, bool tangents)
{
    return tangents ? VERTSIZETANGENT : (normals ? VERTSIZENORMAL : VERTSIZE);
}

// The vertex block of a cache entry: its buffer, or its bytes.
modelarrays arraysof(const vertcache &c, int stride)
{
    modelarrays a;
    a.buffer = c.buffer;
    a.key = c.buffer ? reinterpret_cast<const void *>(uintptr_t(c.buffer)) : c.data.data;
    // With a buffer object, GL takes attribute pointers as offsets into it, so the base is 0;
    // without one they are real addresses.
    a.base = c.buffer ? 0 : reinterpret_cast<uintptr_t>(c.data.data);
    a.stride = stride;
    return a;
}

// Texture coordinates are the same in every frame, so they are written once per block; lerpframes
// later steps around these 8 bytes. Needs bufferbase and vertexsize set: with base 10, vertex 2
// and 32-byte vertices, the write goes to 12 * 32 + 12 = 396.
void filltexcoords(const vertmodel::vertmeshgroup &g, uchar *dst)
{
    for(int i = 0; i < g.meshes.count; i++)
    {
        const vertmodel::vertmesh &m = *g.vmesh(i);
        for(int j = 0; j < m.vertexcount; j++)
            memcpy(dst + size_t(m.bufferbase + j) * g.vertexsize + 12, &m.texcoords[j], sizeof(meshuv));
    }
}

// The buffered vertex of one mesh vertex in the layout (float by float).
int packvertex(const vertmodel::vertmesh &m, int i, bool normals, bool tangents, float *out)
{
    const framevert &v = m.vertices[i];
    out[0] = v.pos.x;
    out[1] = v.pos.y;
    out[2] = v.pos.z;
    out[3] = m.texcoords[i].u;
    out[4] = m.texcoords[i].v;
    // The float counts returned here, 5, 8 and 12, have to stay equal to layoutsize / 4. Tangents
    // bring the normal along even if normals is false.
    if(!normals && !tangents) return 5;
    out[5] = v.norm.x;
    out[6] = v.norm.y;
    out[7] = v.norm.z;
    if(!tangents) return 8;
    // A mesh without tangents (its skin has no normal map) writes zeros.
    const tangentvert t = m.tangents.count ? m.tangents[i] : tangentvert{ vec3(0, 0, 0), 0 };
    out[8] = t.tangent.x;
    out[9] = t.tangent.y;
    out[10] = t.tangent.z;
    out[11] = t.handedness;
    return 12;
}

// Whether two states give the same vertices, so that one filled entry serves both. Inputs without
// effect are ignored: t when both frames are equal (frames 5 and 5 match at t 0.2 and 0.7), and
// prev once interp reaches 1.
bool samestate(const partanimstate &a, const partanimstate &b)
{
    auto sameframes = [](const animframes &x, const animframes &y) {
        return x.fr1 == y.fr1 && x.fr2 == y.fr2 && (x.fr1 == x.fr2 || x.t == y.t);
    };
    if(!sameframes(a.cur, b.cur)) return false;
    if(a.interp < 1) return a.interp == b.interp && sameframes(a.prev, b.prev);
    return b.interp >= 1;
}

// One matrix element of the blended tag transform.
float blendtag(const vertmodel::vertmeshgroup &g, const partanimstate &as, int tag, int element)
{
    // Tags are stored frame by frame: with 3 tags per frame, tag 1 of frame 2 is entry 7. Elements
    // 0 to 11 run through the rows a, b and c, which must lie one after another in memory.
    auto at = [&](int frame) { return (&g.tags[frame * g.tagcount + tag].transform.a.x)[element]; };
    float cur = at(as.cur.fr1) + (at(as.cur.fr2) - at(as.cur.fr1)) * as.cur.t;
    if(as.interp >= 1) return cur;
    float prev = at(as.prev.fr1) + (at(as.prev.fr2) - at(as.prev.fr1)) * as.prev.t;
    return prev + (cur - prev) * as.interp;
}

void calctagmatrices(const vertmodel::vertmeshgroup &g, const partanimstate &as, animmodel::part *p)
{
    float s = p->model->scale;
    const vec3 &t = p->translate;
    for(linkedpart &link : p->links)
    {
        float e[12];
        for(int k = 0; k < 12; k++) e[k] = blendtag(g, as, link.tag, k);
        // The tag's rows become columns here, so elements 3, 7 and 11 are the translation. The
        // part's own offset is added before scaling, as in tagtransform.
        link.matrix = matrix4(vec4(e[0], e[4], e[8], 0), vec4(e[1], e[5], e[9], 0), vec4(e[2], e[6], e[10], 0),
                              vec4((e[3] + t.x) * s, (e[7] + t.y) * s, (e[11] + t.z) * s, 1));
    }
}
}

// The size stays a power of two, because add wraps with a mask, and at most three quarters full,
// so that probing soon meets a free slot. For 96 vertices 128 slots do; for 100, 400 > 384 doubles
// them to 256.
vertexmerger::vertexmerger(int total, int floats) : floats(floats)
{
    size = 128;
    while(size < total) size *= 2;
    if(4 * total > 3 * size) size *= 2;
    table.setsize(size);
    for(int &slot : table) slot = -1;
}

// Returns the number of an equal vertex or appends a new one, probing linearly from the hash. Only
// the first compare floats have to match, byte for byte, but all of them are stored. Equal
// vertices must come with equal hashes, or they are not found.
int vertexmerger::add(const float *v, int compare, uint hash)
{
    for(int step = 0; step < size; step++)
    {
        int &slot = table[(hash + step) & (size - 1)];
        if(slot < 0)
        {
            slot = count++;
            verts.put(v, floats);
            return slot;
        }
        if(!memcmp(&verts[slot * floats], v, compare * sizeof(float))) return slot;
    }
    // Not reached: the table is always larger than the vertices.
    return 0;
}

// Gives an entry its storage; the first call after a cleanup also fixes the layout, the mesh
// ranges and the indices for the whole group.
void vertmodel::vertmeshgroup::genvertbuffers(bool normals, bool tangents, vertcache &c)
{
    bool vbo = glcaps.vertexbuffers;
    if(vbo)
    {
        if(!c.buffer) glGenBuffersARB_(1, &c.buffer);
        // An index buffer means the layout is already built: a further entry needs only its buffer
        // name, and render uploads the contents.
        if(indexbuffer) return;
    }
    else if(indexdata.count)
    {
        if(!c.data.count)
        {
            c.data.setsize(buffervertices * vertexsize);
            filltexcoords(*this, c.data.data);
        }
        return;
    }
    buffernormals = normals;
    buffertangents = tangents;
    vertexsize = layoutsize(normals, tangents);
    buffervertices = 0;
    growarray<ushort> indices;
    if(frames < 2)
    {
        int total = 0;
        for(int i = 0; i < meshes.count; i++) total += vmesh(i)->vertexcount;
        int floats = vertexsize / 4;
        vertexmerger merged(total, floats);
        growarray<float> &verts = merged.verts;
        for(int i = 0; i < meshes.count; i++)
        {
            vertmesh &m = *vmesh(i);
            m.bufferbase = merged.count;
            m.indexstart = indices.count;
            m.lowindex = 65535;
            for(const meshtri &t : m.triangles)
                for(int k = 0; k < 3; k++)
                {
                    float vert[12];
                    packvertex(m, t.vert[k], normals, tangents, vert);
                    // A mesh without tangents ignores the last four floats, so it can share
                    // vertices that an earlier mesh stored with real tangents.
                    int compare = m.tangents.count || !tangents ? floats : 8;
                    int slot = merged.add(vert, compare, positionhash(m.vertices[t.vert[k]].pos));
                    indices.add(ushort(slot));
                    if(slot < m.lowindex) m.lowindex = ushort(slot);
                }
            // Merging can point a mesh at vertices of earlier meshes, so its range may start below
            // bufferbase. A mesh without triangles gets the range bufferbase to bufferbase, as the
            // maximum keeps the high index from falling below the low one.
            m.lowindex = ushort(std::min(int(m.lowindex), m.bufferbase));
            m.highindex = ushort(std::max(int(m.lowindex), merged.count - 1));
            m.indexcount = indices.count - m.indexstart;
        }
        buffervertices = merged.count;
        if(vbo)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, c.buffer);
            glBufferDataARB_(GL_ARRAY_BUFFER_ARB, verts.count * sizeof(float), verts.data, GL_STATIC_DRAW_ARB);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        }
        else
        {
            c.data.setsize(0);
            c.data.put(reinterpret_cast<const uchar *>(verts.data), verts.count * sizeof(float));
        }
    }
    else
    {
        for(int i = 0; i < meshes.count; i++)
        {
            vertmesh &m = *vmesh(i);
            // Nothing is merged here: lerpframes writes a mesh's vertices in their own order in
            // one run from bufferbase. After a mesh of 100 vertices, one of 50 covers indices 100
            // to 149.
            m.bufferbase = buffervertices;
            m.indexstart = indices.count;
            for(const meshtri &t : m.triangles)
                for(int k = 0; k < 3; k++) indices.add(ushort(m.bufferbase + t.vert[k]));
            m.lowindex = ushort(m.bufferbase);
            m.highindex = ushort(m.bufferbase + m.vertexcount - 1);
            m.indexcount = 3 * m.trianglecount;
            buffervertices += m.vertexcount;
        }
        // With buffer objects one staging block serves all entries: its texture coordinates stay
        // while each new state overwrites the rest, and it is uploaded whole. Without them each
        // entry owns its block.
        bytevector &block = vbo ? stagingdata : c.data;
        stagingdata.release();
        block.setsize(buffervertices * vertexsize);
        filltexcoords(*this, block.data);
    }
    if(vbo)
    {
        glGenBuffersARB_(1, &indexbuffer);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, indexbuffer);
        glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, indices.count * sizeof(ushort), indices.data, GL_STATIC_DRAW_ARB);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    else indexdata = std::move(indices);
}

// Builds a one-frame group ahead of drawing. Animated groups are left to render, which knows the
// state to fill in.
void vertmodel::vertmeshgroup::makebuffers(part *p)
{
    if(frames > 1) return;
    vertlayout l = wantedlayout(p);
    if(l.normals != buffernormals || l.tangents != buffertangents) cleanup();
    if(!caches[0].hasdata()) genvertbuffers(l.normals, l.tangents, caches[0]);
}

void vertmodel::vertmeshgroup::cleanup()
{
    for(vertcache &c : caches)
    {
        if(c.buffer)
        {
            glDeleteBuffersARB_(1, &c.buffer);
            c.buffer = 0;
        }
        c.data.release();
        // No real frame is -1, so samestate fails for this entry and render fills its new storage
        // instead of drawing it unfilled.
        c.state.cur.fr1 = -1;
    }
    if(indexbuffer)
    {
        glDeleteBuffersARB_(1, &indexbuffer);
        indexbuffer = 0;
    }
    indexdata.release();
}

void vertmodel::vertmeshgroup::render(const partanimstate *as, float pitch, const vec3 &axis, const vec3 &forward,
                                      physbody *d, part *p)
{
    // Linked parts still need their matrices when this one is not drawn.
    if(as->cur.anim & ANIM_NORENDER)
    {
        calctagmatrices(*this, *as, p);
        return;
    }
    modelrenderstate &st = modelstate;
    vertlayout l = wantedlayout(p);
    if(l.normals != buffernormals || l.tangents != buffertangents)
    {
        cleanup();
        // The arrays enabled so far may refer to the storage just released.
        disablemodelarrays();
    }

    vertcache *c = &caches[0];
    if(frames > 1)
    {
        c = nullptr;
        for(vertcache &e : caches)
            if(e.hasdata() && samestate(e.state, *as))
            {
                c = &e;
                break;
            }
        if(!c)
            for(vertcache &e : caches)
                if(!e.hasdata() || e.lastused < gamemillis)
                {
                    c = &e;
                    break;
                }
        if(!c) c = &caches[VERTCACHES - 1];
    }
    if(!c->hasdata()) genvertbuffers(l.normals, l.tangents, *c);
    if(frames > 1)
    {
        if(!samestate(c->state, *as))
        {
            c->state = *as;
            uchar *block = c->buffer ? stagingdata.data : c->data.data;
            for(int i = 0; i < meshes.count; i++)
            {
                vertmesh &m = *vmesh(i);
                lerpframes(m, *as, buffernormals, buffertangents && m.tangents.count, block + vertexsize * m.bufferbase,
                           vertexsize);
            }
            if(c->buffer)
            {
                glBindBufferARB_(GL_ARRAY_BUFFER_ARB, c->buffer);
                glBufferDataARB_(GL_ARRAY_BUFFER_ARB, buffervertices * vertexsize, stagingdata.data, GL_STREAM_DRAW_ARB);
            }
        }
        c->lastused = gamemillis;
    }

    bindmodelarrays(indexbuffer, arraysof(*c, vertexsize), buffernormals || buffertangents, as->cur.anim & ANIM_NOSKIN);
    // Attribute arrays 6 and 7 may still be on from an earlier draw; this group has no data for
    // them.
    if(st.bonearrays)
    {
        glDisableVertexAttribArray(6);
        glDisableVertexAttribArray(7);
        st.bonearrays = false;
    }

    // Meshes beyond the part's skins are not drawn.
    for(int i = 0; i < meshes.count && i < p->skins.count; i++)
    {
        bindskin(p->skins[i], *meshes[i], *as);
        drawmesh(*vmesh(i), *as, p->skins[i], *c);
    }
    calctagmatrices(*this, *as, p);
}

void vertmodel::vertmeshgroup::drawmesh(vertmesh &m, const partanimstate &as, skin &s, vertcache &c)
{
    // With an index buffer bound, GL wants a byte offset: index 300 lies at byte 600, two bytes
    // per index.
    const void *indices = glcaps.vertexbuffers ? reinterpret_cast<const void *>(uintptr_t(2 * m.indexstart))
                                               : static_cast<const void *>(indexdata.data + m.indexstart);
    drawmodelelements(as, s, arraysof(c, vertexsize), 32, indices, m.lowindex, m.highindex, m.indexcount, m.vertexcount);
}
