// The PVS in memory and the renderer's questions to it: the view cell of the
// frame, hidden boxes and water planes, locking a view cell, statistics and
// clearing. Everything here runs on the main thread.
#include "engine/visibility/pvsimpl.h"
#include "engine/physics/physics.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

viewcellnode *viewcelltree = nullptr;
growarray<pvsentry> pvsentries;
bytevector pvsbytes;
waterplane waterplanes[MAXWATERPLANES];
int numwaterplanes = 0;

const uchar *activepvs = nullptr;
uint activewatermask = 0;
uchar *lockedpvs = nullptr;
uint lockedwatermask = 0;
int lockedwaterheights[MAXWATERPLANES];

INTVAR(pvs, 0, 1, 1);
INTVAR(waterpvs, 0, 1, 1);
INTVARFN(lockpvs, 0, 0, 1, 0, { lockviewcell(lockpvs != 0); });
INTVARF(pvsthreads, 0, 0, 16, IDF_PERSISTENT);
INTVAR(pvsleafsize, 1, 64, 1024);
INTVAR(maxpvsblocker, 1, 512, 1 << 16);

void freeviewcells(viewcellnode *n)
{
    if(!n) return;
    for(int i = 0; i < 8; i++) if(!(n->leafmask & (1 << i))) freeviewcells(n->children[i].node);
    delete n;
}

int getnumpvs() { return pvsentries.length(); }

uint entrywatermask(const pvsentry &e)
{
    uint mask = 0;
    int k = e.length % PVSRECORD;
    for(int i = 0; i < k; i++) mask |= uint(pvsbytes[e.offset + i]) << (8 * i);
    return mask;
}

int findviewcell(const vec3 &p)
{
    if(!viewcelltree) return -1;
    // Written so that NaN and far-away floats never reach an integer conversion.
    float edge = float(mapsize);
    if(!(p.x >= 0 && p.x < edge && p.y >= 0 && p.y < edge && p.z >= 0 && p.z < edge)) return -1;
    int x = int(p.x), y = int(p.y), z = int(p.z);
    const viewcellnode *n = viewcelltree;
    for(int level = mapscale - 1; level >= 0; level--)
    {
        int i = ((x >> level) & 1) | (((y >> level) & 1) << 1) | (((z >> level) & 1) << 2);
        if(n->leafmask & (1 << i)) return n->children[i].index < 0 ? -1 : n->children[i].index;
        n = n->children[i].node;
    }
    return -1;
}

void pickviewcell(const vec3 &p)
{
    activepvs = nullptr;
    activewatermask = 0;
    if(!pvs) return;
    if(lockedpvs)
    {
        activepvs = lockedpvs;
        activewatermask = lockedwatermask;
    }
    else
    {
        int index = findviewcell(p);
        if(index >= 0)
        {
            const pvsentry &e = pvsentries[index];
            activepvs = &pvsbytes[e.offset + e.length % PVSRECORD];
            activewatermask = entrywatermask(e);
        }
    }
    if(!waterpvs) activewatermask = 0;
}

// Bit i set for each octant of the cube split at centre c that the box
// [o, o + s) overlaps.
static int overlapmask(const ivec3 &o, const ivec3 &s, const ivec3 &c)
{
    int m = o.z >= c.z ? 0xF0 : (o.z + s.z > c.z ? 0xFF : 0x0F);
    if(o.y >= c.y) m &= 0xCC;
    else if(o.y + s.y <= c.y) m &= 0x33;
    if(o.x >= c.x) m &= 0xAA;
    else if(o.x + s.x <= c.x) m &= 0x55;
    return m;
}

// A leaf value v of a child cube at origin c of edge t: whether everything of
// the box inside it is hidden. A unit cube has no smaller octants: any box
// touching it touches all of it.
static bool leafhidden(int v, const ivec3 &c, int t, const ivec3 &o, const ivec3 &s)
{
    if(v == 0xFF) return true;
    if(v == 0 || t < 2) return false;
    int half = t / 2;
    return !(~v & overlapmask(o, s, ivec3(c.x + half, c.y + half, c.z + half)));
}

