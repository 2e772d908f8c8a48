// Builds octree worlds for tests from the description language of worldbuilder.h.
#include "worldbuilder.h"

#include "engine/world/world.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

// Frees the old tree before allocating the eight new root nodes, so a cube reference taken from
// worldnode earlier must not be used afterwards. Scale 10 gives mapsize 1024, the value runnode
// checks coordinates against and dumpworld halves for the root nodes. The scale isn't checked
// here; runcommand limits it to 1..16.
void newworld(int scale, bool solid)
{
    freechildren(octreeroot);
    octreeroot = newchildren(solid ? FACE_SOLID : FACE_EMPTY, MAT_AIR);
    mapscale = scale;
    mapsize = 1 << scale;
    ancestordepth = -1;
}

// Passes straight to findcube without checking range or alignment. runnode makes those checks
// first; a test calling this directly must give a size and origin that fit the grid.
cube &worldnode(int x, int y, int z, int size)
{
    return findcube(x, y, z, size);
}

int parsematerial(const std::string &text)
{
    static const struct { const char *name; int mat; } names[] =
    {
        { "air", MAT_AIR }, { "water", MAT_WATER }, { "lava", MAT_LAVA }, { "glass", MAT_GLASS },
        { "noclip", MAT_NOCLIP }, { "alpha", MAT_ALPHA }
    };
    // A trailing '+' is refused up front because getline yields no empty last part for it;
    // "water++lava" is caught inside the loop instead.
    if(text.empty() || text.back() == '+') return -1;
    int mat = 0;
    std::stringstream parts(text);
    std::string part;
    while(std::getline(parts, part, '+'))
    {
        if(part.empty()) return -1;
        int found = -1;
        for(const auto &n : names) if(part == n.name) found = n.mat;
        if(found < 0)
        {
            char *end = nullptr;
            // Base 0 accepts decimal and 0x forms. The whole part must be used up, so "12abc"
            // makes the expression fail.
            long v = strtol(part.c_str(), &end, 0);
            if(*end || v < 0 || v > 0xFFFF) return -1;
            found = int(v);
        }
        mat |= found;
    }
    return mat;
}

// A node with a zero material shows "mat 0", since %#x adds no prefix to zero.
std::string describenode(const cube &c)
{
    char buf[128];
    snprintf(buf, sizeof(buf), "[%08x %08x %08x mat %#x%s]", c.facewords[0], c.facewords[1], c.facewords[2], c.material,
             c.childblock ? " +children" : "");
    return buf;
}

namespace
{
// Cursor over the words of a single command; buildworld makes a fresh one each time, so neither
// position nor error carries over.
struct parser
{
    std::vector<std::string> words;
    size_t pos = 0;
    std::string error;

