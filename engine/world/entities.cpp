// The entity store: the engine's view of the game's list of map entities,
// lookup by type and box, adding with the limit and the reuse of empty
// slots, descriptions, and the links between entities and octree nodes.
#include "engine/world/world.h"
#include "engine/world/octreeimpl.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Entities are known by their index in the game's list, and octree nodes store just those indices.
// addmapentity fills a slot but leaves it unlinked; linkentity then computes a whole-number box,
// picks a node size to suit it and has linkentityinnodes enter the index in the nodes the box
// touches. Unlinking recomputes that box to find the same nodes again, so unlink an entity before
// changing its position, type or attributes. Entities outside the map go to outsideentities
// instead, a list entitiesinbox does not read. Emptied nodes are freed by dropnodeentities, which
// can itself call back into linkentity.
growarray<int> outsideentities;
// Both linking and searching stop their descent by this size. If it changes while entities are
// linked, a search or an unlink can stop at other nodes than the ones holding the indices.
INTVAR(octaentsize, 0, 128, 1024);
growarray<int> entselection;
INTVAR(entselradius, 0, 2, 10);
// Local adds look for an empty slot from this index on; empty slots below it are not reused.
int freeslotstart = 0;

worldentity *entityat(int index)
{
    growarray<worldentity *> &ents = mapentities();
    return ents.inrange(index) ? ents[index] : nullptr;
}

int entitycount() { return mapentities().length(); }

// Searches from start to the end, then wraps to the entries before start: with 10 entities and
// start 5 the order is 5 to 9, then 0 to 4. A negative a1 or a2 accepts any value, and -1 means no
// match. A negative start scans the list once from 0, and one past the end leaves the whole scan
// to the second loop.
int nextentityoftype(int type, int start, int a1, int a2)
{
    growarray<worldentity *> &ents = mapentities();
    int n = ents.length();
    auto matches = [&](int i)
    {
        const worldentity &e = *ents[i];
        return e.type == type && (a1 < 0 || e.attr1 == a1) && (a2 < 0 || e.attr2 == a2);
    };
    for(int i = start < 0 ? 0 : start; i < n; i++) if(matches(i)) return i;
    int wrap = start < n ? start : n;
    for(int i = 0; i < wrap; i++) if(matches(i)) return i;
    return -1;
}

// Local adds choose their own slot and report it through index; other adds come with an index, and
// the list is padded with new entities until that slot can be appended. With 10 entities and index
// 12, slots 10 and 11 are padding. Returns null, with nothing added, when the list is full or the
// index is out of range.
worldentity *addmapentity(bool local, const vec3 &o, int type, int a1, int a2, int a3, int a4, int a5, int &index)
{
    growarray<worldentity *> &ents = mapentities();
    if(local)
    {
        index = -1;
        for(int i = freeslotstart < 0 ? 0 : freeslotstart; i < ents.length(); i++) if(ents[i]->type == ET_EMPTY) { index = i; break; }
        // The limit counts only when no empty slot was found, so a full list still accepts
        // entities into reused slots. An index left at -1 leads to the append below.
        if(index < 0 && ents.length() >= MAXENTS)
        {
            consoleinfo("too many entities");
            return nullptr;
        }
    }
    else
    {
        // A received index is checked before the list grows to it.
        if(index < 0 || index >= MAXENTS) return nullptr;
        while(ents.length() < index) ents.add(newmapentity());
    }
    worldentity *e = newmapentity();
    e->o = o;
    e->attr1 = short(a1);
    e->attr2 = short(a2);
    e->attr3 = short(a3);
    e->attr4 = short(a4);
    e->attr5 = short(a5);
    e->type = uchar(type);
    e->reserved = 0;
    e->spawned = false;
    e->linked = false;
    if(local)
    {
        if(type == ET_MAPMODEL || type == ET_PLAYERSTART)
        {
            // Makes room for the player's yaw in attr1, copying from the top down so that no value
            // is overwritten before it has moved. Given 3, 7, 0, 0, 0 the entity gets yaw, 3, 7,
            // 0, 0; the fifth value passed in is lost. This is why mapmodelof reads the model from
            // attr2.
            e->attr5 = e->attr4;
            e->attr4 = e->attr3;
            e->attr3 = e->attr2;
            e->attr2 = e->attr1;
            e->attr1 = short(int(playeryawhook()));
        }
        orientnewentity(*e);
    }
    // The old occupant of a slot is freed here, so pointers to it must not be kept across an add.
    // Its sounds are stopped first, while the index still means the old entity.
    if(ents.inrange(index))
    {
        if(stopentitysoundshook) stopentitysoundshook(index);
        freemapentity(ents[index]);
        ents[index] = e;
    }
    else
    {
        index = ents.length();
        ents.add(e);
    }
    return e;
}

