// The count of an edit against the time it takes a receiver. Each edit is
// counted twice before it runs, from its message alone (editopcost, as the
// server once counted it) and from the world (editworkcount, what the server
// and the sender count now), then run as a received edit runs (client
// memory, no GL): the change of the octree with its collision sides at once,
// and apart from it the deferred rebuild of the regions it changed
// (finishpendingrebuild, all of it at once: the frames run it in slices,
// which bench_editrebuild times). Each row gives both counts, the two times
// and the microseconds of both together per unit of each count: the weights of the
// count (engine/editor/editcount.cpp) are chosen so that the world's column
// stays at most about 1 for every kind of edit. A whole-world edit (a texture
// replace, a remip, a new or larger map) rebuilds at once: its change holds
// its rebuild. Worlds: the shipped maps; a blank world of 1024; the dense
// cases of a world cut to unit cubes (one coarse cell over a million nodes,
// a copy of a dense octant pasted at a finer grid); a world grown near the
// block limit with slab deletes at grid 1; and a world grown by pastes at
// the copy's grid. Times are the process's CPU time (the rebuild's workers
// included).
#include "engine/editor/editor.h"
#include "engine/editor/editorimpl.h"
#include "engine/map/map.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

#include "benchmain.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct row
{
    std::string what;
    long long message, count;
    double change, rebuild; // milliseconds
    editwork parts;
};
std::vector<row> rows;
editclipboard *clip = nullptr;

selinfo box(const ivec3 &o, const ivec3 &s, int grid, int orient = 5)
{
    selinfo sel = { 0, 0, 0, 0, 0, o, s, grid, orient };
    sel.cxs = 2 * s[rowaxis[dimension(orient)]];
    sel.cys = 2 * s[columnaxis[dimension(orient)]];
    return sel;
}

// Runs e as a receiver runs the message (the game's readselectionedit,
// readmapreset and remip).
void receive(const editop &e)
{
    switch(e.op)
    {
        case EDITOP_REMIP: remipall(false); return;
        case EDITOP_MAPRESET:
            if(e.args[0] >= 0) blankmap(e.args[0], true, nullptr, true);
            else enlargeworld(true);
            return;
        default: runselectionedit(e, clip); return;
    }
}

// One received edit, counted both ways, run and rebuilt, as a row.
void edit(const std::string &what, int op, const selinfo &sel, int a0 = 0, int a1 = 0, int a2 = 0)
{
    editop e = { op, sel, { a0, a1, a2 } };
    row r;
    r.what = what;
    long long clipcells = clip && clip->copy ? std::min<long long>(clip->copy->cells(), MAXEDITCELLS) : 0;
    r.message = editopcost(op, sel, clipcells);
    editworkparts(e, clip, INT64_MAX / 4, r.parts);
    r.count = r.parts.units;
    double start = cpuseconds();
    receive(e);
    double changed = cpuseconds();
    finishpendingrebuild();
    r.change = (changed - start) * 1000;
    r.rebuild = (cpuseconds() - changed) * 1000;
    rows.push_back(r);
}

void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char *fmt, ...)
{
    row r;
    char text[200];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    r.what = text;
    r.message = r.count = -1;
    r.change = r.rebuild = 0;
    rows.push_back(r);
}

// Cells at grid 8 that hold a surface (neither empty nor wholly solid),
// looked for on a coarse lattice of the world.
std::vector<ivec3> surfaces(int want)
{
    std::vector<ivec3> out;
    for(int z = 8; z < mapsize && int(out.size()) < want; z += 24)
        for(int y = 40; y < mapsize && int(out.size()) < want; y += 72)
            for(int x = 40; x < mapsize && int(out.size()) < want; x += 72)
            {
                const cube &c = findcube(x, y, z, -8);
                if(!c.childblock && !isempty(c) && !isentirelysolid(c)) out.push_back(ivec3(x & ~7, y & ~7, z & ~7));
            }
    return out;
}

