/*
 * Builds PVS sections in memory and runs them through the map reader's code, so that tests can
 * load hand-made bytes and compare what is saved. loadsection puts a section into the global PVS
 * state; viewcells and savedsection read that state back. The fixture resets it and the generation
 * settings around a test, because they are globals that outlive it.
 */
#include "pvstest.h"

#include "engine/script/script.h"
#include "engine/world/world.h"
#include "worldbuilder.h"

std::vector<uchar> pvssection(const std::vector<std::vector<uchar>> &entries, const std::vector<int> &heights,
                              const std::vector<uchar> &tree)
{
    sectionbytes s;
    int total = 0;
    for(const std::vector<uchar> &e : entries) total += int(e.size());
    // The top bit of the byte total says that a plane count and the heights follow: 18 bytes of
    // entries with planes are written as 0x80000012.
    s.i32(heights.empty() ? total : int(uint(total) | 0x80000000u));
    if(!heights.empty())
    {
        s.i32(int(heights.size()));
        for(int h : heights) s.i32(h);
    }
    for(const std::vector<uchar> &e : entries) s.u16(int(e.size()));
    for(const std::vector<uchar> &e : entries) s.bytes(e);
    s.bytes(tree);
    return s.b;
}

std::vector<uchar> flattree(const int (&indices)[8])
{
    sectionbytes t;
    t.byte(0xFF);
    for(int i : indices) t.i32(i);
    return t.b;
}

bool loadsection(const std::vector<uchar> &section, int count)
{
    bytestream in;
    in.b = section;
    bytevector raw;
    // Bytes left unread also count as a failure, so the section must be exactly as long as the
    // reader takes it to be.
    if(!readpvssection(in, count, raw) || in.pos != section.size()) return false;
    loadpvsdata(raw, count);
    return true;
}

std::vector<uchar> savedsection()
{
    bytestream out;
    savepvsdata(out);
    return out.b;
}

static void walkcells(const viewcellnode *n, int x, int y, int z, int half, std::vector<viewcell> &out)
{
    // Bits 0, 1 and 2 of the slot number step in x, y and z. A set leafmask bit marks an entry
    // index, negative for no cell; a clear one marks a child node.
    for(int i = 0; i < 8; i++)
    {
        int cx = x + (i & 1 ? half : 0), cy = y + (i & 2 ? half : 0), cz = z + (i & 4 ? half : 0);
        if(!(n->leafmask & (1 << i))) walkcells(n->children[i].node, cx, cy, cz, half / 2, out);
        else if(n->children[i].index >= 0) out.push_back({ cx, cy, cz, half, n->children[i].index });
    }
}

std::vector<viewcell> viewcells()
{
    std::vector<viewcell> out;
    if(viewcelltree) walkcells(viewcelltree, 0, 0, 0, mapsize / 2, out);
    return out;
}

std::vector<std::string> cellplaces()
{
    std::vector<std::string> out;
    for(const viewcell &c : viewcells())
        out.push_back(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z) + " " + std::to_string(c.size));
    return out;
}

int consolemark()
{
    clearconsole();
    return 0;
}

std::vector<std::string> consolesince(int mark)
{
    std::vector<std::string> out;
    for(int i = numconsolelines() - 1; i >= mark; i--) out.push_back(getconsoleline(i).text);
    return out;
}

void pvsfixture::SetUp()
{
    clearpvs();
    pvsthreads = 1;
    pvsleafsize = 64;
    maxpvsblocker = 512;
    camera.position = vec3(1, 1, 1);
    viewcamera = &camera;
}

void pvsfixture::TearDown()
{
    clearpvs();
    pvsthreads = 0;
    pvsleafsize = 64;
    // The camera is a member of the fixture, so the global pointer must not outlive it.
    viewcamera = nullptr;
    newworld(10);
}
