// Shared helpers of the map-file tests.
#include "maptest.h"
#include "engine/map/map.h"

#include "engine/editor/editor.h"
#include "engine/light/light.h"
#include "engine/visibility/visibility.h"
#include "engine/visibility/pvsimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "game/client/client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

const std::string &maphome()
{
    static std::string home;
    // A non-empty home marks the setup as done, so only the first call creates the folder and runs
    // the generator. A failed step aborts the whole program, because no map test can run without
    // it.
    if(!home.empty()) return home;
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // array.
    char tmpl[] = "/tmp/qmmapsXXXXXX";
    if(!mkdtemp(tmpl)) abort();
    home = std::string(tmpl) + "/";
    clearsearchdirs();
    if(!setuserdir(home.c_str())) abort();
    std::string cmd = std::string("python3 ") + QM_SOURCE_DIR + "/tools/makemaps.py " + home;
    if(system(cmd.c_str())) abort();
    // atexit takes a plain function, so the lambda can't capture and the command must be static.
    // It is built before the handler is registered, so at exit the handler runs before the string
    // is destroyed.
    static std::string removecmd = "rm -rf '" + std::string(tmpl) + "'";
    atexit([] { if(system(removecmd.c_str())) {} });
    openlogfile("/dev/null");
    return home;
}

bool consolehas(const char *text)
{
    for(int i = 0; i < numconsolelines(); i++) if(strstr(getconsoleline(i).text, text)) return true;
    return false;
}

// A file that can't be opened gives an empty list, the same as an empty file.
std::vector<std::string> readlines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while(std::getline(in, line)) lines.push_back(line);
    return lines;
}

static std::string linef(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Text past 511 characters is cut off, so a line of open length must be built another way.
static std::string linef(const char *fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

// Walks depth first and writes a parent before its children; o is the node's low corner and size
// its edge length.
static void dumpnode(std::vector<std::string> &out, const cube &c, const ivec3 &o, int size)
{
    if(c.childblock)
    {
        out.push_back(linef("node %d %d %d %d children", o.x, o.y, o.z, size));
        int half = size / 2;
        // Bits 0, 1 and 2 of i pick the upper half in x, y and z. In a node of size 64 at the
        // origin, child 5 starts at (32, 0, 32).
        for(int i = 0; i < 8; i++)
            dumpnode(out, c.childblock[i], ivec3(i & 1 ? o.x + half : o.x, i & 2 ? o.y + half : o.y, i & 4 ? o.z + half : o.z), half);
        return;
    }
    out.push_back(linef("node %d %d %d %d leaf %08x %08x %08x tex %d %d %d %d %d %d mat %d merged %d", o.x, o.y, o.z, size,
                        c.facewords[0], c.facewords[1], c.facewords[2], c.facevslots[0], c.facevslots[1], c.facevslots[2],
                        c.facevslots[3], c.facevslots[4], c.facevslots[5], c.material, c.mergedfaces));
    if(!c.extension) return;
    for(int f = 0; f < 6; f++)
    {
        const facesurface &s = c.extension->facesurfaces[f];
        if(!surfaceword(s)) continue;
        out.push_back(linef("  face %d lm %d %d first %d info %d", f, s.lmid[0], s.lmid[1], s.firstvert, s.vertinfo));
        // The low four bits give the vertex count and bit 0x80 doubles it: 0x84 means 8 vertices
        // from firstvert on.
        int n = s.vertinfo & 0x0F;
        if(s.vertinfo & 0x80) n *= 2;
        for(int k = 0; k < n; k++)
        {
            const facevert &v = c.extension->facevertices()[s.firstvert + k];
            out.push_back(linef("    v %d %d %d %d %d %d", v.x, v.y, v.z, v.u, v.v, v.normal));
        }
    }
}

std::vector<std::string> dumpmap()
{
    std::vector<std::string> out;
    out.push_back(linef("world %d version %d", mapsize, mapversion));
    for(worldentity *e : mapentities())
        out.push_back(linef("ent %d %.2f %.2f %.2f %d %d %d %d %d", e->type, e->o.x, e->o.y, e->o.z, e->attr1, e->attr2, e->attr3, e->attr4, e->attr5));
    for(vslot *vs : vslots) out.push_back(linef("vslot %d changed %d next %d", vs->index, vs->changed, vs->next ? vs->next->index : -1));
    // Appended piece by piece, since the history can outgrow linef's buffer.
    std::string mru = "texmru";
    for(ushort t : texmru) mru += " " + std::to_string(t);
    out.push_back(mru);
    int half = mapsize / 2;
    // The root is a block of eight nodes with no node above it, so the walk starts at half the
    // world size.
    for(int i = 0; i < 8; i++) dumpnode(out, octreeroot[i], ivec3(i & 1 ? half : 0, i & 2 ? half : 0, i & 4 ? half : 0), half);
    for(lightmappage *lm : lightmaps)
    {
        uint sum = 0;
        size_t bytes = size_t(lm->bpp) * LM_PAGESIZE * LM_PAGESIZE;
        for(size_t k = 0; k < bytes; k++) sum += lm->data[k];
        out.push_back(linef("lightmap type %d bpp %d unlit %d %d sum %u", lm->type, lm->bpp, lm->unlitx, lm->unlity, sum));
    }
    out.push_back(linef("pvs %d %d", getnumpvs(), pvsbytes.length()));
    out.push_back(linef("blendmap %d", blendmapbytes()));
    return out;
}

void mapbytes::header(int version, int worldsize, int numents, int numvars, int numvslots, int lightmaps)
{
    text("OCTA");
    i32(version);
    // The four letters and nine 32-bit values of this header come to 40 bytes.
    i32(40);
    i32(worldsize);
    i32(numents);
    i32(0);
    i32(lightmaps);
    i32(0);
    i32(numvars);
    i32(numvslots);
}

void mapbytes::gamedata()
{
    // The length of "fps" without the zero byte that follows it.
    byte(3);
    text("fps");
    byte(0);
    u16(0);
    u16(0);
    u16(0);
}

void mapbytes::emptytree()
{
    // Each child takes 13 bytes: one type byte and six 16-bit values.
    for(int i = 0; i < 8; i++)
    {
        byte(1);
        for(int o = 0; o < 6; o++) u16(0);
    }
}

void writemap(const char *name, const std::vector<uchar> &bytes)
{
    // Sets the user folder before the relative path below is opened.
    maphome();
    std::string path = std::string("packages/base/") + name + ".ogz";
    stream *gz = opengzip(path.c_str(), "wb", nullptr, 9);
    // A fatal assertion leaves only this helper; the calling test runs on.
    ASSERT_NE(gz, nullptr);
    gz->write(bytes.data(), bytes.size());
    delete gz;
}

void writeraw(const char *path, const std::vector<uchar> &bytes)
{
    std::string full = maphome() + path;
    FILE *f = fopen(full.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may hand out a null pointer, so the write is skipped, but the empty file is
    // still created.
    if(!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void loadbasemap()
{
    ASSERT_TRUE(readmap("gen33")) << "the generated version 33 map loads";
}

int treeblocks(const cube *block)
{
    // Counts the block itself, so a block of eight leaves gives 1, and one with two nodes split
    // into leaves gives 3.
    int n = 1;
    for(int i = 0; i < 8; i++) if(block[i].childblock) n += treeblocks(block[i].childblock);
    return n;
}
