// The PVS section of the map file (all integers little-endian):
//
//   int32   total: bit 31 set when water-plane heights follow; bits 0..30 T,
//           the byte length of the entry buffer
//   int32   W (1..32), then W int32 heights    (only with bit 31)
//   N x u16 the length of each entry; entry i starts where i - 1 ends
//   T bytes the entries back to back
//   tree    the view-cell tree from its root: a leaf-mask byte, then per
//           child 0..7 an int32 entry index (leaf slot, -1 no cell) or the
//           child's node written the same way
//
// N is the map header's PVS count. Maps come from servers: the reader takes
// the section apart in two steps. readpvssection runs while the file is read
// and refuses what leaves the rest of the file unreadable (a cut, an
// impossible plane count, lengths that do not add up to T, a tree deeper
// than any world); loadpvsdata then checks the contents against the world
// and drops a damaged PVS alone.
#include "engine/visibility/pvsimpl.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

// The section's own reads, each recorded in raw; false on a short read.
struct pvsreader
{
    stream &f;
    bytevector &raw;
    bool copy(size_t n)
    {
        uchar chunk[4096];
        while(n)
        {
            size_t k = n < sizeof(chunk) ? n : sizeof(chunk);
            if(f.read(chunk, k) != k) return false;
            raw.put(chunk, int(k));
            n -= k;
        }
        return true;
    }
    bool getint(int &v)
    {
        uchar b[4];
        if(f.read(b, 4) != 4) return false;
        raw.put(b, 4);
        v = int(uint(b[0]) | (uint(b[1]) << 8) | (uint(b[2]) << 16) | (uint(b[3]) << 24));
        return true;
    }
    // A view-cell node: a leaf mask, then per child an entry index or a node.
    // Every level halves the cells, so the depth is bounded by the world's.
    bool node(int depth)
    {
        if(depth > 16) return false;
        int mask = f.readbyte();
        if(mask < 0) return false;
        raw.add(uchar(mask));
        for(int i = 0; i < 8; i++)
        {
            if(mask & (1 << i)) { int index; if(!getint(index)) return false; }
            else if(!node(depth + 1)) return false;
        }
        return true;
    }
};

bool readpvssection(stream &f, int count, bytevector &raw)
{
    pvsreader r = { f, raw };
    int total;
    if(!r.getint(total)) return false;
    if(total & 0x80000000)
    {
        int planes;
        if(!r.getint(planes) || planes < 1 || planes > MAXWATERPLANES || !r.copy(size_t(planes) * 4)) return false;
    }
    size_t bytes = size_t(total & 0x7FFFFFFF), sum = 0;
    for(int i = 0; i < count; i++)
    {
        uchar b[2];
        if(f.read(b, 2) != 2) return false;
        raw.put(b, 2);
        sum += b[0] | (b[1] << 8);
    }
    // The buffer holds exactly the entries.
    if(sum != bytes || !r.copy(bytes)) return false;
    return r.node(0);
}

// --- Decoding -----------------------------------------------------------------------------

// Reads what readpvssection has measured already: its bounds hold.
struct pvsdecoder
{
    const uchar *p;
    const char *fault = nullptr;
    int numentries;

    int getint()
    {
        int v = int(uint(p[0]) | (uint(p[1]) << 8) | (uint(p[2]) << 16) | (uint(p[3]) << 24));
        p += 4;
        return v;
    }
    // A node at depth: its children are cubes of edge mapsize >> (depth + 1),
    // so no node lies deeper than mapscale - 1.
    viewcellnode *node(int depth)
    {
        viewcellnode *n = new viewcellnode;
        if(depth >= mapscale) { fault = "view cells nested deeper than the world"; return n; }
        int mask = *p++, i = 0;
        for(; i < 8 && !fault; i++)
        {
            if(!(mask & (1 << i))) { n->children[i].node = node(depth + 1); continue; }
            n->children[i].index = getint();
            if(n->children[i].index < -1 || n->children[i].index >= numentries) fault = "a view cell names no entry";
        }
        // A node cut short by a fault owns only the children made so far.
        n->leafmask = uchar(mask | (0xFF << i));
        return n;
    }
};

// An entry's records: every child distance stays inside the entry, no record
// is the child of two slots, and no record lies deeper than the world (the
// first record's children have edge mapsize / 2, a record's child records
// half its own). Records that nothing reaches are harmless.
static const char *checkentry(const uchar *data, int length)
{
    int k = length % PVSRECORD, n = length / PVSRECORD;
    if(n < 1 || k > 4) return "an entry of impossible length";
    const uchar *records = data + k;
    // Per record: log2 of its children's edge when reached from the first
    // record, else UNREACHED; and whether a slot names it already.
    enum { UNREACHED = -1000 };
    growarray<int> levels;
    levels.setsize(n);
    for(int &l : levels) l = UNREACHED;
    levels[0] = mapscale - 1;
    bytevector named;
    named.setsize(n);
    for(int r = 0; r < n; r++)
    {
        const uchar *rec = records + PVSRECORD * r;
        for(int i = 0; i < 8; i++)
        {
            if(rec[0] & (1 << i)) continue;
            int d = rec[1 + i];
            if(d < 1 || d >= n - r || named[r + d]) return "a record distance leads out of its entry";
            named[r + d] = 1;
            if(levels[r] == UNREACHED) continue;
            if(levels[r] < 1) return "records nested deeper than the world";
            levels[r + d] = levels[r] - 1;
        }
    }
    return nullptr;
}

void loadpvsdata(const bytevector &raw, int count)
{
    clearpvs();
    if(raw.empty() || count <= 0) return;
    pvsdecoder d = { raw.data, nullptr, count };
    int total = d.getint();
    int planes = total & 0x80000000 ? d.getint() : 0;
    for(int i = 0; i < planes; i++) waterplanes[i].height = d.getint();
    numwaterplanes = planes;
    int offset = 0;
    for(int i = 0; i < count; i++)
    {
        int len = d.p[0] | (d.p[1] << 8);
        d.p += 2;
        pvsentries.add({ offset, len });
        offset += len;
    }
    pvsbytes.put(d.p, offset);
    d.p += offset;
    for(const pvsentry &e : pvsentries) if(!d.fault) d.fault = checkentry(&pvsbytes[e.offset], e.length);
    if(!d.fault) viewcelltree = d.node(0);
    if(d.fault)
    {
        clearpvs();
        consoleprint(CON_ERROR, "ignoring the map's damaged PVS: %s", d.fault);
    }
}

// --- Writing ------------------------------------------------------------------------------

static void savenode(stream &f, const viewcellnode *n)
{
    f.writebyte(n->leafmask);
    for(int i = 0; i < 8; i++)
    {
        if(n->leafmask & (1 << i)) f.putlil<int>(n->children[i].index);
        else savenode(f, n->children[i].node);
    }
}

void savepvsdata(stream &f)
{
    int total = pvsbytes.length();
    if(numwaterplanes > 0) total |= int(0x80000000u);
    f.putlil<int>(total);
    if(numwaterplanes > 0)
    {
        f.putlil<int>(numwaterplanes);
        for(int i = 0; i < numwaterplanes; i++) f.putlil<int>(waterplanes[i].height);
    }
    for(const pvsentry &e : pvsentries) f.putlil<ushort>(ushort(e.length));
    f.write(pvsbytes.data, size_t(pvsbytes.length()));
    // There is a tree whenever there are entries; an empty root says "no cells".
    if(viewcelltree) savenode(f, viewcelltree);
    else
    {
        viewcellnode none;
        savenode(f, &none);
    }
}
