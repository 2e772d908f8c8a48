// What the PVS tests share: hand-made PVS sections, a byte stream in memory,
// the view cells of the tree, and the console lines printed since a mark.
#pragma once

#include "engine/visibility/pvsimpl.h"
#include "engine/physics/physics.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The bytes of a PVS section, written field by field.
struct sectionbytes
{
    std::vector<uchar> b;
    void byte(int v) { b.push_back(uchar(v)); }
    void u16(int v) { byte(v); byte(v >> 8); }
    void i32(int v) { u16(v); u16(v >> 16); }
    void bytes(const std::vector<uchar> &v) { b.insert(b.end(), v.begin(), v.end()); }
};

// A section of the given entries and water-plane heights (none: no planes)
// whose tree is given as its bytes.
std::vector<uchar> pvssection(const std::vector<std::vector<uchar>> &entries, const std::vector<int> &heights,
                              const std::vector<uchar> &tree);
// A tree of one root node whose eight slots hold these entry indices.
std::vector<uchar> flattree(const int (&indices)[8]);
// Decodes a section through the map reader's two steps; false when the
// reader refuses it.
bool loadsection(const std::vector<uchar> &section, int count);

// A stream into a byte vector.
struct bytestream : stream
{
    std::vector<uchar> b;
    size_t pos = 0;
    bool close() override { return true; }
    bool atend() override { return pos >= b.size(); }
    size_t write(const void *src, size_t n) override
    {
        b.insert(b.end(), static_cast<const uchar *>(src), static_cast<const uchar *>(src) + n);
        return n;
    }
    size_t read(void *dst, size_t n) override
    {
        size_t k = n < b.size() - pos ? n : b.size() - pos;
        memcpy(dst, b.data() + pos, k);
        pos += k;
        return k;
    }
};
// The current PVS as its section's bytes.
std::vector<uchar> savedsection();

// One view cell of the tree: origin, edge and entry index.
struct viewcell
{
    int x, y, z, size, index;
    bool operator==(const viewcell &o) const { return x == o.x && y == o.y && z == o.z && size == o.size && index == o.index; }
};
// Every slot of the tree that holds a view cell, in walk order.
std::vector<viewcell> viewcells();
// The view cells as text: "x y z size" per cell (the entry indices left out).
std::vector<std::string> cellplaces();

// Console lines added since the mark, oldest first.
int consolemark();
std::vector<std::string> consolesince(int mark);

// An empty PVS around each test, one generation thread, the default leaf
// and blocker sizes, and a camera near the origin; a new world afterwards.
struct pvsfixture : ::testing::Test
{
    physbody camera;
    void SetUp() override;
    void TearDown() override;
};
