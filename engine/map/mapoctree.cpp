// The octree section of map files: node records of versions 32 and 33 with
// their stored face vertices, and the records of older versions with their
// lightmap rectangles converted to face surfaces and vertices.
//
// A record that cannot be parsed (an unknown node kind, children below the
// smallest node, faces claiming more vertices than the node stores) makes
// the whole tree garbage. A material with bits no world knows keeps its
// node: only those bits are cleared, with one warning for the map.
#include "engine/map/map.h"
#include "engine/world/world.h"
#include "engine/map/mapfileimpl.h"
#include "engine/light/light.h"
#include "engine/script/script.h"

#include <cmath>

// Rebuilds a map's node tree from its byte stream and leaves it in mapcontents. readmapoctree
// starts the top eight nodes; readnode and readchildren then call each other, depth first, in the
// order of the records. Shape, textures and material go straight into the cube, while stored faces
// go through readnewsurfaces from version 32 on and through readoldsurfaces and convertoldsurfaces
// before that. One octreereader is shared by the whole descent and its garbage flag ends the
// loops. Records carry no length, so a step that reads a wrong number of bytes shifts everything
// after it.
struct octreereader
{
    mapreader &f;
    int version;
    bool garbage = false;
    int blocks = 1;         // the root block
    bool toolarge = false;  // the tree passed the block limit
    int unknownmaterials = 0; // nodes whose material lost unknown bits
};

// Material byte of versions 27 to 32: volume, clip kind and flags move apart.
static ushort convertmaterialbyte(int m)
{
    // Bits 0 to 2 move up by two, bits 3 and 4 to 5 and 6, bits 5 to 7 to 8 to 10: 0x2A becomes
    // 0x08 | 0x20 | 0x100 = 0x128.
    return ushort(((m & 7) << 2) | ((m << 2) & 0x60) | ((m << 3) & 0x700));
}

// Material byte of versions up to 26, by table.
static ushort oldmaterialbyte(int m)
{
    static const ushort table[8] = { 0, 4, 64, 76, 32, 264, 96, 256 };
    return m >= 0 && m < 8 ? table[m] : 0;
}

// --- Versions 32 and 33 -------------------------------------------------------------------

// The face's plane, in eighths within the 4096-unit block, as a normal and
// an offset; the derived depth of a point given by its other two coordinates.
struct faceplane
{
    // A point lies on the plane when its dot product with n plus bias is zero; d is the depth
    // axis, col and row the two others.
    int64_t n[3], bias;
    int d, col, row;
    int fallback; // the face's own depth, for planes that contain the depth axis

    int depth(int64_t cval, int64_t rval) const
    {
        // Solves the plane equation for axis d, dropping the fraction towards zero. A normal with
        // no part along d would divide by zero, hence the fallback.
        if(!n[d]) return fallback;
        return int(-(bias + n[col] * cval + n[row] * rval) / n[d]);
    }
};

static faceplane makefaceplane(const ivec3 c[4], int o, const ivec3 &vo, int size)
{
    faceplane p;
    p.d = dimension(o);
    p.col = columnaxis[p.d];
    p.row = rowaxis[p.d];
    lvec3 a = lsub(c[1], c[0]), b = lsub(c[2], c[0]), nrm = lcross(a, b);
    // Corners 0, 1 and 2 give no normal when they lie in a line or two of them coincide; the
    // triangle 0, 2, 3 then sets the plane. If that is flat too, n stays zero and depth() returns
    // corner 0's depth.
    if(lzero(nrm)) nrm = lcross(b, lsub(c[3], c[0]));
    p.n[0] = nrm.x; p.n[1] = nrm.y; p.n[2] = nrm.z;
    int64_t base[3];
    // Corners count 0 to 8 along the node, so multiplying by its size gives eighths of a unit:
    // corner 8 of a 16-unit node lies 128 from vo.
    for(int k = 0; k < 3; k++) base[k] = int64_t(c[0][k]) * size + vo[k];
    p.bias = -(p.n[0] * base[0] + p.n[1] * base[1] + p.n[2] * base[2]);
    p.fallback = int(base[p.d]);
    return p;
}

