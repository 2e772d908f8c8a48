// Drawing skeletal mesh groups: whether the vertex shader skins a skeleton
// and how many weights it blends, the five vertex layouts built into GL
// buffers (or client memory), the bone transforms sent to the shaders once
// per pose, array binding, the shader variant of a skinned mesh, and the
// group's render with the matrices of the parts linked at its tags.
#include "engine/model/animmodelimpl.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"

#include <cstring>

// uploadbones and uploadglslbones hand whole arrays of these to GL as plain floats, counting 3 or
// 2 vec4 per transform through transformsize, so padding in either type would shift every
// transform after the first.
static_assert(sizeof(affinematrix) == 3 * sizeof(vec4), "a matrix is sent as three vec4 rows");
static_assert(sizeof(dualquaternion) == 2 * sizeof(vec4), "a dual quaternion is sent as two vec4");

// The GPU layouts: the processor layout of normals with weight and bone
// bytes, then a tangent.
enum { VERTSIZEGPU = 40, VERTSIZEGPUTANGENT = 56, SKELPARAMBASE = 10 };

namespace
{
// The vec4 constants bone and weight-set transforms may take on this
// render path.
int animdataspace()
{
    int limit = renderpath == RENDER_GLSL ? maxvsuniforms : pathusesasm() ? maxvpenvparams : 0;
    // The reserved constants and the first SKELPARAMBASE ones are not available to bones. A render
    // path with neither kind of constants starts from 0 and ends below it, so gpuskinfits turns
    // its skeletons down.
    return std::min(maxskelanimdata, limit - reservevpparams - SKELPARAMBASE);
}

// vec4 constants of one transform.
int transformsize(bool matrices) { return matrices ? 3 : 2; }

// Stopping at the first zero is enough because addboneweight keeps the weights largest first and
// without gaps.
int setsize(const weightset &w)
{
    int n = 0;
    while(n < MAXBONEWEIGHTS && w.weights[n]) n++;
    return n;
}

bool hasbuffer(const vertexcache &c) { return glcaps.vertexbuffers ? c.vbuf != 0 : c.vdata != nullptr; }

// The slots of the vertex shader's skinning: as many weights blended per
// vertex as the constants after the bones leave room for precomputing the
// larger sets.
void assigngpuslots(skelmodel::skelmeshgroup *g)
{
    const skeleton *s = g->skel;
    // Room is counted in transforms, not constants. With 240 constants, matrices and 30 bones, 80
    // - 30 leaves 50. Given 20 sets of four weights, 25 of three and 10 of two, the fours fit (30
    // left), then the threes (5 left), but not the twos, so the shader blends two weights per
    // vertex.
    int room = animdataspace() / transformsize(matskel != 0) - s->numskinbones;
    g->maxweights = 4;
    if(room >= g->numblends[3])
    {
        g->maxweights = 3;
        room -= g->numblends[3];
        if(room >= g->numblends[2])
        {
            g->maxweights = 2;
            room -= g->numblends[2];
            if(room >= g->numblends[1]) g->maxweights = 1;
        }
    }
    g->numblendslots = 0;
    // A set above the limit takes the next slot after the bones, where its blended transform is
    // uploaded; in the example the 45 larger sets get slots 30 to 74. The others get -1, which
    // tells weightbytes to write their own weights and bones.
    for(weightset &w : g->blends) w.animslot = setsize(w) > g->maxweights ? s->numskinbones + g->numblendslots++ : -1;
}

// A weight set's weights as bytes that sum to 255, and its bones as the
// first constant of their transforms.
void weightbytes(const weightset &w, int k, uchar weights[4], uchar bones[4])
{
    if(w.animslot >= 0)
    {
        // The blended transform counts as a single bone of full weight. All four indices point at
        // it, so the entries of zero weight still name a transform that exists.
        const uchar own[4] = { 255, 0, 0, 0 };
        memcpy(weights, own, 4);
        memset(bones, w.animslot * k, 4);
        return;
    }
    int sum = 0;
    for(int i = 0; i < 4; i++)
    {
        // Truncation can leave the bytes short of 255: 0.5, 0.25 and 0.25 give 127, 63 and 63, and
        // the last loop raises the first two to 128 and 64. A set of n weights summing to one
        // loses less than n, so the top-up ends before it reaches an unused influence.
        weights[i] = uchar(std::max(0, std::min(int(255 * w.weights[i]), 255)));
        sum += weights[i];
        bones[i] = uchar(w.slots[i] * k);
    }
    while(sum > 255)
        for(int i = 0; i < 4 && sum > 255; i++)
            if(weights[i])
            {
                weights[i]--;
                sum--;
            }
    while(sum < 255)
        for(int i = 0; i < 4 && sum < 255; i++)
            if(weights[i] < 255)
            {
                weights[i]++;
                sum++;
            }
}

// The vertex in the processor and static layouts (float by float): the
// position, texture coordinates, normal and tangent as the size holds them.
int packvertex(const skelmodel::skelmesh &m, int i, int size, float *out)
{
    const skelvertex &v = m.verts[i];
    const float head[8] = { v.pos.x, v.pos.y, v.pos.z, v.u, v.v, v.norm.x, v.norm.y, v.norm.z };
    // All eight floats are copied whatever the size, so out must have room for 8, or for 12 with a
    // tangent; only the returned number of them belongs to the layout.
    memcpy(out, head, sizeof(head));
    if(size < VERTSIZETANGENT) return size / 4;
    vec4 t = m.tangents ? m.tangents[i] : vec4(0, 0, 0, 0);
    memcpy(out + 8, &t, sizeof(t));
    return 12;
}

// Texture coordinates and tangent signs: what processor skinning leaves
// alone, written once into a new block.
void writestatic(skelmodel::skelmeshgroup *g, uchar *dst)
{
    int size = g->vertexsize;
    memset(dst, 0, size_t(size) * g->vertexcount);
    for(animmodel::mesh *am : g->meshes)
    {
        auto *m = static_cast<skelmodel::skelmesh *>(am);
        uchar *out = dst + size_t(m->voffset) * size;
        for(int i = 0; i < m->numverts; i++, out += size)
        {
            const float uv[2] = { m->verts[i].u, m->verts[i].v };
            // Offset 12 follows the three floats of the position; 44 is the fourth float of the
            // tangent that starts at 32.
            memcpy(out + 12, uv, sizeof(uv));
            if(size >= VERTSIZETANGENT && m->tangents) memcpy(out + 44, &m->tangents[i].w, sizeof(float));
        }
    }
}

// Places each mesh's vertices one after the other and appends its triangles.
void placemeshes(skelmodel::skelmeshgroup *g, growarray<ushort> &indices)
{
    for(animmodel::mesh *am : g->meshes)
    {
        auto *m = static_cast<skelmodel::skelmesh *>(am);
        // vertexcount must be zero before the first mesh. With meshes of 100 and 50 vertices the
        // second gets voffset 100, its triangle index 7 becomes 107 and its range is 100 to 149.
        // The sums fit 16 bits while the group keeps to SKELMAXVERTS.
        m->voffset = g->vertexcount;
        m->eoffset = indices.count;
        for(int i = 0; i < m->numtris; i++)
            for(int k = 0; k < 3; k++) indices.add(ushort(m->voffset + m->tris[i].vert[k]));
        m->minvert = ushort(m->voffset);
        m->maxvert = ushort(m->voffset + std::max(m->numverts - 1, 0));
        m->elength = indices.count - m->eoffset;
        g->vertexcount += m->numverts;
    }
}

// The GPU layout: every vertex with its weight and bone bytes.
void buildgpuvertices(skelmodel::skelmeshgroup *g, growarray<uchar> &data)
{
    int k = transformsize(g->skel->matrixskinning);
    for(animmodel::mesh *am : g->meshes)
    {
        auto *m = static_cast<skelmodel::skelmesh *>(am);
        for(int i = 0; i < m->numverts; i++)
        {
            // Vertices must be appended in the order placemeshes numbered them, or the indices
            // would name the wrong ones.
            uchar *out = data.pad(g->vertexsize);
            float v[12];
            // Packed with a tangent into a scratch array first, because this layout puts the
            // weight and bone bytes at 32 to 39 and moves the tangent to 40.
            packvertex(*m, i, VERTSIZETANGENT, v);
            memcpy(out, v, 32);
            weightbytes(g->blends[m->verts[i].blend], k, out + 32, out + 36);
            if(g->vertexsize == VERTSIZEGPUTANGENT) memcpy(out + 40, v + 8, 16);
        }
    }
}

// A static group (no frames): equal corners are stored once.
void buildstaticvertices(skelmodel::skelmeshgroup *g, growarray<ushort> &indices, growarray<uchar> &data)
{
    int total = 0;
    for(animmodel::mesh *am : g->meshes) total += static_cast<skelmodel::skelmesh *>(am)->numverts;
    int floats = g->vertexsize / 4;
    vertexmerger merged(total, floats);
    for(animmodel::mesh *am : g->meshes)
    {
        auto *m = static_cast<skelmodel::skelmesh *>(am);
        m->voffset = merged.count;
        m->eoffset = indices.count;
        int low = m->voffset;
        // A mesh without tangents compares only position, texture coordinates and normal, so it
        // can share a vertex that an earlier mesh stored with a tangent.
        int compare = m->tangents || g->vertexsize < VERTSIZETANGENT ? floats : 8;
        for(int i = 0; i < m->numtris; i++)
            for(int k = 0; k < 3; k++)
            {
                int vi = m->tris[i].vert[k];
                float v[12];
                packvertex(*m, vi, g->vertexsize, v);
                int slot = merged.add(v, compare, positionhash(m->verts[vi].pos));
                indices.add(ushort(slot));
                // A corner may match a vertex stored by an earlier mesh, so the range can start
                // below voffset: a mesh placed at 100 that reuses vertex 40 gets minvert 40.
                low = std::min(low, slot);
            }
        m->minvert = ushort(low);
        m->maxvert = ushort(std::max(merged.count - 1, low));
        m->elength = indices.count - m->eoffset;
    }
    g->vertexcount = merged.count;
    data.put(reinterpret_cast<const uchar *>(merged.verts.data), merged.verts.count * int(sizeof(float)));
}

// The static vertex data into the entry: a buffer, or the entry's block.
void sendvertices(skelmodel::skelmeshgroup *g, vertexcache &c, const growarray<uchar> &data)
{
    if(glcaps.vertexbuffers)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, c.vbuf);
        glBufferDataARB_(GL_ARRAY_BUFFER_ARB, data.count, data.data, GL_STATIC_DRAW_ARB);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        return;
    }
    delete[] c.vdata;
    c.vdata = new uchar[std::max(data.count, 1)];
    memcpy(c.vdata, data.data, data.count);
}