int enttypebyname(const char *name)
{
    // The type count is not known here: the first null or empty name ends the scan.
    for(int i = 0;; i++)
    {
        const char *t = enttypename(i);
        if(!t || !t[0]) break;
        if(!strcmp(t, name)) return i;
    }
    consoleprint(CON_ERROR, "unknown entity type \"%s\"", name);
    return ET_EMPTY;
}

void entityinfotext(const worldentity &e, char *buf)
{
    // The hooks get the first chance to write the text, and the plain list of attributes is the
    // fallback. buf must have room for 260 bytes.
    if(e.type == ET_PARTICLES && particleentinfohook && particleentinfohook(e, buf)) return;
    if(e.type >= ET_GAMESPECIFIC && describegameentity(e, buf)) return;
    snprintf(buf, 260, "%s %d %d %d %d %d", enttypename(e.type), e.attr1, e.attr2, e.attr3, e.attr4, e.attr5);
}

const char *entitylabel(const worldentity &e)
{
    // The buffer is shared by all calls, so a label is valid only until the next one is made.
    static char buf[260];
    const char *extra = entinfotext(e);
    if(extra && extra[0]) snprintf(buf, sizeof(buf), "%s: %s", enttypename(e.type), extra);
    else snprintf(buf, sizeof(buf), "%s", enttypename(e.type));
    return buf;
}

static model *mapmodelof(const worldentity &e)
{
    return e.type == ET_MAPMODEL ? entmodelhooks.mapmodel(e.attr2) : nullptr;
}

// A coordinate as a whole number; positions from a map file can lie anywhere
// (or be no number at all), and a float outside the int range has no int.
static inline int entitycoord(float v)
{
    // A NaN fails both range tests and the sign test, so it becomes -1000000000.
    return v >= -1e9f && v <= 1e9f ? int(v) : (v > 0 ? 1000000000 : -1000000000);
}

// The box of an entity's model turned by its yaw; false when the model has
// none: a model without faces answers an inverted box, and a damaged file
// can give coordinates that are no numbers. No model reaches past the world.
static bool modelbounds(model *m, int yaw, vec3 &center, vec3 &radius)
{
    entmodelhooks.boundbox(m, center, radius);
    float limit = float(mapsize);
    for(int a = 0; a < 3; a++)
    {
        // This must come before the clamping, which would give a NaN or a negative radius no
        // usable meaning. On false the callers' fallback is the small cube around the origin.
        if(!std::isfinite(center[a]) || !std::isfinite(radius[a]) || radius[a] < 0) return false;
        center[a] = clampvalue(center[a], -limit, limit);
        radius[a] = std::min(radius[a], limit);
    }
    rotatebox(center, radius, yaw);
    return true;
}