static void setposition(facevert &v, const ivec3 &corner, const ivec3 &vo, int size)
{
    v.x = ushort(corner.x * size + vo.x);
    v.y = ushort(corner.y * size + vo.y);
    v.z = ushort(corner.z * size + vo.z);
}

static void setplanepos(facevert &v, const faceplane &p, int cval, int rval)
{
    ushort *xyz[3] = { &v.x, &v.y, &v.z };
    *xyz[p.col] = ushort(cval);
    *xyz[p.row] = ushort(rval);
    *xyz[p.d] = ushort(p.depth(cval, rval));
}

static void decodeface(octreereader &r, cube &c, int o, const ivec3 &origin, int size, facevert *verts, int n, bool second, int m)
{
    mapreader &f = r.f;
    ivec3 corners[4];
    facecorners(c, o, corners);
    ivec3 vo(planeorigin(origin.x), planeorigin(origin.y), planeorigin(origin.z));
    faceplane p = makefaceplane(corners, o, vo, size);
    bool positions = (m & VERT_POSITIONS) != 0, coords = (m & VERT_LIGHTMAP) != 0, normals = (m & VERT_NORMALS) != 0;

    // Without stored positions the vertices are the node's own corners, so its shape must have
    // been read before its faces.
    if(!positions)
    {
        // VERT_START turns the list by one corner. Bit 0 of vis keeps corner start + 1, bit 1
        // corner start + 3: start 1 with vis 2 gives corners 1, 3 and 0, with vis 3 corners 1, 2,
        // 3 and 0.
        int start = m & VERT_START ? 1 : 0;
        int vis = n >= 4 ? 3 : (m & VERT_SECOND ? 2 : 1);
        int k = 0;
        ivec3 pick[4];
        pick[k++] = corners[start];
        if(vis & 1) pick[k++] = corners[start + 1];
        pick[k++] = corners[start + 2];
        if(vis & 2) pick[k++] = corners[(start + 3) % 4];
        // n comes from the file and can exceed k; the vertices beyond stay zero, as
        // readnewsurfaces cleared them.
        for(int i = 0; i < k && i < n; i++) setposition(verts[i], pick[i], vo, size);
    }
    if(n == 4)
    {
        // With stored positions VERT_START means a rectangle given by two opposite corners: (0, 0)
        // and (64, 32) become (0, 0), (0, 32), (64, 32), (64, 0).
        if(positions && m & VERT_START)
        {
            int c1 = f.getushort(), r1 = f.getushort(), c2 = f.getushort(), r2 = f.getushort();
            setplanepos(verts[0], p, c1, r1);
            setplanepos(verts[1], p, c1, r2);
            setplanepos(verts[2], p, c2, r2);
            setplanepos(verts[3], p, c2, r1);
            positions = false;
        }
        // On four vertices VERT_SECOND marks the lightmap coordinates as a rectangle starting at
        // vertex u0. From a = (10, 20) and b = (30, 40) the two between get (10, 40) and (30, 20).
        if(coords && m & VERT_SECOND)
        {
            int u0 = (m >> 4) & 3;
            for(int set = 0; set < (second ? 2 : 1); set++)
            {
                facevert *v = verts + 4 * set;
                facevert &a = v[u0], &b = v[(u0 + 2) & 3];
                a.u = f.getushort(); a.v = f.getushort();
                b.u = f.getushort(); b.v = f.getushort();
                facevert &a1 = v[(u0 + 1) & 3], &b1 = v[(u0 + 3) & 3];
                a1.u = a.u; a1.v = b.v;
                b1.u = b.u; b1.v = a.v;
            }
            // Both sets have been read by now, so the loops below must not read coordinates again.
            coords = false;
        }
    }
    if(normals && m & VERT_ONENORMAL)
    {
        ushort nrm = f.getushort();
        for(int k = 0; k < n; k++) verts[k].normal = nrm;
        normals = false;
    }
    // What was not packed above comes interleaved, vertex by vertex: position, lightmap
    // coordinates, normal.
    if(positions || coords || normals)
        for(int k = 0; k < n; k++)
        {
            facevert &v = verts[k];
            if(positions)
            {
                int cval = f.getushort(), rval = f.getushort();
                setplanepos(v, p, cval, rval);
            }
            if(coords) { v.u = f.getushort(); v.v = f.getushort(); }
            if(normals) v.normal = f.getushort();
        }
    // The second set lies right behind the first and shares its positions and normals; in the file
    // its coordinates follow the whole first set.
    if(second)
        for(int k = 0; k < n; k++)
        {
            facevert &v = verts[n + k], &w = verts[k];
            v.x = w.x; v.y = w.y; v.z = w.z;
            v.normal = w.normal;
            if(coords) { v.u = f.getushort(); v.v = f.getushort(); }
        }
}