modelarrays arraysof(const skelmodel::skelmeshgroup *g, const vertexcache &c)
{
    modelarrays a;
    a.buffer = glcaps.vertexbuffers ? c.vbuf : 0;
    // The key names the source of the vertices, a buffer or a memory block, so that bindskelarrays
    // can tell whether its pointers are already set. With a buffer, base stays 0 because GL then
    // takes offsets instead of addresses.
    a.key = a.buffer ? reinterpret_cast<const void *>(uintptr_t(a.buffer)) : c.vdata;
    a.base = a.buffer ? 0 : reinterpret_cast<uintptr_t>(c.vdata);
    a.stride = g->vertexsize;
    return a;
}
}

bool gpuskinfits(const skeleton *s)
{
    if(renderpath == RENDER_FIXED || !s->numframes || !gpuskel) return false;
    // Only the bones have to fit. Weight sets that find no room after them are blended per vertex,
    // as assigngpuslots decides.
    return s->numskinbones <= animdataspace() / transformsize(matskel != 0);
}

void genskelbuffers(skelmodel::skelmeshgroup *g, bool normals, bool tangents, vertexcache &c)
{
    bool vbo = glcaps.vertexbuffers;
    if(vbo)
    {
        if(!c.vbuf) glGenBuffersARB_(1, &c.vbuf);
        // The indices and the layout belong to the group and are built with its first entry; a
        // later entry needs only its own vertex storage.
        if(g->elementbuffer) return;
    }
    else if(g->elementdata.count)
    {
        if(!c.vdata)
        {
            c.vdata = new uchar[std::max(size_t(g->vertexsize) * g->vertexcount, size_t(1))];
            writestatic(g, c.vdata);
        }
        return;
    }
    g->vnormals = normals;
    g->vtangents = tangents;
    g->vertexcount = 0;
    g->numblendslots = 0;
    growarray<ushort> indices;
    growarray<uchar> data;
    const skeleton *s = g->skel;
    int cpusize = tangents ? VERTSIZETANGENT : (normals ? VERTSIZENORMAL : VERTSIZE);
    if(s->numframes && !s->gpuskinning)
    {
        assignblendslots(g);
        g->vertexsize = cpusize;
        placemeshes(g, indices);
        // Processor skinning fills in the rest for each pose, so only the unchanging part is
        // written here. With buffers the block is held by the group; without them it is the
        // entry's own and is drawn from directly.
        uchar *&block = vbo ? g->vertexdata : c.vdata;
        delete[] block;
        block = new uchar[std::max(size_t(g->vertexsize) * g->vertexcount, size_t(1))];
        writestatic(g, block);
    }
    else
    {
        if(s->numframes)
        {
            // Slots come first, since buildgpuvertices writes them into the bone bytes of the
            // vertices.
            assigngpuslots(g);
            g->vertexsize = tangents ? VERTSIZEGPUTANGENT : VERTSIZEGPU;
            placemeshes(g, indices);
            buildgpuvertices(g, data);
        }
        else
        {
            g->maxweights = 0;
            for(weightset &w : g->blends) w.animslot = -1;
            g->vertexsize = cpusize;
            buildstaticvertices(g, indices, data);
        }
        sendvertices(g, c, data);
    }
    if(vbo)
    {
        glGenBuffersARB_(1, &g->elementbuffer);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, g->elementbuffer);
        glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, indices.count * sizeof(ushort), indices.data, GL_STATIC_DRAW_ARB);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        // The model layer's record must not claim a buffer still bound.
        modelstate.lastebuf = 0;
    }
    else g->elementdata = std::move(indices);
}