// Computes the box used for octree links, in whole units. Empty slots have none, which is what
// keeps linkentity from linking them.
bool entitybounds(const worldentity &e, ivec3 &corner, ivec3 &size)
{
    if(e.type == ET_EMPTY) return false;
    vec3 center, radius;
    if(model *m = mapmodelof(e); m && modelbounds(m, e.attr1, center, radius))
    {
        for(int a = 0; a < 3; a++)
        {
            // Rounding up by one keeps the fraction of the radius inside: 3.7 gives r = 4 and an
            // edge of 8.
            int r = int(radius[a]) + 1;
            corner[a] = entitycoord(e.o[a]) + int(center[a]) - r;
            size[a] = 2 * r;
        }
        return true;
    }
    for(int a = 0; a < 3; a++)
    {
        corner[a] = entitycoord(e.o[a]) - entselradius;
        size[a] = 2 * entselradius;
    }
    return true;
}

// Unlike entitybounds this keeps fractions and uses the collision box, and it also covers entities
// whose model is known by name rather than as a map model.
void entitybox(const worldentity &e, vec3 &corner, vec3 &size)
{
    vec3 center, radius;
    model *m = nullptr;
    const char *name = entmodelname(e);
    if(name && (m = entmodelhooks.byname(name)))
    {
        entmodelhooks.collisionbox(m, center, radius);
        radius.x = radius.y = radius.x > radius.y ? radius.x : radius.y;
        // Stretches the box from entselradius below the origin to one unit above the model's top.
        // With radius.z 8, center.z 8 and entselradius 2, the half height is 19 / 2 = 9.5, so the
        // box runs from o.z - 2 to o.z + 17.
        radius.z = (radius.z + center.z + 1 + entselradius) / 2;
        center.x += e.o.x;
        center.y += e.o.y;
        center.z = e.o.z - entselradius + radius.z;
    }
    else if(e.type == ET_MAPMODEL && (m = entmodelhooks.mapmodel(e.attr2)))
    {
        entmodelhooks.collisionbox(m, center, radius);
        rotatebox(center, radius, e.attr1);
        center += e.o;
    }
    else
    {
        radius = vec3(entselradius, entselradius, entselradius);
        center = e.o;
    }
    corner = center - radius;
    size = radius * 2;
}

// --- Octree links ---------------------------------------------------------------------

static nodeentities *newnodeentities(const ivec3 &origin, int size)
{
    nodeentities *ne = new nodeentities;
    ne->query = nullptr;
    ne->next = ne->rnext = nullptr;
    ne->distance = 0;
    ne->origin = origin;
    ne->size = size;
    // The bounds start inverted, minimum at the far corner and maximum at the origin, so the first
    // model's box replaces them through plain min and max.
    ne->bbmin = ivec3(origin.x + size, origin.y + size, origin.z + size);
    ne->bbmax = origin;
    return ne;
}

// The octants of a block whose nodes of edge size start at bo that the box touches.
static int octantmask(const ivec3 &bo, int size, const ivec3 &corner, const ivec3 &boxsize)
{
    int mask = 0xFF;
    // Octant i lies in the upper half of x, y or z when bit 0, 1 or 2 of i is set; 0xAA, for
    // example, keeps octants 1, 3, 5 and 7.
    static const int upper[3] = { 0xAA, 0xCC, 0xF0 }, lower[3] = { 0x55, 0x33, 0x0F };
    for(int a = 0; a < 3; a++)
    {
        // With bo 0 and size 64, a box from 70 to 74 keeps the upper half and one from 10 to 14
        // the lower; one from 60 to 68 keeps both. A box that ends exactly at the centre counts as
        // lower only.
        int centre = bo[a] + size;
        if(centre <= corner[a]) mask &= upper[a];
        else if(centre >= corner[a] + boxsize[a]) mask &= lower[a];
    }
    return mask;
}

static void removeall(growarray<int> &list, int index)
{
    // Runs backwards so that a removal does not shift entries still to be checked.
    for(int i = list.length() - 1; i >= 0; i--) if(list[i] == index) list.remove(i);
}

