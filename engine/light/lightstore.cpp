// Stored lightmaps, visibility sets and face surfaces: the least the map
// files need until lighting lands. Pages and the visibility section are kept
// as the file gave them.
#include "engine/light/lightmaps.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

ownedarray<lightmappage> lightmaps;
bytevector pvsdata;
static int numpvs = 0;

void resetlightmaps(bool freeworkers)
{
    cleanuplightmaps();
    while(!lightmaps.empty()) delete lightmaps.pop();
    clearlightmapshare();
    lightmappagesfull = false;
    clearlightcache(-1);
    if(freeworkers) while(!lightworkers.empty()) deletelightworker(lightworkers.pop());
}

void clearpvs()
{
    pvsdata.setsize(0);
    numpvs = 0;
}

void takelightmaps(growarray<lightmappage *> &pages)
{
    resetlightmaps(true);
    lightmaps = static_cast<growarray<lightmappage *> &&>(pages);
    closelightmappages();
}

int getnumpvs() { return numpvs; }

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
        if(!r.getint(planes) || planes < 1 || planes > 32 || !r.copy(size_t(planes) * 4)) return false;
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

void takepvsdata(int count, bytevector &raw)
{
    clearpvs();
    pvsdata = static_cast<bytevector &&>(raw);
    numpvs = count;
}

void setsurfaces(cube &c, const facesurface *surfs, const facevert *verts, int count)
{
    cubeextra *ext = reservecubeextra(c, count, false);
    memcpy(ext->facesurfaces, surfs, sizeof(ext->facesurfaces));
    if(count) memcpy(ext->facevertices(), verts, size_t(count) * sizeof(facevert));
}