void skelmodel::skelmeshgroup::makebuffers(part *p)
{
    if(skel->numframes && !gpuskinfits(skel)) return;
    vertlayout l = wantedlayout(p);
    // Existing pose caches were made for one kind of skinning and one form of transform, so a
    // change of either setting drops them. The mode is chosen anew only while there are none.
    if(skel->numframes && skel->bonecaches.count &&
       (gpuskinfits(skel) != skel->gpuskinning || (matskel != 0) != skel->matrixskinning))
        clearbonecaches(skel, true);
    else if(l.normals != vnormals || l.tangents != vtangents) cleanup();
    if(skel->numframes && !skel->bonecaches.count)
    {
        skel->gpuskinning = gpuskinfits(skel);
        skel->matrixskinning = matskel != 0;
    }
    if(!hasbuffer(vertexcaches[0])) genskelbuffers(this, l.normals, l.tangents, vertexcaches[0]);
}

// --- Bone uploads ------------------------------------------------------------------------

void uploadbones(skeleton *s, bonecache &c, int count)
{
    const float *data = skelarraydata(c, s->matrixskinning);
    const void *&last = count ? modelstate.lastsdata : modelstate.lastbdata;
    // The same pointer can hold a newer pose, so a dirty cache is sent even when it was the last
    // one sent. Bones and weight sets each remember their own last pointer.
    if(c.dirty) c.dirty = false;
    else if(last == data) return;
    if(count && !s->numskinbones) return;
    int k = transformsize(s->matrixskinning), n = (count ? count : s->numskinbones) * k;
    // With 30 bones as matrices, the bones take constants 10 to 99 and the weight sets start at
    // 100, in line with the slots given out by assigngpuslots.
    int first = SKELPARAMBASE + (count ? s->numskinbones * k : 0);
    if(glcaps.gpuparams) glProgramEnvParameters4fvEXT_(GL_VERTEX_PROGRAM_ARB, first, n, data);
    else
        for(int j = 0; j < n; j++) glProgramEnvParameter4fvARB_(GL_VERTEX_PROGRAM_ARB, first + j, data + 4 * j);
    last = data;
    if(!count) s->boneuploads++;
}