// Adds or removes the index in the nodes the box touches, going down until a node has no children
// or is no larger than leafsize. lastva is the nearest geometry found above this block, used for
// nodes that have none of their own.
static void linkentityinnodes(int flags, int index, worldentity &e, cube *block, const ivec3 &bo, int size,
                              const ivec3 &corner, const ivec3 &boxsize, int leafsize, vertexarray *lastva)
{
    int mask = octantmask(bo, size, corner, boxsize);
    bool hasmodel = mapmodelof(e) != nullptr;
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i))) continue;
        cube &c = block[i];
        ivec3 o(bo.x + ((i & 1) ? size : 0), bo.y + ((i & 2) ? size : 0), bo.z + ((i & 4) ? size : 0));
        vertexarray *va = c.extension && c.extension->geometry ? c.extension->geometry : lastva;
        if(c.childblock && size > leafsize)
        {
            linkentityinnodes(flags, index, e, c.childblock, o, size / 2, corner, boxsize, leafsize, va);
        }
        else if(flags & LINK_ADD)
        {
            if(!c.extension) reservecubeextra(c, 0);
            if(!c.extension->entities) c.extension->entities = newnodeentities(o, size);
            nodeentities &ne = *c.extension->entities;
            if(hasmodel)
            {
                if(va)
                {
                    vahooks.markboundsstale(va);
                    // Must be tested before the index is added: the node is registered with the
                    // geometry once, when its first model arrives. Unlinking mirrors this and
                    // tests after the removal.
                    if(ne.modelents.empty()) vahooks.addmapmodels(va, &ne);
                }
                ne.modelents.add(index);
                for(int a = 0; a < 3; a++)
                {
                    ne.bbmin[a] = imin(ne.bbmin[a], imax(corner[a], o[a]));
                    ne.bbmax[a] = imax(ne.bbmax[a], imin(corner[a] + boxsize[a], o[a] + size));
                }
            }
            else ne.otherents.add(index);
        }
        else if(c.extension && c.extension->entities)
        {
            nodeentities &ne = *c.extension->entities;
            if(hasmodel)
            {
                removeall(ne.modelents, index);
                if(va)
                {
                    vahooks.markboundsstale(va);
                    if(ne.modelents.empty()) vahooks.removemapmodels(va, &ne);
                }
                // A box cannot be shrunk by taking one model out of it, so it is reset and grown
                // again from the models that remain, then clipped to the node.
                ne.bbmin = ivec3(o.x + size, o.y + size, o.z + size);
                ne.bbmax = o;
                for(int k = 0; k < ne.modelents.length(); k++)
                {
                    worldentity *m = entityat(ne.modelents[k]);
                    ivec3 mc, ms;
                    if(!m || !entitybounds(*m, mc, ms)) continue;
                    for(int a = 0; a < 3; a++)
                    {
                        ne.bbmin[a] = imin(ne.bbmin[a], mc[a]);
                        ne.bbmax[a] = imax(ne.bbmax[a], mc[a] + ms[a]);
                    }
                }
                for(int a = 0; a < 3; a++)
                {
                    ne.bbmin[a] = imax(ne.bbmin[a], o[a]);
                    ne.bbmax[a] = imin(ne.bbmax[a], o[a] + size);
                }
            }
            else removeall(ne.otherents, index);
            // From here on the node's lists may be gone, so ne must not be used after this point.
            if(ne.modelents.empty() && ne.otherents.empty()) dropnodeentities(c);
        }
        if(c.extension && c.extension->entities) c.extension->entities->query = nullptr;
        if(va && va != lastva)
        {
            // Staleness is passed up to the enclosing geometry as the recursion returns. Only the
            // outermost one starts an update of the box tree, and only when the caller asked for
            // it with LINK_UPDATEVA.
            if(lastva)
            {
                if(vahooks.boundsstale(va)) vahooks.markboundsstale(lastva);
            }
            else if(flags & LINK_UPDATEVA) vahooks.updateboxtree(va, false);
        }
    }
}