static void readnewsurfaces(octreereader &r, cube &c, const ivec3 &origin, int size)
{
    mapreader &f = r.f;
    int mask = f.getbyte(), total = f.getbyte();
    cubeextra *ext = reservecubeextra(c, total, false);
    memset(ext->facesurfaces, 0, sizeof(ext->facesurfaces));
    // Cleared because decodeface leaves alone the fields that a face's mask does not announce.
    memset(ext->facevertices(), 0, size_t(total) * sizeof(facevert));
    int offset = 0;
    for(int o = 0; o < 6; o++)
    {
        if(!(mask & (1 << o))) continue;
        facesurface &s = ext->facesurfaces[o];
        f.get(&s, 4);
        // In the file the firstvert byte holds the VERT_ bits; they are taken out here and the
        // face's offset into the node's vertices replaces them below. The low four bits of
        // vertinfo count vertices and 0x80 doubles them: 0x84 takes 8.
        int m = s.firstvert, n = s.vertinfo & 0x0F;
        bool second = (s.vertinfo & 0x80) != 0;
        int count = second ? 2 * n : n;
        if(!count) { s.firstvert = 0; continue; }
        // The faces share the vertices the node's total allows, no more.
        if(offset + count > total) { r.garbage = true; return; }
        s.firstvert = uchar(offset);
        decodeface(r, c, o, origin, size, ext->facevertices() + offset, n, second, m);
        offset += count;
    }
}

// --- Versions up to 31 ----------------------------------------------------------------------

struct oldsurface
{
    // A u and v pair per corner, as fractions 0 to 255 of the rectangle w by h at x, y.
    uchar texcoords[8];
    uchar w, h;
    ushort x, y;
    uchar lmid, layer;
};

struct oldnormals { uchar normals[4][3]; };

struct oldmerge { ushort u1, u2, v1, v2; };

static void getoldsurface(mapreader &f, oldsurface &s)
{
    // Read field by field: 16 bytes in the file, whatever the layout of the struct in memory.
    f.get(s.texcoords, 8);
    s.w = f.getbyte();
    s.h = f.getbyte();
    s.x = f.getushort();
    s.y = f.getushort();
    s.lmid = f.getbyte();
    s.layer = f.getbyte();
}

// The four corners of an unshaped face, per orientation (for merge rectangles).
static const ivec3 fullfacecorners[6][4] =
{
    { ivec3(0, 8, 8), ivec3(0, 8, 0), ivec3(0, 0, 0), ivec3(0, 0, 8) },
    { ivec3(8, 8, 8), ivec3(8, 0, 8), ivec3(8, 0, 0), ivec3(8, 8, 0) },
    { ivec3(8, 0, 8), ivec3(0, 0, 8), ivec3(0, 0, 0), ivec3(8, 0, 0) },
    { ivec3(0, 8, 0), ivec3(0, 8, 8), ivec3(8, 8, 8), ivec3(8, 8, 0) },
    { ivec3(0, 0, 0), ivec3(0, 8, 0), ivec3(8, 8, 0), ivec3(8, 0, 0) },
    { ivec3(0, 0, 8), ivec3(8, 0, 8), ivec3(8, 8, 8), ivec3(0, 8, 8) }
};

// Byte 128 decodes to 128 * 2 / 255 - 1, about 0.004, so three of them are almost a zero vector
// and mark a missing normal.
static bool nonormal(const uchar *n) { return n[0] == 128 && n[1] == 128 && n[2] == 128; }