// A mapper's edits of a map as shipped: cells, a room, copies and pastes of
// it, turns, and the whole-world edits.
void shippedmap(const char *name)
{
    if(!readmap(name)) return;
    note("%s: %d blocks", name, worldblocks());
    std::string m = name;
    std::vector<ivec3> at = surfaces(6);
    if(at.size() < 6) return;
    int tex = 2;
    for(int i = 0; i < 3; i++) edit(m + ": texture of one cell at grid 8", EDITOP_TEX, box(at[i], ivec3(1, 1, 1), 8), tex++);
    for(int i = 3; i < 6; i++) edit(m + ": texture of one cell at grid 1", EDITOP_TEX, box(at[i], ivec3(1, 1, 1), 1), tex++);
    ivec3 corner(at[0].x & ~63, at[0].y & ~63, at[0].z & ~31);
    selinfo room = box(corner, ivec3(16, 16, 8), 8);
    for(int i = 0; i < 3; i++) edit(m + ": texture of a room at grid 8 (16x16x8)", EDITOP_TEX, room, tex++);
    edit(m + ": material of the room", EDITOP_MAT, room, MAT_WATER, -1);
    edit(m + ": flip of the room", EDITOP_FLIP, room);
    edit(m + ": turn of the room", EDITOP_ROTATE, room, 1);
    edit(m + ": copy of the room", EDITOP_COPY, room);
    selinfo beside = room;
    beside.o.x = (corner.x + 256) % mapsize;
    edit(m + ": paste of the room beside it", EDITOP_PASTE, beside);
    edit(m + ": delete of the room", EDITOP_DELETE, room);
    int half = mapsize / 2;
    selinfo all = box(ivec3(0, 0, 0), ivec3(2, 2, 2), half);
    edit(m + ": texture of the whole world at grid " + std::to_string(half), EDITOP_TEX, all, tex++);
    edit(m + ": texture replace", EDITOP_REPLACE, all, tex - 1, tex, 0);
    edit(m + ": remip", EDITOP_REMIP, all);
    edit(m + ": larger world", EDITOP_MAPRESET, all, -1);
    edit(m + ": new map", EDITOP_MAPRESET, all, 10);
}

// A world of 1024, solid below 512.
void blankworld()
{
    blankmap(10, true, nullptr, false);
    commitedits(true);
}

