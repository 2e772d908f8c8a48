// A terraced terrain built straight into the octree from a fixed seed, for
// the geometry-build benchmark and the mesh export test: columns of `cell`
// units whose heights are a smooth random field rounded down to terraces,
// with single columns raised at random, every face given one of `textures`
// variants at random.
#pragma once

#include "engine/world/world.h"

#include <cmath>
#include <random>
#include <vector>

struct terrainsetup
{
    int scale = 10;        // world edge 1 << scale
    int width = 1024;      // terrain extent along x
    int depth = 1024;      // terrain extent along y
    int cell = 4;          // column edge (a power of two)
    int base = 64;         // everything below is solid
    int relief = 64;       // heights run base .. base + relief
    int terrace = 8;       // height step (a multiple of cell)
    int textures = 6;      // faces take variants 1 .. textures
    int bumps = 2;         // one column in bumps is raised by one cell (0 none)
    unsigned seed = 12345;
};

struct terraingen
{
    terrainsetup setup;
    std::vector<int> heights; // per column, x fastest
    int columnsx = 0, columnsy = 0;
    std::mt19937 rng;

    int height(int x, int y) const
    {
        if(x < 0 || y < 0 || x >= setup.width || y >= setup.depth) return 0;
        return heights[(y / setup.cell) * columnsx + x / setup.cell];
    }

    // Lowest and highest column height over a square of the plane (0 outside the terrain).
    void heightrange(int x, int y, int size, int &lo, int &hi) const
    {
        lo = 1 << 30;
        hi = 0;
        for(int cy = y; cy < y + size; cy += setup.cell)
            for(int cx = x; cx < x + size; cx += setup.cell)
            {
                int h = height(cx, cy);
                if(h < lo) lo = h;
                if(h > hi) hi = h;
            }
    }

    void fill(cube *block, int ox, int oy, int oz, int size)
    {
        for(int i = 0; i < 8; i++)
        {
            cube &c = block[i];
            int x = ox + (i & 1) * size, y = oy + ((i >> 1) & 1) * size, z = oz + (i >> 2) * size;
            int lo, hi;
            if(size >= setup.cell) heightrange(x, y, size, lo, hi);
            else lo = hi = height(x, y);
            if(z + size <= lo) solidfaces(c);
            else if(z >= hi) emptyfaces(c);
            else
            {
                c.childblock = newchildren(FACE_EMPTY, 0);
                fill(c.childblock, x, y, z, size / 2);
                continue;
            }
            for(int o = 0; o < 6; o++) c.facevslots[o] = ushort(1 + rng() % setup.textures);
        }
    }

    // Replaces the world with the terrain.
    void build(const terrainsetup &s)
    {
        setup = s;
        rng.seed(setup.seed);
        columnsx = setup.width / setup.cell;
        columnsy = setup.depth / setup.cell;
        heights.assign(size_t(columnsx) * columnsy, 0);
        // A few seeded waves make hills; rounding them down makes terraces.
        std::uniform_real_distribution<float> phase(0, 6.2831853f), freq(0.004f, 0.02f);
        float fx[4], fy[4], px[4], py[4];
        for(int k = 0; k < 4; k++) { fx[k] = freq(rng); fy[k] = freq(rng); px[k] = phase(rng); py[k] = phase(rng); }
        for(int cy = 0; cy < columnsy; cy++)
            for(int cx = 0; cx < columnsx; cx++)
            {
                float x = float(cx * setup.cell), y = float(cy * setup.cell), v = 0;
                for(int k = 0; k < 4; k++) v += sinf(x * fx[k] + px[k]) * cosf(y * fy[k] + py[k]);
                int h = int((v / 8 + 0.5f) * setup.relief);
                h = h < 0 ? 0 : (h > setup.relief ? setup.relief : h);
                int bump = setup.bumps && !(rng() % setup.bumps) ? setup.cell : 0;
                heights[size_t(cy) * columnsx + cx] = setup.base + h / setup.terrace * setup.terrace + bump;
            }
        freechildren(octreeroot);
        mapscale = setup.scale;
        mapsize = 1 << mapscale;
        octreeroot = newchildren(FACE_EMPTY, 0);
        fill(octreeroot, 0, 0, 0, mapsize / 2);
    }
};