// Links with LINK_ADD, unlinks without it. Returns false and changes nothing when the entity is
// already in the wanted state or has no box.
bool linkentity(int flags, int index, worldentity &e)
{
    bool add = (flags & LINK_ADD) != 0;
    if(add == e.linked) return false;
    ivec3 corner, size;
    if(!entitybounds(e, corner, size)) return false;
    // A position that is no number is outside as well.
    if(!(e.o.x >= 0 && e.o.y >= 0 && e.o.z >= 0 && e.o.x < mapsize && e.o.y < mapsize && e.o.z < mapsize))
    {
        int at = outsideentities.find(index);
        if(add) { if(at < 0) outsideentities.add(index); }
        else if(at >= 0) outsideentities.removeunordered(at);
    }
    else
    {
        int largest = imax(size.x, imax(size.y, size.z));
        // An octaentsize of 0 lists entities in the leaves; doubling 0 would never end.
        int leafsize = octaentsize;
        while(leafsize > 0 && leafsize < largest) leafsize *= 2;
        // Bits of diff at or above leafsize show that the box crosses a node border. With leafsize
        // 128, a box from 120 to 136 gives 128, so doubling to 256 puts it in one node instead of
        // two. From 250 to 266 it gives 384: that border also divides nodes of 256, so a small box
        // stays at 128. A leafsize of 0 masks all bits away.
        int diff = 0;
        for(int a = 0; a < 3; a++) diff |= (corner[a] ^ (corner[a] + size[a]));
        diff &= ~(leafsize - 1);
        if(diff && (largest > octaentsize / 2 || diff < leafsize * 2)) leafsize *= 2;
        linkentityinnodes(flags, index, e, octreeroot, ivec3(0, 0, 0), mapsize / 2, corner, size, leafsize, nullptr);
    }
    e.linked = add;
    if(e.type == ET_LIGHT) entlighthooks.clearcache(index);
    else if(e.type == ET_PARTICLES && clearemittershook) clearemittershook();
    else if(flags & LINK_LIGHT) entlighthooks.entitylight(e, 8.0f);
    return true;
}

void linkallentities()
{
    if(nogeometry) return;
    growarray<worldentity *> &ents = mapentities();
    // Entities already linked are passed over by linkentity, so repeated calls add no duplicates.
    for(int i = 0; i < ents.length(); i++) linkentity(LINK_ADD, i, *ents[i]);
}

void dropnodeentities(cube &c)
{
    if(!c.extension) return;
    // With an empty entity list the indices lead nowhere, so the unlinking is skipped and the
    // node's lists are just deleted.
    if(entitycount())
    {
        for(int list = 0; list < 2; list++)
        {
            for(;;)
            {
                // Fetched anew on each pass because unlinking the last entity makes
                // linkentityinnodes call this function for the same cube, which deletes the
                // object.
                nodeentities *ne = c.extension ? c.extension->entities : nullptr;
                if(!ne) break;
                growarray<int> &l = list ? ne->otherents : ne->modelents;
                if(l.empty()) break;
                int i = l.last();
                worldentity *e = entityat(i);
                // Going through linkentity takes the entity out of every node it was entered in
                // and clears its linked flag, not just its entry here.
                if(e && e->linked) linkentity(LINK_UPDATEVA, i, *e);
                // An index the unlink did not take out goes here, so the loop ends.
                ne = c.extension ? c.extension->entities : nullptr;
                if(ne)
                {
                    growarray<int> &again = list ? ne->otherents : ne->modelents;
                    if(!again.empty() && again.last() == i) again.drop();
                }
            }
        }
    }
    if(c.extension && c.extension->entities)
    {
        delete c.extension->entities;
        c.extension->entities = nullptr;
        if(freednodeentitieshook) freednodeentitieshook();
    }
}

// --- Search by box -----------------------------------------------------------------------

struct boxsearch
{
    int low, high;
    bool unspawned;
    // inverse holds one over each radius, so that scaling an offset by it turns the ellipsoid into
    // a unit sphere.
    vec3 centre, inverse;
    growarray<int> *out;
};