// The box straddles the middle of the record's cube (origin no, child edge t):
// hidden when every child it overlaps is.
static bool pvsdatahidden(const uchar *record, const ivec3 &no, int t, const ivec3 &o, const ivec3 &s)
{
    int m = overlapmask(o, s, ivec3(no.x + t, no.y + t, no.z + t));
    for(int i = 0; i < 8; i++)
    {
        if(!(m & (1 << i))) continue;
        ivec3 co(i, no.x, no.y, no.z, t);
        int v = record[1 + i];
        if(record[0] & (1 << i))
        {
            if(!leafhidden(v, co, t, o, s)) return false;
        }
        else if(t < 2 || !pvsdatahidden(record + PVSRECORD * v, co, t / 2, o, s)) return false;
    }
    return true;
}

bool pvsviewcell() { return activepvs != nullptr; }

bool hiddenbypvs(const ivec3 &o, const ivec3 &s)
{
    if(!activepvs) return false;
    // The records describe only the world: a box outside it, or reaching its
    // upper edge, is not hidden.
    if(o.x < 0 || o.y < 0 || o.z < 0 || o.x >= mapsize || o.y >= mapsize || o.z >= mapsize) return false;
    int diff = ((o.x + s.x) ^ o.x) | ((o.y + s.y) ^ o.y) | ((o.z + s.z) ^ o.z);
    if(diff >> mapscale) return false;
    const uchar *record = activepvs;
    for(int level = mapscale - 1; level >= 0; level--)
    {
        int t = 1 << level;
        ivec3 no = o & ~((t << 1) - 1);
        if(diff & t) return pvsdatahidden(record, no, t, o, s);
        int i = ((o.x >> level) & 1) | (((o.y >> level) & 1) << 1) | (((o.z >> level) & 1) << 2);
        int v = record[1 + i];
        if(record[0] & (1 << i)) return leafhidden(v, ivec3(i, no.x, no.y, no.z, t), t, o, s);
        record += PVSRECORD * v;
    }
    return false;
}

bool pvswateroccluded(int height)
{
    if(!activewatermask) return false;
    const int *heights = lockedwaterheights;
    int count = MAXWATERPLANES;
    int own[MAXWATERPLANES];
    if(!lockedpvs)
    {
        count = numwaterplanes;
        for(int i = 0; i < count; i++) own[i] = waterplanes[i].height;
        heights = own;
    }
    for(int i = 0; i < count; i++) if(heights[i] == height) return (activewatermask >> i) & 1;
    return false;
}

void lockviewcell(bool lock)
{
    free(lockedpvs);
    lockedpvs = nullptr;
    lockedwatermask = 0;
    if(!lock || !viewcelltree || !viewcamera) return;
    const vec3 &p = viewcamera->position;
    int index = findviewcell(p);
    if(index < 0) return;
    const pvsentry &e = pvsentries[index];
    int k = e.length % PVSRECORD;
    lockedpvs = static_cast<uchar *>(checkedalloc(size_t(e.length - k)));
    memcpy(lockedpvs, &pvsbytes[e.offset + k], size_t(e.length - k));
    lockedwatermask = entrywatermask(e);
    for(int i = 0; i < MAXWATERPLANES; i++) lockedwaterheights[i] = waterplanes[i].height;
    consoleinfo("locked view cell at %.1f, %.1f, %.1f", p.x, p.y, p.z);
}

void clearpvs()
{
    freeviewcells(viewcelltree);
    viewcelltree = nullptr;
    pvsentries.setsize(0);
    pvsbytes.setsize(0);
    activepvs = nullptr;
    activewatermask = 0;
    numwaterplanes = 0;
    for(waterplane &w : waterplanes)
    {
        w.height = -1;
        w.surfaces.setsize(0);
    }
    lockpvs = 0;
    lockviewcell(false);
}

static void pvsstats()
{
    int n = pvsentries.length(), bytes = pvsbytes.length();
    consoleinfo("%d unique view cells totaling %.1f kB and averaging %d B", n, bytes / 1024.0f, bytes / (n ? n : 1));
}
SCRIPTCOMMAND("pvsstats", "", pvsstats);
SCRIPTCOMMAND("clearpvs", "", clearpvs);