static ushort lightmapcoord(int pos, int tc, int extent, bool round)
{
    // Scaled so that 512 becomes 65536: pos 128, tc 255 and extent 65 give 192, stored as 24576. A
    // full 65536 would wrap to 0 in a ushort, hence the clamp.
    double t = (pos + tc / 255.0 * (extent - 1)) * 65536.0 / 512.0 + (round ? 0.5 : 0.0);
    t = t < 0 ? 0 : (t > 65535 ? 65535 : t);
    return ushort(floor(t));
}

static void convertoldsurfaces(cube &c, const ivec3 &origin, int size, const oldsurface *srcs, int surfmask,
                               const oldnormals *norms, int normmask, const oldmerge *merges, int mergemask)
{
    facesurface surfs[6];
    memset(surfs, 0, sizeof(surfs));
    // Room for six faces with two sets of four vertices; numverts runs through them and gives the
    // faces their firstvert.
    facevert verts[6 * 2 * 4];
    int numverts = 0, extra = 6;
    ivec3 vo(planeorigin(origin.x), planeorigin(origin.y), planeorigin(origin.z));
    for(int f = 0; f < 6; f++)
    {
        if(!((surfmask | normmask | mergemask) & (1 << f))) continue;
        facesurface &dst = surfs[f];
        const oldsurface *s = surfmask & (1 << f) ? &srcs[f] : nullptr, *b = nullptr;
        bool coords = false;
        if(!s) dst.vertinfo = 0x20;
        else
        {
            if(s->layer & 0x02)
            {
                // Blended faces take their second surfaces one after another from index 6 on, in
                // face order.
                b = extra < 12 ? &srcs[extra] : nullptr;
                extra++;
                if(!b) { dst.lmid[0] = s->lmid; dst.vertinfo = 0x20; }
                else
                {
                    dst.lmid[0] = s->lmid;
                    dst.lmid[1] = b->lmid;
                    dst.vertinfo = 0x60;
                    // A second set of coordinates is stored only for an id above 5 whose rectangle
                    // or texcoords differ; otherwise both layers share the first set.
                    if(b->lmid > 5 && (b->x != s->x || b->y != s->y || b->w != s->w || b->h != s->h || memcmp(b->texcoords, s->texcoords, 8)))
                        dst.vertinfo |= 0x80;
                }
            }
            else if(s->layer == 1) { dst.lmid[1] = s->lmid; dst.vertinfo = 0x40; }
            else { dst.lmid[0] = s->lmid; dst.vertinfo = 0x20; }
            // Coordinates are needed for an id above 5 or for layer bits other than plain 0x20; a
            // plain surface of id 5 or lower does without.
            coords = dst.lmid[0] > 5 || dst.lmid[1] > 5 || (dst.vertinfo & ~0x20);
        }
        const oldmerge *mr = mergemask & (1 << f) ? &merges[f] : nullptr;
        // An empty or reversed rectangle is ignored, and the face is built from its corners
        // instead.
        bool usemerge = mr && mr->u1 < mr->u2 && mr->v1 < mr->v2;
        const oldnormals *nr = normmask & (1 << f) ? &norms[f] : nullptr;
        bool usenormals = nr && !nonormal(nr->normals[0]);
        // Such a face gets no vertices but keeps the ids and layer bits set above.
        if(!coords && !usemerge && !usenormals) continue;

        ivec3 corners[4];
        facecorners(c, f, corners);
        faceplane p = makefaceplane(corners, f, vo, size);
        // Unlike makefaceplane this normal has no second try: with corners 0, 1 and 2 in a line it
        // stays zero, and a merged face then lies at corner 0's depth.
        lvec3 nrm = lcross(lsub(corners[1], corners[0]), lsub(corners[2], corners[0]));
        int d = dimension(f), col = columnaxis[d], row = rowaxis[d];
        ivec3 pos[4];
        int order[4] = { 0, 1, 2, 3 };
        if(usemerge)
        {
            // The plane through corner 0; the merge rectangle gives the other two coordinates.
            p.n[0] = nrm.x; p.n[1] = nrm.y; p.n[2] = nrm.z;
            int64_t base[3];
            for(int k = 0; k < 3; k++) base[k] = int64_t(corners[0][k]) * size + vo[k];
            p.bias = -(p.n[0] * base[0] + p.n[1] * base[1] + p.n[2] * base[2]);
            for(int k = 0; k < 4; k++)
            {
                const ivec3 &fc = fullfacecorners[f][k];
                pos[k][col] = fc[col] ? mr->u2 : mr->u1;
                pos[k][row] = fc[row] ? mr->v2 : mr->v1;
                pos[k][d] = p.depth(pos[k][col], pos[k][row]);
            }
        }
        else
        {
            lvec3 e = lsub(corners[0], corners[3]);
            // Below zero, corner 3 lies on the side nrm points to, and the list starts at corner
            // 1, as VERT_START does in decodeface. At zero the face is flat; if one of its two
            // triangles has no area, corner 0 is repeated in place of corner 3 or 1, and the loop
            // below drops the repeat.
            int64_t t = ldot(nrm, e);
            bool zeronrm = lzero(nrm);
            if(t < 0) { order[0] = 1; order[1] = 2; order[2] = 3; order[3] = 0; }
            else if(t == 0)
            {
                if(lzero(lcross(e, lsub(corners[2], corners[0]))))
                {
                    if(!zeronrm) order[3] = 0;
                }
                else if(zeronrm) order[1] = 0;
            }
            for(int k = 0; k < 4; k++)
            {
                const ivec3 &cc = corners[order[k]];
                pos[k] = ivec3(cc.x * size + vo.x, cc.y * size + vo.y, cc.z * size + vo.z);
            }
        }
        dst.firstvert = uchar(numverts);
        int kept[4], numkept = 0;
        for(int k = 0; k < 4; k++)
        {
            // A vertex at the place of the first or the previous one is dropped, so a face
            // collapsed to a triangle ends with 3. kept notes which k survived, for the second
            // set.
            if(k > 0 && (pos[k] == pos[0] || pos[k] == pos[k - 1])) continue;
            kept[numkept++] = k;
            facevert &v = verts[numverts++];
            memset(&v, 0, sizeof(v));
            v.x = ushort(pos[k].x); v.y = ushort(pos[k].y); v.z = ushort(pos[k].z);
            int ck = k;
            if(coords)
            {
                v.u = lightmapcoord(s->x, s->texcoords[2 * ck], s->w, true);
                v.v = lightmapcoord(s->y, s->texcoords[2 * ck + 1], s->h, true);
            }
            if(usenormals && !nonormal(nr->normals[ck]))
            {
                vec3 n(nr->normals[ck][0] * 2 / 255.0f - 1, nr->normals[ck][1] * 2 / 255.0f - 1, nr->normals[ck][2] * 2 / 255.0f - 1);
                float len = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
                if(len > 0) n = vec3(n.x / len, n.y / len, n.z / len);
                v.normal = packnormal(n);
            }
        }
        dst.vertinfo = uchar((dst.vertinfo & 0xF0) | numkept);
        if(dst.vertinfo & 0x80)
            for(int i = 0; i < numkept; i++)
            {
                facevert &v = verts[numverts++];
                // The copy brings position and normal along; u and v are then replaced by the
                // second surface's, for the same k.
                v = verts[dst.firstvert + i];
                int ck = kept[i];
                v.u = lightmapcoord(b->x, b->texcoords[2 * ck], b->w, false);
                v.v = lightmapcoord(b->y, b->texcoords[2 * ck + 1], b->h, false);
            }
    }
    setsurfaces(c, surfs, verts, numverts);
}