void run(benchmark::State &state)
{
    for(auto _ : state)
    {
        rows.clear();
        for(const char *m : { "twinforts", "courtyard", "arena", "bastions", "spinvasion" }) shippedmap(m);
        // A shipped map whose solid a texture split at grid 8: its regions
        // hold thousands of nodes no face shows, which a one-cell edit
        // makes its receivers walk again.
        if(readmap("twinforts"))
        {
            edit("twinforts: texture of 512x512x256 at grid 8", EDITOP_TEX, box(ivec3(0, 0, 0), ivec3(64, 64, 32), 8), 3);
            note("twinforts after it: %d blocks", worldblocks());
            for(int i = 0; i < 3; i++)
                edit("twinforts: then a texture of one cell at grid 8", EDITOP_TEX, box(ivec3(64 + 8 * i, 64, 64), ivec3(1, 1, 1), 8), 4 + i);
        }

        // A mapper's steps on a world of 1024: the top face pushed and
        // pulled at grids 16, 8 and 1, the texture wheel over a room, a
        // copy of a quarter of the lower half at grid 8 pasted above it, and
        // a copy of the lower half (a million cells) pasted as the upper.
        blankworld();
        for(int grid : { 16, 8, 1 })
            for(int i = 0; i < 3; i++)
            {
                selinfo top = box(ivec3(0, 0, 512 - grid), ivec3(1024 / grid, 1024 / grid, 1), grid);
                edit("blank: top face pushed at grid " + std::to_string(grid), EDITOP_FACE, top, i % 2 ? -1 : 1, 0);
            }
        blankworld();
        selinfo room = box(ivec3(256, 256, 384), ivec3(16, 16, 8), 8);
        for(int i = 0; i < 4; i++) edit("blank: texture wheel over a room at grid 8", EDITOP_TEX, room, 2 + i);
        for(int size : { 64, 128 })
        {
            selinfo lower = box(ivec3(0, 0, 0), ivec3(size, size, 64), 8), upper = lower;
            upper.o.z = 512;
            std::string what = size == 128 ? "the lower half" : "a quarter of the lower half";
            edit("blank: copy of " + what + " at grid 8", EDITOP_COPY, lower);
            edit("blank: paste of it above", EDITOP_PASTE, upper);
            edit("blank: delete of it", EDITOP_DELETE, upper);
        }

        // A cube of 128 cut to unit cubes (every other layer deleted at grid
        // 1), then one cell at grid 128 over it: the edits the message counts
        // at 6,145; then a copy of its octant at grid 512 pasted as one cell
        // at grid 1 and at the copy's grid.
        blankworld();
        for(int z = 0; z < 128; z += 2) edit("dense: a layer of the cube deleted at grid 1", EDITOP_DELETE, box(ivec3(128, 128, 128 + z), ivec3(128, 128, 1), 1));
        note("dense: %d blocks", worldblocks());
        selinfo cell = box(ivec3(128, 128, 128), ivec3(1, 1, 1), 128);
        edit("dense: texture of one cell at grid 128", EDITOP_TEX, cell, 3);
        edit("dense: material of it", EDITOP_MAT, cell, MAT_WATER, -1);
        edit("dense: flip of it", EDITOP_FLIP, cell);
        edit("dense: turn of it", EDITOP_ROTATE, cell, 1);
        edit("dense: turn of it the other way", EDITOP_ROTATE, cell, -1);
        edit("dense: copy of it", EDITOP_COPY, cell);
        edit("dense: copy of its octant at grid 512", EDITOP_COPY, box(ivec3(0, 0, 0), ivec3(1, 1, 1), 512));
        edit("dense: paste of the octant as one cell at grid 1", EDITOP_PASTE, box(ivec3(700, 700, 700), ivec3(1, 1, 1), 1));
        edit("dense: paste of the octant at grid 512", EDITOP_PASTE, box(ivec3(512, 512, 0), ivec3(1, 1, 1), 512));
        note("dense after the pastes: %d blocks", worldblocks());

        // A world of 1024 grown near the block limit: six slabs deleted at
        // grid 1, then edits of the whole of it.
        blankworld();
        for(int i = 0; i < 6; i++) edit("grown: slab delete at grid 1", EDITOP_DELETE, box(ivec3(0, 0, 100 + 40 * i), ivec3(1024, 1024, 1), 1));
        note("grown: %d blocks", worldblocks());
        selinfo all = box(ivec3(0, 0, 0), ivec3(2, 2, 2), 512);
        edit("grown: texture of a grid-1 slab", EDITOP_TEX, box(ivec3(0, 0, 100), ivec3(1024, 1024, 1), 1), 3);
        edit("grown: texture of the whole world at grid 512", EDITOP_TEX, all, 4);
        edit("grown: material of the whole world", EDITOP_MAT, all, MAT_WATER, -1);
        edit("grown: flip of the whole world", EDITOP_FLIP, all);
        edit("grown: texture of a room at grid 8 (16x16x8)", EDITOP_TEX, box(ivec3(256, 256, 96), ivec3(16, 16, 8), 8), 5);
        for(int grid : { 8, 1 }) edit("grown: texture of one cell at grid " + std::to_string(grid), EDITOP_TEX, box(ivec3(64, 64, 100), ivec3(1, 1, 1), grid), 6);
        edit("grown: texture replace", EDITOP_REPLACE, all, 4, 7, 0);
        edit("grown: remip", EDITOP_REMIP, all);
        note("grown after its remip: %d blocks", worldblocks());
        edit("grown: new map after its remip", EDITOP_MAPRESET, all, 10);
        for(int i = 0; i < 6; i++) receive({ EDITOP_DELETE, box(ivec3(0, 0, 100 + 40 * i), ivec3(1024, 1024, 1), 1), { 0, 0, 0 } });
        finishpendingrebuild();
        edit("grown: larger world", EDITOP_MAPRESET, all, -1);
        edit("grown: new map", EDITOP_MAPRESET, all, 10);

        // A new map grown by pastes at the copy's grid of a dense cell.
        blankworld();
        for(int z = 0; z < 32; z += 2) receive({ EDITOP_DELETE, box(ivec3(0, 0, 256 + z), ivec3(32, 32, 1), 1), { 0, 0, 0 } });
        finishpendingrebuild();
        edit("growth: copy of a dense cell at grid 32", EDITOP_COPY, box(ivec3(0, 0, 256), ivec3(1, 1, 1), 32));
        int before = worldblocks();
        long long counted = 0;
        for(int i = 0; i < 6; i++)
        {
            edit("growth: paste of it at grid 32", EDITOP_PASTE, box(ivec3(64 + 64 * i, 512, 600), ivec3(1, 1, 1), 32));
            counted += rows.back().count;
        }
        long long grown = worldblocks() - before;
        note("growth: %lld blocks for %lld units", grown, counted);
        if(grown > 0) note("growth: the block limit in %lld s of the pace, %lld units a block", counted * mapblocklimit / grown / EDITSHAREDRATE, counted / grown);
        freeeditbuffer(clip);
        blankworld();
    }
}

BENCHMARK(run)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    addsearchdir(QM_SOURCE_DIR);
    openlogfile("/dev/null");
    runbenchmarks(argc, argv);
    printf("%-56s %9s %9s %10s %10s %8s %8s\n", "edit", "message", "count", "change", "rebuild", "us/msg", "us/unit");
    for(const row &r : rows)
    {
        if(r.count < 0)
        {
            printf("%s\n", r.what.c_str());
            continue;
        }
        double total = (r.change + r.rebuild) * 1000;
        printf("%-56s %9lld %9lld %7.2f ms %7.2f ms %8.3f %8.3f\n", r.what.c_str(), r.message, r.count, r.change, r.rebuild,
               r.message > 0 ? total / r.message : 0.0, r.count > 0 ? total / r.count : 0.0);
        if(getenv("QM_EDITCOST_PARTS"))
        {
            const editwork &p = r.parts;
            printf("    cells %lld under %lld wide %lld+%lld region %lld splits %lld clip %lld+%lld world %lld\n", (long long)p.cells,
                   (long long)p.under, (long long)p.wideleaves, (long long)p.wideinner, (long long)p.region, (long long)p.splits,
                   (long long)p.clipcells, (long long)p.clipblocks, (long long)p.world);
        }
    }
    return 0;
}
