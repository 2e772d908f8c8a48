// The iqm format: one binary file of little-endian records holding a
// skeleton of joints, skinned meshes and any number of named animations.
// Meshes and animations are read by separate calls, each reading the whole
// file into memory; animations are named "FILE:NAME" and all of a file's
// enter the skeleton the first time any of them is asked for.
//
// The file (offsets in bytes from its start):
//   header      124 bytes: a 16-byte magic ("INTERQUAKEMODEL" and a zero),
//               then 27 unsigned 32-bit fields (iqmheader, in this order)
//   text        zero-terminated names at text offset + name offset
//   arrays      20-byte records: type, flags, format, components, offset;
//               the data holds one entry per vertex of the file
//   meshes      24 bytes: name, material, first vertex, vertices, first
//               triangle, triangles
//   triangles   12 bytes: three vertex indices over the whole file
//   joints      48 bytes: name, parent (signed), translation, rotation
//               (x, y, z, w), scale
//   poses       88 bytes: parent, channel mask, 10 channel offsets and 10
//               channel scales (translation, rotation x y z w, scale)
//   animations  20 bytes: name, first frame, frames, rate, flags
//   frames      16-bit values, one per set mask bit of each pose, frame by
//               frame
//
// Files come from anywhere: besides the format's own refusals (magic,
// version 2, a size of 124 to 16,777,216 bytes that the file holds, array
// types 0-5 in their one format) a file is refused when any offset, count,
// name, index or parent it uses reaches outside the file or the bones, when
// it lacks positions or texture coordinates, when a mesh's triangles leave
// the mesh, when its poses are not one per bone, or when its frames would
// not fit the frame table. A refused file changes nothing.
#pragma once

#include "engine/model/skelread.h"

#include <cstring>

struct stream;

enum { IQMHEADERSIZE = 124, IQMMAXSIZE = 16777216 };

// The header's fields after the magic, in file order.
struct iqmheader
{
    char magic[16];
    uint version, filesize, flags, textsize, textoffset;
    uint nummeshes, meshoffset, numvertexarrays, numvertexes, vertexarrayoffset;
    uint numtriangles, triangleoffset, adjacencyoffset, numjoints, jointoffset;
    uint numposes, poseoffset, numanims, animoffset, numframes, numframechannels, frameoffset;
    uint boundsoffset, commentsize, commentoffset, numextensions, extensionoffset;
};

// A whole file in memory: the header, and the file's bytes (the header's
// own among them), which every offset indexes.
struct iqmfile
{
    iqmheader header;
    uchar *data = nullptr;           // owned, header.filesize bytes
    uint size = 0;

    iqmfile() = default;
    iqmfile(const iqmfile &) = delete;
    iqmfile &operator=(const iqmfile &) = delete;
    ~iqmfile() { delete[] data; }

    // Whether count records of recordsize bytes from offset lie in the file.
    bool holds(uint64_t offset, uint64_t count, uint64_t recordsize) const
    {
        return offset <= size && count * recordsize <= size - offset;
    }
    // Numbers at an offset the caller has checked, in any alignment.
    uint u32(uint64_t offset) const
    {
        const uchar *p = data + offset;
        return uint(p[0]) | uint(p[1]) << 8 | uint(p[2]) << 16 | uint(p[3]) << 24;
    }
    int s32(uint64_t offset) const { return int(u32(offset)); }
    ushort u16(uint64_t offset) const { return ushort(data[offset] | data[offset + 1] << 8); }
    float f32(uint64_t offset) const
    {
        uint bits = u32(offset);
        float f;
        memcpy(&f, &bits, sizeof(f));
        return f;
    }
    // The name at that offset of the text: empty when the file has no text,
    // null when it does not end inside the file.
    const char *name(uint nameoffset) const
    {
        if(!header.textoffset) return "";
        uint64_t at = uint64_t(header.textoffset) + nameoffset;
        if(at >= size || !memchr(data + at, 0, size - at)) return nullptr;
        return reinterpret_cast<const char *>(data + at);
    }
};

struct iqm::iqmmeshgroup : skelmodel::skelmeshgroup
{
    animsection *readanims(const char *name) override;
};

// Reads a whole file: false when it is short, or its magic, version or size
// is refused.
bool readiqmfile(stream *f, iqmfile &file);
// A new group named after the file, with the skeleton of that name (its own
// when null), holding the file's meshes; null when the file is refused.
iqm::iqmmeshgroup *readiqm(const char *filename, const char *skelname);
// The file's joints (while the skeleton has none) and meshes into the
// group; false, with nothing changed, when the file is refused.
bool readiqmmeshes(iqm::iqmmeshgroup *g, const char *filename, const iqmfile &file);
// Appends every animation of the file the skeleton lacks, with the iqm
// adjustments in force; false, with nothing changed, when the file is
// refused.
bool readiqmanims(iqm::iqmmeshgroup *g, const char *filename, const iqmfile &file);
// The animation "FILE:NAME", or with a bare file name the first animation
// of that file, reading the file when the skeleton lacks it; null when
// neither it nor the file has it, or the file is refused.
animsection *readiqmanim(iqm::iqmmeshgroup *g, const char *name);