// Fixes a lightmap id of an old version: the special lightmaps grew in number.
static uchar fixoldlmid(int l, int version)
{
    // The steps build on each other from the oldest version up, so their order matters. From
    // version 9, id 2 goes to 3, 4, 5 and last 7; from version 18, id 3 stays 3.
    if(version <= 9) l = uchar(l + 1);
    if(version <= 17 && l)
    {
        l = uchar(l + 1);
        if(l > 2) l = uchar(l + 1);
    }
    if(version <= 18 && l > 3) l = uchar(l + 2);
    return uchar(l);
}

static void readoldsurfaces(octreereader &r, cube &c, const ivec3 &origin, int size, bool mergedata)
{
    mapreader &f = r.f;
    int v = r.version;
    oldsurface surfaces[12];
    // Normals and merges are not cleared: convertoldsurfaces reads them only for faces whose bit
    // is set in normmask or mergemask.
    oldnormals normals[6];
    oldmerge merges[6];
    memset(surfaces, 0, sizeof(surfaces));
    int surfmask = 0, normmask = 0, mergemask = 0;
    // Bits 0 to 5 name the faces with a surface, 0x40 says that normals follow each of those
    // surfaces, 0x80 that a material byte comes first.
    int mask = f.getbyte();
    if(mask & 0x80)
    {
        int mat = f.getbyte();
        c.material = v <= 26 ? oldmaterialbyte(mat) : convertmaterialbyte(mat);
    }
    if(mask & 0x3F)
    {
        // n grows while the loop runs: with two blended faces, indexes 6 and 7 are read as well.
        int n = 6;
        for(int i = 0; i < n; i++)
        {
            if(i < 6 && !(mask & (1 << i))) continue;
            // Blended faces bring an extra surface each: at most six more.
            if(i >= 12) { r.garbage = true; return; }
            oldsurface &s = surfaces[i];
            getoldsurface(f, s);
            s.lmid = fixoldlmid(s.lmid, v);
            if(i < 6)
            {
                if(mask & 0x40) { f.get(normals[i].normals, 12); normmask |= 1 << i; }
                // A surface of layer 0 counts only if its converted id is not 0.
                if(s.layer)
                {
                    surfmask |= 1 << i;
                    if(s.layer & 0x02) n++;
                }
                else if(s.lmid) surfmask |= 1 << i;
            }
        }
    }
    if(v <= 8) convertoldcube(c);
    if(v <= 11)
    {
        // Those maps had the x and z axes exchanged.
        uint w = c.facewords[0]; c.facewords[0] = c.facewords[2]; c.facewords[2] = w;
        ushort t = c.facevslots[0]; c.facevslots[0] = c.facevslots[4]; c.facevslots[4] = t;
        t = c.facevslots[1]; c.facevslots[1] = c.facevslots[5]; c.facevslots[5] = t;
        if(surfmask & 0x33)
        {
            oldsurface tmp = surfaces[0]; surfaces[0] = surfaces[4]; surfaces[4] = tmp;
            tmp = surfaces[1]; surfaces[1] = surfaces[5]; surfaces[5] = tmp;
            // Bits 0 and 1 trade places with bits 4 and 5: 0x12, faces 1 and 4, becomes 0x21,
            // faces 0 and 5.
            surfmask = ((surfmask & 0x30) >> 4) | ((surfmask & 3) << 4) | (surfmask & ~0x33);
        }
    }
    if(v >= 20 && mergedata)
    {
        // The low six bits are the merged faces; 0x80 says that a mask and the rectangles it names
        // follow.
        int merged = f.getbyte();
        c.mergedfaces = uchar(merged & 0x3F);
        if(merged & 0x80)
        {
            int mmask = f.getbyte();
            if(mmask)
            {
                mergemask = mmask & 0x3F;
                for(int i = 0; i < 6; i++)
                {
                    if(!(mmask & (1 << i))) continue;
                    oldmerge &mr = merges[i];
                    mr.u1 = f.getushort(); mr.u2 = f.getushort(); mr.v1 = f.getushort(); mr.v2 = f.getushort();
                    if(v <= 25)
                    {
                        // 16-bit arithmetic: the differences wrap.
                        uint u1 = mr.u1, u2 = mr.u2, v1 = mr.v1, v2 = mr.v2;
                        // The top three bits of u1 are taken off both ends, since u2 may lie on
                        // the far edge: 0x3FF0 and 0x4000 give 0x7FC0 and 0x8000, where masking u2
                        // itself would give 0.
                        mr.u1 = ushort((u1 & 0x1FFF) << 2);
                        mr.u2 = ushort((u2 - (u1 & 0xE000)) << 2);
                        mr.v1 = ushort((v1 & 0x1FFF) << 2);
                        mr.v2 = ushort((v2 - (v1 & 0xE000)) << 2);
                    }
                }
            }
        }
    }
    // Done last, as it needs the final shape and axes and the merge rectangles that end the
    // record.
    if(surfmask || normmask || mergemask) convertoldsurfaces(c, origin, size, surfaces, surfmask, normals, normmask, merges, mergemask);
}