    bool more() const { return pos < words.size(); }
    // Keeps the first message and returns false, so callers can report and leave in one statement.
    bool fail(const std::string &msg) { if(error.empty()) error = msg; return false; }
    bool number(long &v, long lo, long hi, const char *what)
    {
        if(!more()) return fail(std::string("missing ") + what);
        const std::string &w = words[pos++];
        char *end = nullptr;
        v = strtol(w.c_str(), &end, 0);
        if(w.empty() || *end) return fail(std::string("bad ") + what + " '" + w + "'");
        // strtol saturates on overflow, so an oversized number lands outside lo..hi and is refused
        // here as well.
        if(v < lo || v > hi) return fail(std::string(what) + " out of range: " + w);
        return true;
    }
    // Face words need the unsigned parse: 0x80808080 doesn't fit a signed long of 32 bits.
    bool unumber(unsigned long &v, const char *what)
    {
        if(!more()) return fail(std::string("missing ") + what);
        const std::string &w = words[pos++];
        char *end = nullptr;
        v = strtoul(w.c_str(), &end, 0);
        if(w.empty() || *end || v > 0xFFFFFFFFul) return fail(std::string("bad ") + what + " '" + w + "'");
        return true;
    }
};

// Clearing the pointer turns the node back into a leaf for dumpnode and describenode, which both
// test childblock.
void dropchildren(cube &c)
{
    if(!c.childblock) return;
    freechildren(c.childblock);
    c.childblock = nullptr;
}

// Attributes take effect as they are read, so a bad one leaves the earlier ones applied. Those for
// material, texture and visibility write to this node alone and keep its children.
bool runnode(parser &p)
{
    if(mapsize <= 0) return p.fail("node before world");
    long x, y, z, size;
    // Half the world is the largest size because the tree starts at eight root nodes, not at one
    // cube.
    if(!p.number(x, 0, mapsize - 1, "x") || !p.number(y, 0, mapsize - 1, "y") || !p.number(z, 0, mapsize - 1, "z") ||
       !p.number(size, 1, mapsize / 2, "size"))
        return false;
    // A power of two shares no bits with its predecessor: 8 & 7 is 0, while 12 & 11 is 8 and is
    // refused.
    if(size & (size - 1)) return p.fail("size is not a power of two");
    if(x % size || y % size || z % size) return p.fail("origin is not a multiple of the size");
    cube &c = worldnode(int(x), int(y), int(z), int(size));
    while(p.more())
    {
        std::string attr = p.words[p.pos++];
        if(attr == "solid") { dropchildren(c); solidfaces(c); }
        else if(attr == "empty") { dropchildren(c); emptyfaces(c); }
        else if(attr == "faces")
        {
            unsigned long w[3];
            // All three words are parsed before anything changes, so a bad one leaves the shape
            // and children as they were.
            for(int i = 0; i < 3; i++) if(!p.unumber(w[i], "face word")) return false;
            dropchildren(c);
            for(int i = 0; i < 3; i++) c.facewords[i] = uint(w[i]);
        }
        else if(attr == "edge")
        {
            long i, b;
            if(!p.number(i, 0, 11, "edge index") || !p.number(b, 0, 255, "edge byte")) return false;
            dropchildren(c);
            c.edgebytes[i] = uchar(b);
        }
        else if(attr == "corner")
        {
            long k, cx, cy, cz;
            if(!p.number(k, 0, 7, "corner") || !p.number(cx, 0, 8, "corner x") || !p.number(cy, 0, 8, "corner y") ||
               !p.number(cz, 0, 8, "corner z"))
                return false;
            dropchildren(c);
            const ivec3 &cc = cubecorners[k];
            // The table's 0 or 8 coordinates become index bits, x lowest: a corner at (8, 0, 8)
            // gives 1 | 0 | 4 = 5.
            setcornerbyindex(c, (cc.x >> 3) | ((cc.y >> 3) << 1) | ((cc.z >> 3) << 2), ivec3(int(cx), int(cy), int(cz)));
        }
        else if(attr == "push")
        {
            long o, depth;
            if(!p.number(o, 0, 5, "orientation") || !p.number(depth, 0, 8, "depth")) return false;
            dropchildren(c);
            int d = dimension(int(o));
            for(int e = 0; e < 4; e++)
            {
                uchar &b = c.edgebytes[4 * d + e];
                // Each of the four edges along the face's axis keeps its other end. From a solid
                // edge byte 0x80, depth 2 gives 0x82 on side 0 and 0x60 on side 1.
                b = dimcoord(int(o)) ? uchar((b & 0x0F) | ((8 - depth) << 4)) : uchar((b & 0xF0) | depth);
            }
        }
        else if(attr == "mat")
        {
            if(!p.more()) return p.fail("missing material");
            int m = parsematerial(p.words[p.pos++]);
            if(m < 0) return p.fail("unknown material '" + p.words[p.pos - 1] + "'");
            c.material = ushort(m);
        }
        else if(attr == "tex")
        {
            long o, v;
            if(!p.number(o, 0, 5, "orientation") || !p.number(v, 0, 0xFFFF, "vslot")) return false;
            c.facevslots[o] = ushort(v);
        }
        else if(attr == "texall")
        {
            long v;
            if(!p.number(v, 0, 0xFFFF, "vslot")) return false;
            for(int o = 0; o < 6; o++) c.facevslots[o] = ushort(v);
        }
        else if(attr == "vis")
        {
            long v;
            if(!p.number(v, 0, 255, "visibility")) return false;
            c.visibility = uchar(v);
        }
        else if(attr == "split") splitcube(c, false, false);
        else return p.fail("unknown attribute '" + attr + "'");
    }
    return true;
}

// Needs at least one word, which buildworld ensures by skipping blank commands.
bool runcommand(parser &p)
{
    const std::string cmd = p.words[p.pos++];
    if(cmd == "world")
    {
        long scale;
        if(!p.number(scale, 1, 16, "scale")) return false;
        bool solid = false;
        if(p.more())
        {
            const std::string &w = p.words[p.pos++];
            if(w == "solid") solid = true;
            else if(w != "empty") return p.fail("world takes solid or empty, not '" + w + "'");
        }
        // Checked before newworld runs, so a malformed world command leaves the current tree
        // standing.
        if(p.more()) return p.fail("extra words after world");
        newworld(int(scale), solid);
        return true;
    }
    if(cmd == "node") return runnode(p);
    return p.fail("unknown command '" + cmd + "'");
}
} // namespace