int blendoffsetlocation(skeleton *s, const uniformblock &u)
{
    int &loc = s->blendoffsets.access(int(curshader->program), -1);
    if(loc < 0)
    {
        // The weight sets follow the bones in the same array: 30 bones as matrices put the first
        // set at element 90. GL answers -1 when the program has no such active element, and the
        // next call then asks again.
        deftextbuf(name, "%s[%d]", u.name, s->numskinbones * transformsize(s->matrixskinning));
        loc = glGetUniformLocation(curshader->program, name);
    }
    return loc;
}

namespace
{
// The bones (and blended weight sets after them) into the bound GLSL
// shader's first uniform array, unless it holds them already.
void uploadglslbones(skelmodel::skelmeshgroup *g, bonecache &b, blendcache *w)
{
    skeleton *s = g->skel;
    uniformblock &u = curshader->uniformblocks[0];
    // The uniform block remembers one version and one pointer. When there is a blend cache it
    // stands for both arrays, since they are sent together.
    bonecache &v = w ? *w : b;
    const float *vdata = skelarraydata(v, s->matrixskinning);
    if(u.version == v.version && u.data == vdata) return;
    int k = transformsize(s->matrixskinning);
    glUniform4fv(u.location, s->numskinbones * k, skelarraydata(b, s->matrixskinning));
    if(w && g->numblendslots)
    {
        int loc = blendoffsetlocation(s, u);
        if(loc >= 0) glUniform4fv(loc, g->numblendslots * k, vdata);
    }
    u.version = v.version;
    u.data = vdata;
    s->boneuploads++;
}
}