// --- Nodes -----------------------------------------------------------------------------------

static void readnode(octreereader &r, cube &c, const ivec3 &origin, int size);

static void readchildren(octreereader &r, cube &c, const ivec3 &origin, int size)
{
    // Nothing is smaller than one unit.
    if(size < 2) { r.garbage = true; return; }
    if(r.blocks >= mapblocklimit)
    {
        r.garbage = r.toolarge = true;
        return;
    }
    r.blocks++;
    // Hooked into the tree before its nodes are read, so a read that breaks off leaves the block
    // reachable from m.root.
    c.childblock = newchildren(FACE_EMPTY, 0);
    int half = size / 2;
    // Bits 0, 1 and 2 of i choose the upper half in x, y and z: node 5 is shifted by half in x and
    // z.
    for(int i = 0; i < 8 && !r.garbage; i++)
        readnode(r, c.childblock[i], ivec3(i & 1 ? origin.x + half : origin.x, i & 2 ? origin.y + half : origin.y, i & 4 ? origin.z + half : origin.z), half);
}

static void readnode(octreereader &r, cube &c, const ivec3 &origin, int size)
{
    mapreader &f = r.f;
    // The low three bits are the node's kind. From version 32 on, 0x20, 0x40 and 0x80 announce
    // surfaces, material and merged faces.
    int code = f.getbyte();
    if(f.shortread) { r.garbage = true; return; }
    bool haschildren = false;
    switch(code & 7)
    {
        // Nothing of the node's own follows; the next byte starts its first child.
        case NODE_CHILDREN: readchildren(r, c, origin, size); return;
        case NODE_EMPTY: emptyfaces(c); break;
        case NODE_SOLID: solidfaces(c); break;
        case NODE_NORMAL: f.get(c.edgebytes, 12); break;
        // This kind has textures and surfaces of its own, and its children come after them, so
        // they are read at the end.
        case NODE_LODCUBE: haschildren = true; break;
        default: r.garbage = true; return;
    }
    int v = r.version;
    // Here a texture slot is one signed byte; a negative one becomes 65535.
    if(v <= 13) for(int o = 0; o < 6; o++) { int t = f.readbyte(); c.facevslots[o] = ushort(t < 0 ? 65535 : t); }
    else for(int o = 0; o < 6; o++) c.facevslots[o] = f.getushort();
    if(v <= 6) f.skip(3);
    else if(v <= 31) readoldsurfaces(r, c, origin, size, (code & 0x80) != 0);
    else
    {
        if(code & 0x40) c.material = v <= 32 ? convertmaterialbyte(f.getbyte()) : f.getushort();
        if(code & 0x80) c.mergedfaces = f.getbyte();
        if(code & 0x20) readnewsurfaces(r, c, origin, size);
    }
    ushort known = knownmaterial(c.material);
    if(known != c.material)
    {
        c.material = known;
        r.unknownmaterials++;
    }
    // Tested before going down, so that a record cut short does not lead into children.
    if(f.shortread) r.garbage = true;
    if(!r.garbage && haschildren) readchildren(r, c, origin, size);
}

bool readmapoctree(mapreader &f, mapcontents &m)
{
    octreereader r = { f, m.header.version };
    m.root = newchildren(FACE_EMPTY, 0);
    // The root has no record of its own: the stream starts with its eight nodes, half the world in
    // size.
    int half = m.header.worldsize / 2;
    for(int i = 0; i < 8 && !r.garbage; i++)
        readnode(r, m.root[i], ivec3(i & 1 ? half : 0, i & 2 ? half : 0, i & 4 ? half : 0), half);
    // Asked first, because a tree that is too large has garbage set as well.
    if(r.toolarge)
    {
        consoleprint(CON_ERROR, "map octree holds more than %d blocks", mapblocklimit);
        return false;
    }
    if(r.garbage)
    {
        consoleprint(CON_ERROR, "garbage in map");
        return false;
    }
    if(r.unknownmaterials) mapwarning(m, "map holds %d cells of unknown material: cleared", r.unknownmaterials);
    repairblock(m.root, half);
    return true;
}