static void visitlist(const boxsearch &s, const cube &c)
{
    if(!c.extension || !c.extension->entities) return;
    // Only otherents is read, so entities listed under modelents are not found by this search.
    const growarray<int> &l = c.extension->entities->otherents;
    for(int k = 0; k < l.length(); k++)
    {
        worldentity *e = entityat(l[k]);
        if(!e || e->type < s.low || e->type > s.high) continue;
        if(!e->spawned && !s.unspawned) continue;
        // The test is an ellipsoid, not the box. With radii 8, 8, 16 an offset of (0, 0, 12) gives
        // 0.5625 and is found, while (6, 6, 0) gives 1.125 and is not. An entity listed in several
        // visited nodes is added once for each.
        vec3 d = (e->o - s.centre) * s.inverse;
        if(d.squaredlen() <= 1) s.out->add(l[k]);
    }
}

static void searchblock(const boxsearch &s, const cube *block, const ivec3 &bo, int size, const ivec3 &corner, const ivec3 &boxsize)
{
    int mask = octantmask(bo, size, corner, boxsize);
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i))) continue;
        const cube &c = block[i];
        visitlist(s, c);
        ivec3 o(bo.x + ((i & 1) ? size : 0), bo.y + ((i & 2) ? size : 0), bo.z + ((i & 4) ? size : 0));
        // linkentity does not enter indices below octaentsize, so deeper nodes need no visit.
        if(c.childblock && size > octaentsize) searchblock(s, c.childblock, o, size / 2, corner, boxsize);
    }
}

// Appends to out without clearing it. Each radius must be above zero, since its inverse scales the
// distance test.
void entitiesinbox(int lowtype, int hightype, bool unspawned, const vec3 &centre, const vec3 &radius, growarray<int> &out)
{
    if(mapsize <= 0) return;
    boxsearch s = { lowtype, hightype, unspawned, centre, vec3(1 / radius.x, 1 / radius.y, 1 / radius.z), &out };
    ivec3 corner, size;
    for(int a = 0; a < 3; a++)
    {
        // The extra unit makes up for the cut to whole numbers: centre 100 and radius 8 give 91 to
        // 109.
        corner[a] = int(centre[a] - radius[a] - 1);
        size[a] = int(2 * (radius[a] + 1));
    }
    int scale = mapscale - 1;
    // Including octaentsize ends the single-node descent below at that size, even for a tiny box.
    int diff = (corner.x ^ (corner.x + size.x)) | (corner.y ^ (corner.y + size.y)) | octaentsize | (corner.z ^ (corner.z + size.z));
    bool outside = false;
    // As unsigned numbers, negative coordinates become huge, so one comparison catches both ends.
    for(int a = 0; a < 3; a++)
        if(uint(corner[a]) >= uint(mapsize) || uint(corner[a] + size[a]) >= uint(mapsize)) outside = true;
    if((diff >> scale) || outside)
    {
        searchblock(s, octreeroot, ivec3(0, 0, 0), 1 << scale, corner, size);
        return;
    }
    const cube *c = &octreeroot[octaindex(corner.x, corner.y, corner.z, scale)];
    visitlist(s, *c);
    // Follows one child at a time while both corners fall into it, which shows as a clear bit
    // scale - 1 in diff. Lists are read on the way down because large entities are kept in the
    // larger nodes.
    while(c->childblock && scale > 0 && !((diff >> (scale - 1)) & 1))
    {
        scale--;
        c = &c->childblock[octaindex(corner.x, corner.y, corner.z, scale)];
        visitlist(s, *c);
    }
    if(c->childblock && scale > 0 && (1 << (scale - 1)) >= octaentsize)
    {
        int mask = ~((1 << scale) - 1);
        ivec3 bo(corner.x & mask, corner.y & mask, corner.z & mask);
        searchblock(s, c->childblock, bo, 1 << (scale - 1), corner, size);
    }
}
