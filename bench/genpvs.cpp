// PVS generation on worker threads: "genpvs 32" on a generated map of
// floors of rooms joined by doorways, with water at two heights and a
// waterfall, first with pvsthreads 1, then with 8. The two results must be
// the same cell for cell before the times count.
//
// Target: a ratio of at least 6.5 on a machine with 8 or more cores (at
// least 0.8 times the core count on fewer).
#include "engine/light/pvsimpl.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
enum { SCALE = 10, UNIT = 32, ROOM = 128, PITCH = 160, ROOMHEIGHT = 64, FLOORPITCH = 128 };

void carve(int x, int y, int z, int size, ushort material = MAT_AIR)
{
    cube &c = findcube(x, y, z, size);
    freechildren(c.childblock);
    c.childblock = nullptr;
    emptyfaces(c);
    c.material = material;
}

// Floors of 6 x 6 rooms of 128 x 128 x 64 carved out of solid in cubes of
// 32, with walls of 32; each room opens to its +x and +y neighbours through
// doorways of 16 x 16 on the floor. Water lies in the first row of rooms of
// the two lower floors (at two heights), and a column of water at a room's
// side falls beside air.
void makemap()
{
    freechildren(octreeroot);
    octreeroot = newchildren(FACE_SOLID, MAT_AIR);
    mapscale = SCALE;
    mapsize = 1 << SCALE;
    ancestordepth = -1;
    for(int f = 0; f < 3; f++) for(int rx = 0; rx < 6; rx++) for(int ry = 0; ry < 6; ry++)
    {
        int x0 = UNIT + rx * PITCH, y0 = UNIT + ry * PITCH, z0 = UNIT + f * FLOORPITCH;
        for(int x = 0; x < ROOM; x += UNIT) for(int y = 0; y < ROOM; y += UNIT) for(int z = 0; z < ROOMHEIGHT; z += UNIT)
        {
            bool water = ry == 0 && f < 2 && z == 0;
            carve(x0 + x, y0 + y, z0 + z, UNIT, water ? ushort(MAT_WATER) : ushort(MAT_AIR));
        }
        int door = (rx * 7 + ry * 3 + f) % 6 * 16 + 8;
        if(rx < 5) for(int x = ROOM; x < PITCH; x += 16) carve(x0 + x, y0 + door, z0, 16);
        if(ry < 5) for(int y = ROOM; y < PITCH; y += 16) carve(x0 + door, y0 + y, z0, 16);
    }
    // A waterfall: water standing in a room's corner up to its ceiling.
    for(int z = 0; z < ROOMHEIGHT; z += 16) carve(UNIT + 3 * PITCH, UNIT + 3 * PITCH, UNIT + FLOORPITCH + z, 16, MAT_WATER);
}

// Each view cell's place and its entry's bytes.
void collect(const viewcellnode *n, int x, int y, int z, int half, std::vector<std::string> &out)
{
    for(int i = 0; i < 8; i++)
    {
        int cx = x + (i & 1 ? half : 0), cy = y + (i & 2 ? half : 0), cz = z + (i & 4 ? half : 0);
        if(!(n->leafmask & (1 << i)))
        {
            collect(n->children[i].node, cx, cy, cz, half / 2, out);
            continue;
        }
        int index = n->children[i].index;
        if(index < 0) continue;
        const pvsentry &e = pvsentries[index];
        std::string s = std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(cz) + " " + std::to_string(half) + ":";
        s.append(reinterpret_cast<const char *>(pvsbytes.data + e.offset), size_t(e.length));
        out.push_back(s);
    }
}

double generate(int threads, std::vector<std::string> &cells)
{
    pvsthreads = threads;
    auto start = std::chrono::steady_clock::now();
    evalint("genpvs 32");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cells.clear();
    if(viewcelltree) collect(viewcelltree, 0, 0, 0, mapsize / 2, cells);
    return seconds;
}
}

int main()
{
    openlogfile("/dev/null");
    makemap();
    rebuildgeometry(false);
    std::vector<std::string> one, eight;
    double t1 = generate(1, one);
    int unique = getnumpvs();
    double t8 = generate(8, eight);
    if(one.empty() || one != eight || getnumpvs() != unique)
    {
        printf("pvsthreads 1 and 8 give different results (%d and %d view cells)\n", int(one.size()), int(eight.size()));
        return 1;
    }
    int cores = int(std::thread::hardware_concurrency());
    double target = cores >= 8 ? 6.5 : 0.8 * cores;
    printf("genpvs 32: %d view cells, %d unique, %d water planes\n", int(one.size()), unique, numwaterplanes);
    printf("pvsthreads 1: %.2f s, %.0f cells/s\n", t1, one.size() / t1);
    printf("pvsthreads 8: %.2f s, %.0f cells/s\n", t8, eight.size() / t8);
    printf("ratio %.2f on %d cores (target at least %.1f)\n", t1 / t8, cores, target);
    return 0;
}
