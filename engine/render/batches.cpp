// Geometry batches: the element sets of the visible vertex arrays merged
// into groups that share all GL state, drawn with as few state changes as
// the sorted groups allow; a record's depth alone; its shadow-facing
// triangles; and the records wholly in the fog, kept for the fog pass.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/shader/shader.h"
#include "engine/light/light.h"
#include "engine/effects/effects.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

// Turns vertex arrays into draw calls. drawregion takes one record for one pass: depth, fog,
// caustics and shadow passes draw at once, while the others hand their element sets to
// addsetbatches, which merges them into a sorted list of groups. drawbatchlist walks that list,
// changes the GL state that differs from the group before, lets drawgroup issue the triangles and
// empties the list. The list is shared by the whole file, so it has to be drawn or reset before
// sets of another pass go in. The geomstate passed along mirrors what GL currently holds.
growarray<drawbatch> drawbatches;
// firstdrawbatch is the index of the first group head, -1 for an empty list. numdrawbatches counts
// groups, not entries: a set that joins an existing group leaves it unchanged. Links are indices
// because the array may move when it grows.
int firstdrawbatch = -1, numdrawbatches = 0;
// At 1 the sets of many records gather until the caller runs drawbatchlist; at 0 drawregion draws
// each record's sets by itself, so nothing is merged across records.
INTVAR(batchgeom, 0, 1, 1);
// drawregion only appends here, for opaque records outside blending.
growarray<vertexarray *> foggedlist;

static inline bool shaderpath() { return renderpath != RENDER_FIXED; }

// A variant without a slot falls back to the placeholder, so callers can use the reference without
// a null test.
static slot &batchslot(const vslot &vs) { return vs.slot ? *vs.slot : placeholderslot; }

// A slot without a shader of its own draws with "stdworld".
static shaderdef *batchshader(const slot &s) { return s.shader ? s.shader : stdworldshader; }