// --- Arrays, meshes and shaders -----------------------------------------------------

void bindskelarrays(skelmodel::skelmeshgroup *g, const partanimstate &s0, vertexcache &c, bonecache *b, bonecache *w)
{
    modelrenderstate &st = modelstate;
    modelarrays a = arraysof(g, c);
    bindmodelarrays(g->elementbuffer, a, g->vnormals || g->vtangents, s0.cur.anim & ANIM_NOSKIN);
    if(b && g->skel->gpuskinning)
    {
        // The two attributes stay enabled from one skinned group to the next and are turned off
        // only when a draw without them follows.
        if(!st.bonearrays)
        {
            glEnableVertexAttribArray(6);
            glEnableVertexAttribArray(7);
            st.bonearrays = true;
        }
        if(st.lastbbuf != a.key)
        {
            // Weights are normalised, so a byte of 255 reads as 1.0; bone bytes are not, so they
            // arrive as the constant offsets weightbytes wrote.
            glVertexAttribPointer(6, 4, GL_UNSIGNED_BYTE, GL_TRUE, a.stride, a.at(32));
            glVertexAttribPointer(7, 4, GL_UNSIGNED_BYTE, GL_FALSE, a.stride, a.at(36));
            st.lastbbuf = a.key;
        }
    }
    else if(st.bonearrays)
    {
        glDisableVertexAttribArray(6);
        glDisableVertexAttribArray(7);
        st.bonearrays = false;
    }
}

void drawskelmesh(skelmodel::skelmesh *m, const partanimstate &s0, skin &sk, vertexcache &c)
{
    auto *g = static_cast<skelmodel::skelmeshgroup *>(m->group);
    // With an element buffer this is a byte offset at two bytes per index, so eoffset 300 gives
    // 600; without one it is a real address.
    const void *indices = glcaps.vertexbuffers ? reinterpret_cast<const void *>(uintptr_t(2 * m->eoffset))
                                               : static_cast<const void *>(g->elementdata.data + m->eoffset);
    int tangentoffset = g->vertexsize == VERTSIZEGPUTANGENT ? 40 : 32;
    drawmodelelements(s0, sk, arraysof(g, c), tangentoffset, indices, m->minvert, m->maxvert, m->elength, m->numverts);
}

void skelmodel::skelmesh::pickshader(shaderdef *s)
{
    auto *g = static_cast<skelmeshgroup *>(group);
    const skeleton *sk = g->skel;
    if(!sk->numframes || !sk->gpuskinning)
    {
        animmodel::mesh::pickshader(s);
        return;
    }
    if(!s || renderpath == RENDER_FIXED) return;
    // Rows: matrix skinning, dual-quaternion skinning, and the same two for
    // the glare pass; the variant at index w - 1 blends w weights.
    int row = (sk->matrixskinning ? 0 : 1) + (glarepass ? 2 : 0);
    // assigngpuslots leaves the group's limit between 1 and 4, so the index never falls below 0 on
    // its account. Limits of 2 and 4 pick index 1. Sets above the group's limit carry one full
    // weight and need no larger variant.
    usevariant(s, std::min(g->maxweights, maxweights) - 1, row);
}

// --- Rendering ---------------------------------------------------------------------

void calctags(skeleton *s, animmodel::part *p, bonecache *b)
{
    for(linkedpart &link : p->links)
    {
        const skeltag &tag = s->tags[link.tag];
        const skelbone &bone = s->bones[tag.bone];
        // The bind pose places the tag first; the slot's transform, which is relative to that
        // pose, then moves it. The order of the two products matters, since transforms do not
        // commute.
        affinematrix m = multiply(fromdualquaternion(bone.bindpose), tag.matrix);
        if(b)
        {
            int slot = bone.animslot;
            m = multiply(s->matrixskinning ? b->matrices[slot] : fromdualquaternion(b->dualquats[slot]), m);
        }
        // The translation is the last element of each row. A tag at (1, 2, 3) with translate (0,
        // 0, 1) and scale 2 lands at (2, 4, 8), while the axes below stay unscaled.
        vec3 t = (vec3(m.a.w, m.b.w, m.c.w) + p->translate) * p->model->scale;
        link.matrix = matrix4(vec4(m.a.x, m.b.x, m.c.x, 0), vec4(m.a.y, m.b.y, m.c.y, 0), vec4(m.a.z, m.b.z, m.c.z, 0),
                              vec4(t, 1));
    }
}