// Null or blank text succeeds and changes nothing, and error is written only on failure.
bool buildworld(const char *text, std::string *error)
{
    std::string all(text ? text : "");
    int lineno = 1;
    size_t start = 0;
    while(start <= all.size())
    {
        size_t end = all.find_first_of(";\n", start);
        if(end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        size_t hash = line.find('#');
        if(hash != std::string::npos) line.erase(hash);
        parser p;
        std::stringstream ws(line);
        for(std::string w; ws >> w;) p.words.push_back(w);
        if(!p.words.empty() && !runcommand(p))
        {
            if(error) *error = "line " + std::to_string(lineno) + ": " + p.error;
            return false;
        }
        // Only a newline advances the count, so commands joined by ';' report the same line.
        if(end < all.size() && all[end] == '\n') lineno++;
        start = end + 1;
    }
    return true;
}

static void dumpnode(const cube &c, const ivec3 &o, int size, std::string &out)
{
    if(c.childblock)
    {
        for(int i = 0; i < 8; i++)
        {
            // Index bits 0, 1 and 2 choose the upper half in x, y and z: child 5 of a size 64 node
            // at (64, 0, 0) starts at (96, 0, 32).
            ivec3 co(o.x + ((i & 1) ? size / 2 : 0), o.y + ((i & 2) ? size / 2 : 0), o.z + ((i & 4) ? size / 2 : 0));
            dumpnode(c.childblock[i], co, size / 2, out);
        }
        return;
    }
    char buf[160];
    snprintf(buf, sizeof(buf), "node %d %d %d %d ", o.x, o.y, o.z, size);
    out += buf;
    if(isentirelysolid(c)) out += "solid";
    else if(isempty(c)) out += "empty";
    else
    {
        snprintf(buf, sizeof(buf), "faces 0x%08x 0x%08x 0x%08x", c.facewords[0], c.facewords[1], c.facewords[2]);
        out += buf;
    }
    if(c.material)
    {
        snprintf(buf, sizeof(buf), " mat %d", c.material);
        out += buf;
    }
    bool same = true;
    for(int k = 1; k < 6; k++) if(c.facevslots[k] != c.facevslots[0]) same = false;
    // Vslot 1 on every face is the default and is left out. Once faces differ, all six are
    // written, including those holding 1.
    if(same && c.facevslots[0] != 1)
    {
        snprintf(buf, sizeof(buf), " texall %d", c.facevslots[0]);
        out += buf;
    }
    else if(!same) for(int k = 0; k < 6; k++)
    {
        snprintf(buf, sizeof(buf), " tex %d %d", k, c.facevslots[k]);
        out += buf;
    }
    out += "\n";
}

std::string dumpworld()
{
    std::string out = "world " + std::to_string(mapscale) + "\n";
    int half = mapsize / 2;
    for(int i = 0; i < 8; i++)
        dumpnode(octreeroot[i], ivec3((i & 1) ? half : 0, (i & 2) ? half : 0, (i & 4) ? half : 0), half, out);
    return out;
}

::testing::AssertionResult worldbuilt(const char *text)
{
    std::string err;
    if(buildworld(text, &err)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << err;
}