// Compares instead of subtracting, since an unsigned difference would wrap and give the wrong
// sign.
template<class T> static inline int order(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Zero means that two sets may share one group, so whatever drawbatchlist sets up once per group
// from its head has to be compared here. The shadowed flag is left out on purpose of grouping:
// drawgroup sorts that out member by member.
int comparebatches(const drawbatch &a, const drawbatch &b)
{
    if(int c = order(a.va->vertbuffer, b.va->vertbuffer)) return c;
    if(shaderpath())
    {
        // bindlightmaps loads the dynamic lights from the head's record, so records with different
        // masks must not meet in one group.
        if(int c = order(a.va->dynlightmask, b.va->dynlightmask)) return c;
        const slot &sa = batchslot(*a.vslot), &sb = batchslot(*b.vslot);
        shaderdef *ha = batchshader(sa), *hb = batchshader(sb);
        if(ha != hb)
        {
            // A missing shader sorts first; both cannot be missing here, because the pointers
            // differ.
            if(!ha || !hb) return ha ? 1 : -1;
            if(int c = order(ha->definition, hb->definition)) return c;
            // Different shaders with equal definitions are still kept apart by address, or they
            // would compare as one group and be drawn with the head's shader.
            return order(uintptr_t(ha), uintptr_t(hb));
        }
        if(int c = order(sa.params.length(), sb.params.length())) return c;
    }
    if(int c = order(a.es->texture, b.es->texture)) return c;
    if(int c = order(a.es->lmid, b.es->lmid)) return c;
    if(int c = order(a.es->envmap, b.es->envmap)) return c;
    return order(a.es->dim, b.es->dim);
}

// The sets the state's alpha level draws of a record: the opaque ones, or
// the alpha ones (back faces, and the front faces at level 2), with the
// byte offset of their first index.
static void drawnsets(const geomstate &state, vertexarray *va, texbatch *&sets, int &count, uintptr_t &indexstore)
{
    // The record's sets lie in the order opaque, layer, back alpha, front alpha, and their indices
    // follow the same order. With 100 opaque and 20 layer triangles the alpha indices start 3 *
    // 120 = 360 indices, or 720 bytes, after the record's first.
    if(state.alphalevel)
    {
        sets = va->batchlist + va->numbatches + va->numlayerbatches;
        count = va->numbackalpha + (state.alphalevel >= 2 ? va->numfrontalpha : 0);
        indexstore = va->indexstore + 3 * (va->tris + va->layertris) * sizeof(ushort);
    }
    else
    {
        sets = va->batchlist;
        count = va->numbatches;
        indexstore = va->indexstore;
    }
}

// A negative prev means that b goes to the front, so the list's start is moved instead of a next
// link.
static void linkafter(int prev, int b)
{
    if(prev < 0) firstdrawbatch = b;
    else drawbatches[prev].next = b;
}

// Appends an unlinked batch for one set; indexstore moves past its indices.
static int appendbatch(vertexarray *va, texbatch &es, uintptr_t &indexstore)
{
    // Growing the array can move its entries, so the index is handed back rather than a reference.
    int index = drawbatches.length();
    drawbatch &b = drawbatches.add();
    b.es = &es;
    b.vslot = &vslotat(uint(es.texture), true);
    b.indexstore = indexstore;
    b.va = va;
    b.next = b.batch = -1;
    // length[1] counts the whole set, shadow-facing triangles included, so this lands on the first
    // index of the following set.
    indexstore += es.length[1] * sizeof(ushort);
    return index;
}

// With null sets the state's alpha level picks them through drawnsets, and the count and offset
// passed in are ignored. Otherwise indexstore must be the byte offset of the first set given.
void addsetbatches(geomstate &state, vertexarray *va, texbatch *sets, int count, uintptr_t indexstore)
{
    if(!sets) drawnsets(state, va, sets, count, indexstore);
    if(count <= 0) return;
    if(firstdrawbatch < 0)
    {
        // Into an empty list the sets go as they are, one group each, without comparing: their own
        // order is the batch order the later merges rely on.
        firstdrawbatch = drawbatches.length();
        numdrawbatches = count;
        for(int i = 0; i < count; i++)
        {
            int index = appendbatch(va, sets[i], indexstore);
            if(i + 1 < count) drawbatches[index].next = index + 1;
        }
        return;
    }
    // The record's sets are in batch order already: one pass merges them
    // into the sorted list of group heads.
    int prev = -1, cur = firstdrawbatch;
    // prev and cur carry over from set to set, which makes this a single pass over the list. It
    // holds only while a record's sets come in ascending order; a smaller set after a larger one
    // would be linked in too late.
    for(int i = 0; i < count; i++)
    {
        int index = appendbatch(va, sets[i], indexstore);
        // Taken after the append, and valid only until the next one.
        drawbatch &b = drawbatches[index];
        int cmp = 1;
        while(cur >= 0 && (cmp = comparebatches(b, drawbatches[cur])) > 0)
        {
            prev = cur;
            cur = drawbatches[cur].next;
        }
        // An equal set joins the group at cur. cur stays there, so a further equal set of the same
        // record finds the group again.
        if(cur >= 0 && !cmp)
        {
            drawbatch &head = drawbatches[cur];
            // Set B meeting a lone A gives the chain B, A. A third set C goes to the tail: B, A,
            // C. A's old next link remains but is not followed, as only heads are walked through
            // next.
            if(head.batch < 0)
            {
                // The newest set heads a group of two.
                b.batch = cur;
                b.next = head.next;
                linkafter(prev, index);
                cur = index;
            }
            else
            {
                int last = cur;
                while(drawbatches[last].batch >= 0) last = drawbatches[last].batch;
                drawbatches[last].batch = index;
            }
        }
        else
        {
            numdrawbatches++;
            // A new group goes in between prev and cur and becomes prev, so the next set is
            // compared with cur again and lands behind this one.
            b.next = cur;
            linkafter(prev, index);
            prev = index;
        }
    }
}

// Must run before sets are gathered for a new purpose. drawbatchlist ends with it, so a drawn list
// needs no further reset.
void resetbatches()
{
    drawbatches.setsize(0);
    firstdrawbatch = -1;
    numdrawbatches = 0;
}

// Binds a texture in a unit unless the unit holds it already; true when it bound.
static bool bindunit(geomstate &state, int unit, GLenum target, uint id)
{
    // The record of bound textures covers units 0 to 7; a unit outside that range, such as a glow
    // unit of -1, is ignored. Anything that binds behind its back has to update textures[], or a
    // needed bind is skipped here.
    if(unit < 0 || unit >= 8 || state.textures[unit] == id) return false;
    if(glActiveTextureARB_) glActiveTextureARB_(GL_TEXTURE0_ARB + unit);
    glBindTexture(target, id);
    state.textures[unit] = id;
    return true;
}

// Callers end on the diffuse unit, because GL's texture calls act on whichever unit was made
// active last.
static void activateunit(int unit)
{
    if(glActiveTextureARB_) glActiveTextureARB_(GL_TEXTURE0_ARB + unit);
}

// A missing texture becomes notexture, and id 0 when that is missing too.
static uint textureid(const gltexture *t)
{
    if(!t) t = notexture;
    return t ? t->id : 0;
}

// Ids outside the loaded lightmaps, negative ones included, give texture 0 rather than reading
// past the array.
static uint lightmapid(int lmid)
{
    if(lmid >= 0 && lmid < lightmaptextures.length()) return lightmaptextures[lmid].id;
    return 0;
}

// Turns off the glow unit's target (its cube map while it serves
// environment maps) and goes back to the diffuse unit.
static void disableglowunit(geomstate &state)
{
    // envscale.x tells whether the unit serves a cube map or a glow texture, so it must still hold
    // the value from when the unit was turned on.
    activateunit(state.glowunit);
    glDisable(state.envscale.x != 0 ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D);
    activateunit(state.diffuseunit);
    state.glowactive = false;
}

// The two masks serve different readers: state.skipped tells the pass whether an extra pass is
// needed at all, vs.skipmask tells addskippedsets which variants belong in it.
static void markskipped(geomstate &state, vslot &vs, int bit)
{
    state.skipped |= bit;
    vs.skipmask |= bit;
}

// The colour scale and alpha of the variant through the shaders' "colorparams".
static void changeshadercolor(geomstate &state, vslot &vs)
{
    if(!state.alphalevel)
    {
        if(state.colorscale == vs.colorscale) return;
        state.colorscale = vs.colorscale;
        setglobalparam("colorparams", SHPARAM_PIXEL, 6, 2 * vs.colorscale.x, 2 * vs.colorscale.y, 2 * vs.colorscale.z, 1);
        return;
    }
    // In a variant these two fields are alpha values, unlike the set counts of the same names in a
    // vertex array.
    float a = state.alphalevel == 1 ? vs.numbackalpha : vs.numfrontalpha;
    if(state.colorscale == vs.colorscale && state.alphascale == a) return;
    state.colorscale = vs.colorscale;
    state.alphascale = a;
    // The colour goes out multiplied by the alpha, to match the GL_ONE source factor of the alpha
    // stage. A scale of 1 with alpha 0.5 sends 1, 1, 1, 0.5.
    setglobalparam("colorparams", SHPARAM_PIXEL, 6, 2 * a * vs.colorscale.x, 2 * a * vs.colorscale.y, 2 * a * vs.colorscale.z, a);
    // Fog is mixed into a colour that is already premultiplied, so its colour shrinks by the same
    // alpha; at full strength it would add too much light to faint faces. The alpha stage puts the
    // unscaled fog colour back.
    float fogc[4] = { a * state.fogcolor[0], a * state.fogcolor[1], a * state.fogcolor[2], state.fogcolor[3] };
    glFogfv(GL_FOG_COLOR, fogc);
}

// The slot's textures beyond the diffuse one, in the units after the
// lightmap (and the environment map when the shader takes one).
static void bindslottextures(geomstate &state, slot &s)
{
    shaderdef *sh = batchshader(s);
    int type = sh ? sh->type : 0;
    // This layout must agree with bindlightmaps. With the lightmap in unit 1, a shader taking both
    // kinds has its second lightmap in 2, the environment map in 3 and the other textures from 4
    // on.
    int unit = state.lightmapunit + (type & SHADER_DIRLIGHTMAP ? 2 : 1), envunit = -1;
    if(type & SHADER_ENVMAP) envunit = unit++;
    for(const slottex &t : s.textures)
    {
        // The diffuse texture is bound by changeslot, and a texture combined into another needs no
        // unit.
        if(t.type == TEX_DIFFUSE || t.combined >= 0) continue;
        if(t.type == TEX_ENVMAP)
        {
            if(envunit >= 0 && t.texture) bindunit(state, envunit, GL_TEXTURE_CUBE_MAP_ARB, t.texture->id);
            continue;
        }
        // Eight units are tracked, 0 to 7; textures beyond them are left out.
        if(unit > 7) break;
        bindunit(state, unit, GL_TEXTURE_2D, textureid(t.texture));
        unit++;
    }
    activateunit(state.diffuseunit);
}

// The fixed-function colour of the variant in the lightmap and colour passes.
static void changefixedcolor(geomstate &state, int pass, vslot &vs)
{
    if(!state.alphalevel)
    {
        if(state.colorscale != vs.colorscale)
        {
            changecolorscale(state, pass, vs);
            glColor4fv(state.color);
        }
    }
    else
    {
        // Colour and alpha share one glColor call, so a change in either resends both, and one
        // call is enough when both change.
        float a = state.alphalevel == 1 ? vs.numbackalpha : vs.numfrontalpha;
        if(state.colorscale != vs.colorscale)
        {
            changecolorscale(state, pass, vs);
            if(a != state.alphascale) state.alphascale = state.color[3] = a;
            glColor4fv(state.color);
        }
        else if(a != state.alphascale)
        {
            state.alphascale = state.color[3] = a;
            glColor4fv(state.color);
        }
    }
    // Starts the variant's marks afresh. It has to happen before changefixedeffects, which sets
    // them again; the glow and environment passes do not come through here, so they still find
    // them.
    vs.skipmask = 0;
}

// Glow and environment map of the slot on the fixed-function path: in a
// spare unit when there is one, else marked for an extra pass.
static void changefixedeffects(geomstate &state, int pass, slot &s, vslot &vs)
{
    shaderdef *sh = batchshader(s);
    // An environment map needs a second texture unit besides cube map support. When it applies,
    // the slot's glow is not drawn in that pass, since both would use the glow unit.
    bool envapplies = (pass == PASS_LIGHTMAP || pass == PASS_ENVMAP) && sh && sh->type & SHADER_ENVMAP && s.ffenv &&
                      glcaps.cubemaps && maxtmus >= 2 && envpass;
    bool hasglow = (s.texmask & (1 << TEX_GLOW)) != 0;
    if(envapplies)
    {
        // A negative glowunit means that no unit is spare.
        if(state.glowunit < 0) markskipped(state, vs, SKIP_ENVMAP);
        else changeenvmap(state, pass, s, vs, nullptr);
    }
    else if(hasglow)
    {
        if(pass == PASS_LIGHTMAP || pass == PASS_COLOR)
        {
            if(state.glowunit < 0) markskipped(state, vs, SKIP_GLOW);
            else changeglow(state, pass, s, vs);
        }
        else if(pass == PASS_GLOW && vs.skipmask & SKIP_GLOW) changeglow(state, pass, s, vs);
    }
    // The unit may still be on from the variant before. Left on, it would put that variant's glow
    // or reflection on this one.
    if(state.glowactive)
    {
        if(vs.skipmask || (!hasglow && !envapplies)) disableglowunit(state);
        activateunit(state.diffuseunit);
    }
}

// Everything that follows the group head's variant: textures, colour,
// effects and the texture scroll.
static void changeslot(geomstate &state, int pass, slot &s, vslot &vs, const texbatch &es)
{
    // The glow pass is absent because the diffuse texture plays no part in it.
    if(pass == PASS_LIGHTMAP || pass == PASS_COLOR || pass == PASS_ENVMAP || pass == PASS_DYNLIGHT)
    {
        const gltexture *diffuse = s.textures.length() ? s.textures[0].texture : nullptr;
        bindunit(state, state.diffuseunit, GL_TEXTURE_2D, textureid(diffuse));
    }
    if(shaderpath())
    {
        changeshadercolor(state, vs);
        bindslottextures(state, s);
    }
    else
    {
        if(pass == PASS_LIGHTMAP || pass == PASS_COLOR) changefixedcolor(state, pass, vs);
        else if(pass == PASS_DYNLIGHT && state.colorscale != vs.colorscale)
        {
            state.colorscale = vs.colorscale;
            // A dynamic light's colour is multiplied by the variant's scale, so a tinted surface
            // is lit in its tint.
            vec3 c = state.lightcolor;
            glColor3f(c.x * vs.colorscale.x, c.y * vs.colorscale.y, c.z * vs.colorscale.z);
        }
        changefixedeffects(state, pass, s, vs);
    }
    // drawbatchlist compares against these to skip this function for following groups of the same
    // variant.
    state.slot = &s;
    state.vslot = &vs;
    // Coordinates are redone for a new dimension, for a new variant when dim is below 3, and when
    // the glow unit has come on for glow without coordinates of its own.
    if(state.texgendim != es.dim || (es.dim < 3 && state.texgenvslot != &vs) ||
       (!state.texgenglow && state.glowactive && state.envscale.x == 0))
        changetexgen(state, es.dim, s, vs);
}

// The lightmap (and the maps beside it) of the group, and the dynamic
// lights of its record.
static void bindlightmaps(geomstate &state, slot &s, vertexarray *va, const texbatch &es)
{
    // With flat lighting, ordinary lightmaps give way to the bright one. Reserved ids keep theirs,
    // except in fullbright editing, which replaces them as well.
    int lmid = es.lmid;
    if(usingflatlighting && (lmid < LMID_RESERVED || (fullbright && editing))) lmid = LMID_BRIGHT;
    shaderdef *sh = batchshader(s);
    int type = sh ? sh->type : 0;
    bool bound = bindunit(state, state.lightmapunit, GL_TEXTURE_2D, lightmapid(lmid));
    if(!shaderpath())
    {
        if(type & SHADER_ENVMAP && es.envmap != 1 && state.envscale.x != 0)
            bound |= bindunit(state, state.glowunit, GL_TEXTURE_CUBE_MAP_ARB, envmaptex(es.envmap));
    }
    else
    {
        int unit = state.lightmapunit + 1;
        // The second map of a pair is stored right after the first, at lmid + 1.
        if(type & SHADER_DIRLIGHTMAP) bound |= bindunit(state, unit++, GL_TEXTURE_2D, lightmapid(lmid + 1));
        // For envmap 1 the unit keeps what bindslottextures put there.
        if(type & SHADER_ENVMAP && es.envmap != 1) bound |= bindunit(state, unit, GL_TEXTURE_CUBE_MAP_ARB, envmaptex(es.envmap));
    }
    if(bound) activateunit(state.diffuseunit);
    // The parameters are loaded again only when the mask changes; neighbouring groups with equal
    // masks share them.
    if(state.dynlightmask != va->dynlightmask)
    {
        state.dynlightcount = setdynlightparams(va);
        state.dynlightmask = va->dynlightmask;
    }
}

// Draws every member of the group headed by h: each record's sets with
// the plain shader, then, for records that receive the shadow map, their
// shadow-facing triangles with the shadow-map variant.
static void drawgroup(geomstate &state, int h, slot &s, vslot &vs)
{
    shaderdef *sh = batchshader(s);
    bool chosen = false;
    int firstshort = -1;
    for(int m = h; m >= 0; m = drawbatches[m].batch)
    {
        const drawbatch &b = drawbatches[m];
        const texbatch &es = *b.es;
        bool shadowed = b.va->shadowed != 0;
        // The first length[0] indices of a set are the triangles that do not face the shadow, the
        // rest up to length[1] those that do. With lengths 30 and 48, a shadowed record draws 30
        // indices here and leaves 18 for the second loop; an unshadowed one draws 48 at once.
        int n = shadowed ? es.length[0] : es.length[1];
        if(n > 0)
        {
            // The shader is chosen at the first member with something to draw, so a group whose
            // triangles are all shadow-facing does not switch shaders for nothing.
            if(!chosen)
            {
                chosen = true;
                if(shaderpath()) chooseworldshader(state, sh, s, vs, false);
                framebatches++;
            }
            // An unshadowed set is drawn whole, so its vertex range must span both parts.
            int lo = shadowed ? es.lowvert[0] : std::min(es.lowvert[0], es.lowvert[1]);
            int hi = shadowed ? es.highvert[0] : std::max(es.highvert[0], es.highvert[1]);
            drawworldtris(n, b.indexstore, lo, hi);
            visibletris += n / 3;
        }
        // Remembers the first member with triangles left over, so the second loop need not start
        // at the head.
        if(firstshort < 0 && n < es.length[1]) firstshort = m;
    }
    if(firstshort < 0) return;
    chosen = false;
    for(int m = firstshort; m >= 0; m = drawbatches[m].batch)
    {
        const drawbatch &b = drawbatches[m];
        const texbatch &es = *b.es;
        // Later members may be unshadowed or already complete, so each is tested again.
        if(!b.va->shadowed || es.length[0] >= es.length[1]) continue;
        if(!chosen)
        {
            chosen = true;
            if(shaderpath()) chooseworldshader(state, sh, s, vs, true);
            framebatches++;
        }
        int n = es.length[1] - es.length[0];
        // Starts behind the plain part: for lengths 30 and 48, 60 bytes in, for 18 indices or 6
        // triangles.
        drawworldtris(n, b.indexstore + es.length[0] * sizeof(ushort), es.lowvert[1], es.highvert[1]);
        visibletris += n / 3;
    }
}

// Draws and empties the list, so calling it on an empty list is harmless and serves as a flush
// before a query.
void drawbatchlist(geomstate &state, int pass)
{
    // Clearing these sends the first group through changeslot, whatever the previous list left
    // behind.
    state.slot = nullptr;
    state.vslot = nullptr;
    if(firstdrawbatch >= 0)
    {
        // Alpha faces had their depth laid down beforehand, so they are blended without writing
        // depth.
        bool depthwrite = !state.alphalevel;
        if(state.depthwrite != depthwrite)
        {
            glDepthMask(depthwrite ? GL_TRUE : GL_FALSE);
            state.depthwrite = depthwrite;
        }
        // A depth pass turns colour off. In the alpha stages the framebuffer's alpha stays masked
        // when colour comes back.
        if(!state.colorwrite)
        {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, state.alphalevel ? GL_FALSE : GL_TRUE);
            state.colorwrite = true;
        }
        for(int h = firstdrawbatch; h >= 0; h = drawbatches[h].next)
        {
            drawbatch &b = drawbatches[h];
            vertexarray *va = b.va;
            // Every member of a group shares the head's vertex buffer, since comparebatches tests
            // it first.
            if(state.vertbuffer != va->vertbuffer) setgeomvertexpointers(state, pass, va);
            vslot &vs = *b.vslot;
            slot &s = batchslot(vs);
            if(&vs != state.vslot) changeslot(state, pass, s, vs, *b.es);
            else if(state.texgendim != b.es->dim) changetexgen(state, b.es->dim, s, vs);
            if(pass == PASS_LIGHTMAP) bindlightmaps(state, s, va, *b.es);
            else if(pass == PASS_ENVMAP) changeenvmap(state, PASS_ENVMAP, s, vs, &b);
            drawgroup(state, h, s, vs);
        }
    }
    if(pass == PASS_LIGHTMAP && state.glowactive) disableglowunit(state);
    resetbatches();
}