void skelmodel::skelmeshgroup::render(const partanimstate *as, float pitch, const vec3 &axis, const vec3 &forward,
                                      physbody *d, part *p)
{
    const partanimstate &s0 = as[0];
    int anim = s0.cur.anim;
    bool draw = !(anim & ANIM_NORENDER);
    vertlayout l = wantedlayout(p);
    if(skelcachestale(skel))
    {
        clearbonecaches(skel, true);
        disablemodelarrays();
    }
    else if(l.normals != vnormals || l.tangents != vtangents)
    {
        cleanup();
        disablemodelarrays();
    }
    // Either branch above emptied the buffers when the layout changed: they
    // are rebuilt below in the layout wanted now.
    vnormals = l.normals;
    vtangents = l.tangents;

    auto drawmeshes = [&](vertexcache &c, bonecache *b, blendcache *w, bool upload) {
        bindskelarrays(this, s0, c, b, w);
        for(int i = 0; i < meshes.count && i < p->skins.count; i++)
        {
            bindskin(p->skins[i], *meshes[i], s0);
            // Comes after bindskin because the upload goes by curshader, which may differ between
            // skins. Repeats cost little: both paths return early when the pose is already in
            // place.
            if(upload && curshader)
            {
                if(!curshader->isglsl()) uploadbones(skel, *b, 0);
                else if(curshader->uniformblocks.count) uploadglslbones(this, *b, w);
                if(w && !curshader->isglsl()) uploadbones(skel, *w, numblendslots);
            }
            drawskelmesh(static_cast<skelmesh *>(meshes[i]), s0, p->skins[i], c);
        }
    };

    if(!skel->numframes)
    {
        if(draw)
        {
            vertexcache &c = vertexcaches[0];
            if(!hasbuffer(c)) genskelbuffers(this, l.normals, l.tangents, c);
            drawmeshes(c, nullptr, nullptr, false);
        }
        // Tags are placed even when nothing is drawn, since the linked parts get their matrices
        // here.
        calctags(skel, p, nullptr);
        return;
    }

    ragdollstate *ragdoll = nullptr;
    // A ragdoll takes part only if it was built from this skeleton's own definition, and not while
    // ANIM_RAGDOLL is set, when the animated pose is needed to start one.
    if(!(anim & ANIM_RAGDOLL) && d && d->ragdoll && skel->ragdoll && d->ragdoll->def == skel->ragdoll)
        ragdoll = d->ragdoll;
    if(!skel->bonecaches.count)
    {
        skel->gpuskinning = gpuskinfits(skel);
        skel->matrixskinning = matskel != 0;
    }
    animcache key;
    for(int i = 0; i < p->numanimparts && i < MAXANIMPARTS; i++) key.states[i] = as[i];
    key.pitch = pitch;
    key.partmask = static_cast<skelpart *>(p)->partmask;
    key.ragdoll = ragdoll;
    int index = findbonecache(skel, key, std::min(p->numanimparts, int(MAXANIMPARTS)), axis, forward);
    bonecache &b = skel->bonecaches[index];

    if(draw && skel->gpuskinning)
    {
        vertexcache &c = vertexcaches[0];
        c.millis = gamemillis;
        // The buffers must exist before blendpose runs, because building them sets numblendslots
        // and the slots of the weight sets.
        if(!hasbuffer(c)) genskelbuffers(this, l.normals, l.tangents, c);
        drawmeshes(c, &b, blendpose(this, index, maxweights <= 1), true);
    }
    else if(draw)
    {
        blendcache *w = nullptr;
        vertexcache &c = skinpose(this, index, &w);
        drawmeshes(c, &b, w, false);
    }
    calctags(skel, p, &b);
    // Runs last because a new ragdoll is made from the finished pose in b; a body that already has
    // one keeps it.
    if(anim & ANIM_RAGDOLL && skel->ragdoll && d && !d->ragdoll) makeragdoll(skel, b, *d, p->model->scale, p->translate, topmodelmatrix());
}