// GL runs one samples-passed query at a time, so this must be paired with endquery before another
// begins.
static void beginquery(occlusionquery *q)
{
    glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, q->id);
}

static void endquery()
{
    glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug) glFlush();
}

// Adds runs of consecutive sets whose glow (pass 3) or environment map
// (pass 4) the lightmap pass left to an extra pass.
static void addskippedsets(geomstate &state, vertexarray *va, int pass)
{
    texbatch *sets;
    int count;
    uintptr_t indexstore;
    drawnsets(state, va, sets, count, indexstore);
    int start = -1;
    uintptr_t startstore = 0;
    // One step past the end, where wanted is false, closes a run that reaches the last set. With
    // sets 1, 2 and 4 of five wanted, sets 1 and 2 are added at i = 3 and set 4 at i = 5.
    for(int i = 0; i <= count; i++)
    {
        bool wanted = false;
        if(i < count)
        {
            vslot &vs = vslotat(uint(sets[i].texture), true);
            slot &s = batchslot(vs);
            if(pass == PASS_GLOW) wanted = s.texmask & (1 << TEX_GLOW) && vs.skipmask & SKIP_GLOW;
            else
            {
                shaderdef *sh = batchshader(s);
                wanted = sh && sh->type & SHADER_ENVMAP && vs.skipmask & SKIP_ENVMAP;
            }
        }
        if(wanted && start < 0)
        {
            start = i;
            startstore = indexstore;
        }
        else if(!wanted && start >= 0)
        {
            addsetbatches(state, va, &sets[start], i - start, startstore);
            start = -1;
        }
        // Unwanted sets are stepped over too, or the next run would start at the wrong index.
        if(i < count) indexstore += sets[i].length[1] * sizeof(ushort);
    }
}

// Distance from a point to a box, 0 inside it. For a box from 0 to 10 on each axis and the point
// (13, 14, 5), the parts are 3, 4 and 0, which gives 5.
static float boxdistance(const vec3 &p, const ivec3 &lo, const ivec3 &hi)
{
    vec3 d(std::max(std::max(float(lo.x) - p.x, p.x - float(hi.x)), 0.0f),
           std::max(std::max(float(lo.y) - p.y, p.y - float(hi.y)), 0.0f),
           std::max(std::max(float(lo.z) - p.z, p.z - float(hi.z)), 0.0f));
    return sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
}

void drawregion(geomstate &state, vertexarray *va, int pass, bool fogpass, bool doquery)
{
    // A record without a query is drawn plainly even when one is asked for.
    occlusionquery *query = doquery ? va->query : nullptr;
    switch(pass)
    {
        case PASS_DEPTH:
            if(query) beginquery(query);
            drawregiondepth(state, va);
            if(query) endquery();
            return;

        case PASS_GLOW:
        case PASS_ENVMAP:
            // The record's own mask spares a walk through sets that cannot have the effect.
            if(!(va->texmask & (pass == PASS_GLOW ? 1 << TEX_GLOW : 1 << TEX_ENVMAP))) return;
            addskippedsets(state, va, pass);
            if(!batchgeom) drawbatchlist(state, pass);
            return;

        case PASS_CAUSTICS:
        case PASS_FOG:
            if(state.vertbuffer != va->vertbuffer) setgeomvertexpointers(state, pass, va);
            drawworldtris(3 * va->tris, va->indexstore, va->lowvert, va->highvert);
            extravaverts += va->verts;
            return;

        case PASS_SHADOWMAP:
            if(addvashadowcaster(va)) drawshadowtris(state, va);
            return;

        case PASS_DYNLIGHT:
            // A light that does not reach the geometry's box adds nothing to this record.
            if(boxdistance(state.dynlightpos, va->geomlow, va->geomhigh) >= state.dynlightradius) return;
            visibleverts += va->verts;
            addsetbatches(state, va, nullptr, 0, 0);
            if(!batchgeom) drawbatchlist(state, pass);
            return;

        case PASS_LAYER:
        {
            texbatch *sets = va->batchlist + va->numbatches;
            uintptr_t indexstore = va->indexstore + 3 * va->tris * sizeof(ushort);
            if(query)
            {
                // Sets gathered from earlier records are drawn first; otherwise their samples
                // would count towards this record's query. The record's own sets are then drawn
                // before the query ends, whatever batchgeom says.
                drawbatchlist(state, PASS_LIGHTMAP);
                beginquery(query);
                addsetbatches(state, va, sets, va->numlayerbatches, indexstore);
                drawbatchlist(state, PASS_LIGHTMAP);
                endquery();
            }
            else
            {
                addsetbatches(state, va, sets, va->numlayerbatches, indexstore);
                if(!batchgeom) drawbatchlist(state, PASS_LIGHTMAP);
            }
            return;
        }
    }

    // The lightmap and colour passes.
    if(!state.alphalevel) visibleverts += va->verts;
    // Cleared before the fog test, so a record that leaves early does not keep last frame's
    // values.
    va->shadowed = 0;
    va->dynlightmask = 0;
    if(fogswallows(va, fogpass))
    {
        if(!state.alphalevel && !state.blending) foggedlist.add(va);
        return;
    }
    if(shaderpath() && !offscreenscene && !glarepass && !state.alphalevel)
    {
        // Both values must be set before the sets are added: comparebatches sorts by the mask, and
        // drawgroup reads the shadowed flag when the list is drawn.
        va->shadowed = addvashadowcaster(va) ? 1 : 0;
        va->dynlightmask = dynlightmask(va);
    }
    if(query)
    {
        // The same flush as for the layer sets, to keep other records out of the query.
        drawbatchlist(state, pass);
        beginquery(query);
        addsetbatches(state, va, nullptr, 0, 0);
        drawbatchlist(state, pass);
        endquery();
        return;
    }
    addsetbatches(state, va, nullptr, 0, 0);
    if(!batchgeom) drawbatchlist(state, pass);
}

void drawregiondepth(geomstate &state, vertexarray *va)
{
    if(state.vertbuffer != va->vertbuffer) setgeomvertexpointers(state, PASS_DEPTH, va);
    if(!state.depthwrite)
    {
        glDepthMask(GL_TRUE);
        state.depthwrite = true;
    }
    if(state.colorwrite)
    {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        state.colorwrite = false;
    }
    texbatch *sets;
    int count, tris;
    uintptr_t indexstore;
    if(state.alphalevel)
    {
        sets = va->batchlist + va->numbatches + va->numlayerbatches;
        // Unlike drawnsets, this takes the front alpha sets at level 1 too; face culling decides
        // which triangles leave depth.
        count = va->numbackalpha + va->numfrontalpha;
        indexstore = va->indexstore + 3 * (va->tris + va->layertris) * sizeof(ushort);
        tris = va->backalphatris + va->frontalphatris;
        extravaverts += 3 * tris;
    }
    else
    {
        sets = va->batchlist;
        count = va->numbatches;
        indexstore = va->indexstore;
        tris = va->tris;
        extravaverts += va->verts;
    }
    if(renderpath == RENDER_ASMGLSL && apple_glsldepth_bug)
    {
        // The driver's depth from GLSL and from assembly programs differs
        // slightly: each run of sets is laid down by its own kind of program.
        int i = 0;
        // The run's first set matches its own kind, so each round takes at least one set and the
        // loop ends. Two GLSL sets followed by an assembly one give two draws.
        while(i < count)
        {
            shaderdef *first = batchshader(batchslot(vslotat(uint(sets[i].texture), true)));
            bool glsl = first && first->isglsl();
            int n = 0;
            for(; i < count; i++)
            {
                shaderdef *sh = batchshader(batchslot(vslotat(uint(sets[i].texture), true)));
                if((sh && sh->isglsl()) != glsl) break;
                n += sets[i].length[1];
            }
            useshader(glsl ? nocolorglslshader : nocolorshader);
            drawworldtris(n, indexstore, va->lowvert, va->highvert);
            indexstore += n * sizeof(ushort);
        }
        return;
    }
    useshader(nocolorshader);
    // The sets' indices lie back to back, so one call covers them without looking at materials.
    drawworldtris(3 * tris, indexstore, va->lowvert, va->highvert);
}

void drawshadowtris(geomstate &state, vertexarray *va)
{
    if(state.vertbuffer != va->vertbuffer) setgeomvertexpointers(state, PASS_SHADOWMAP, va);
    uintptr_t indexstore = va->indexstore;
    for(int i = 0; i < va->numbatches; i++)
    {
        const texbatch &es = va->batchlist[i];
        if(es.length[0] < es.length[1])
        {
            int n = es.length[1] - es.length[0];
            drawworldtris(n, indexstore + es.length[0] * sizeof(ushort), es.lowvert[1], es.highvert[1]);
            visibletris += n / 3;
        }
        // Sets without shadow-facing triangles still occupy indices, so the offset moves past them
        // as well.
        indexstore += es.length[1] * sizeof(ushort);
    }
}
