// IQM files built in memory for the tests: records given field by field,
// written in a fixed order (header, text, joints, meshes, triangles, array
// records, array data, poses, animations, frames) with every record's start
// noted, so that a test can cut the file at a record or damage a field.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A test fills the vectors of iqmwriter with these plain records, and bytes() turns them into one
// string holding a whole file. Counts and offsets in the header are worked out from the vectors,
// while values inside the records, such as parents and ranges, go out unchecked, so a test can
// describe a file that contradicts itself. The starts and posestart members describe the last
// bytes() call, so read them after it. Numbers are copied in the machine's own byte order.
struct iqmjointrecord
{
    std::string name;
    int32_t parent;
    float translate[3], rotate[4] = { 0, 0, 0, 1 }, scale[3] = { 1, 1, 1 };
};

struct iqmmeshrecord
{
    std::string name;
    uint32_t firstvertex, numverts, firsttri, numtris;
};

struct iqmarrayrecord
{
    // The size is the number of components per vertex, not bytes: 12 floats of size 3 are entries
    // for four vertices.
    uint32_t type, format, size;
    std::vector<uint8_t> data;

    static iqmarrayrecord floats(uint32_t type, uint32_t size, const std::vector<float> &values)
    {
        iqmarrayrecord a{ type, 7, size, std::vector<uint8_t>(values.size() * 4) };
        memcpy(a.data.data(), values.data(), a.data.size());
        return a;
    }
    static iqmarrayrecord bytes(uint32_t type, const std::vector<uint8_t> &values) { return { type, 1, 4, values }; }
};

struct iqmposerecord
{
    // Bit n set means channel n reads a value from each frame, times its scale plus its offset; a
    // clear bit leaves the channel at its offset.
    uint32_t mask;
    float offset[10], scale[10];
};

struct iqmanimrecord
{
    std::string name;
    uint32_t first, count;
};

// Header fields by byte offset.
enum
{
    IQMVERSION = 16, IQMFILESIZE = 20, IQMTEXTOFFSET = 32, IQMNUMMESHES = 36, IQMNUMARRAYS = 44, IQMNUMJOINTS = 68,
    IQMNUMPOSES = 76, IQMNUMANIMS = 84, IQMCHANNELS = 96
};

struct iqmwriter
{
    std::vector<iqmjointrecord> joints;
    std::vector<iqmmeshrecord> meshes;
    std::vector<uint32_t> tris;             // three indices each
    std::vector<iqmarrayrecord> arrays;
    std::vector<iqmposerecord> poses;
    std::vector<iqmanimrecord> anims;
    std::vector<uint16_t> frames;
    // Values per frame, not derived from the pose masks, so set it to match their set bits.
    uint32_t channels = 0;
    // Filled by bytes(): where each record (and each vertex's entry in each
    // array, and each name) starts, and where the poses start.
    std::vector<size_t> starts;
    size_t posestart = 0;

    std::string bytes()
    {
        // The text opens with a terminator, so offset 0 reads as the empty name and the first real
        // name lands at 1.
        std::string text(1, '\0'), body;
        auto name = [&](const std::string &s) -> uint32_t {
            if(s.empty()) return 0;
            uint32_t at = uint32_t(text.size());
            text += s;
            text += '\0';
            return at;
        };
        auto put = [&](const void *p, size_t n) { body.append(static_cast<const char *>(p), n); };
        auto u32 = [&](uint32_t v) { put(&v, 4); };
        auto f32 = [&](float v) { put(&v, 4); };
        std::vector<uint32_t> jointnames, meshnames, animnames, namestarts;
        for(const iqmjointrecord &j : joints) jointnames.push_back(name(j.name));
        for(const iqmmeshrecord &m : meshes) meshnames.push_back(name(m.name));
        for(const iqmanimrecord &a : anims) animnames.push_back(name(a.name));
        while(text.size() % 4) text += '\0';
        starts.clear();
        // The magic's 16 bytes plus 27 header fields of 4. The header is put in front last, so
        // file offsets are base plus the body's size so far.
        const size_t base = 124;
        for(uint32_t n : jointnames) starts.push_back(base + n);
        for(uint32_t n : meshnames) starts.push_back(base + n);
        for(uint32_t n : animnames) starts.push_back(base + n);
        body = text;
        size_t jointoffset = base + body.size();
        for(size_t i = 0; i < joints.size(); i++)
        {
            starts.push_back(base + body.size());
            u32(jointnames[i]);
            u32(uint32_t(joints[i].parent));
            for(float v : joints[i].translate) f32(v);
            for(float v : joints[i].rotate) f32(v);
            for(float v : joints[i].scale) f32(v);
        }
        size_t meshoffset = base + body.size();
        for(size_t i = 0; i < meshes.size(); i++)
        {
            starts.push_back(base + body.size());
            const iqmmeshrecord &m = meshes[i];
            for(uint32_t v : { meshnames[i], 0u, m.firstvertex, m.numverts, m.firsttri, m.numtris }) u32(v);
        }
        size_t trioffset = base + body.size();
        for(size_t i = 0; i < tris.size(); i++)
        {
            if(i % 3 == 0) starts.push_back(base + body.size());
            u32(tris[i]);
        }
        size_t arrayoffset = base + body.size();
        // Data follows all the 20-byte array records, so its offsets are known before any of it is
        // written.
        size_t data = arrayoffset + arrays.size() * 20;
        for(const iqmarrayrecord &a : arrays)
        {
            starts.push_back(base + body.size());
            for(uint32_t v : { a.type, 0u, a.format, a.size, uint32_t(data) }) u32(v);
            // Rounds up to 4 (5 bytes take 8), which must agree with the padding written after
            // each array below, or later offsets would be wrong.
            data += (a.data.size() + 3) / 4 * 4;
        }
        for(const iqmarrayrecord &a : arrays)
        {
            // Bytes per vertex: three floats make 12, four byte components make 4.
            size_t entry = a.size * (a.format == 7 ? 4 : 1);
            for(size_t k = 0; k < a.data.size(); k += entry) starts.push_back(base + body.size() + k);
            put(a.data.data(), a.data.size());
            while(body.size() % 4) body += '\0';
        }
        // A cut here or later keeps all the mesh data; an earlier one loses some.
        posestart = base + body.size();
        size_t poseoffset = posestart;
        for(const iqmposerecord &p : poses)
        {
            starts.push_back(base + body.size());
            // Every pose is written with parent -1; the hierarchy stands in the joints alone.
            u32(uint32_t(-1));
            u32(p.mask);
            for(float v : p.offset) f32(v);
            for(float v : p.scale) f32(v);
        }
        size_t animoffset = base + body.size();
        for(size_t i = 0; i < anims.size(); i++)
        {
            starts.push_back(base + body.size());
            for(uint32_t v : { animnames[i], anims[i].first, anims[i].count }) u32(v);
            // Ten frames per second, then no flags.
            f32(10);
            u32(0);
        }
        size_t frameoffset = base + body.size();
        for(size_t i = 0; i < frames.size(); i++)
        {
            // One start per frame, at its first value; the test of channels avoids a remainder by
            // zero.
            if(channels && i % channels == 0) starts.push_back(base + body.size());
            put(&frames[i], 2);
        }
        // The explicit length keeps the terminator as the sixteenth byte.
        std::string head("INTERQUAKEMODEL\0", 16);
        auto h32 = [&](uint32_t v) { head.append(reinterpret_cast<const char *>(&v), 4); };
        // An incomplete last frame is not counted.
        uint32_t numframes = channels ? uint32_t(frames.size() / channels) : 0;
        // The order fixes the byte offsets in the enum above: the sixth value, the mesh count,
        // lies at 16 + 5 * 4 = 36.
        for(size_t v : { size_t(2), base + body.size(), size_t(0), text.size(), base, meshes.size(), meshoffset,
                         arrays.size(), size_t(0), arrayoffset, tris.size() / 3, trioffset, size_t(0), joints.size(),
                         jointoffset, poses.size(), poseoffset, anims.size(), animoffset, size_t(numframes),
                         size_t(channels), frameoffset, size_t(0), size_t(0), size_t(0), size_t(0), size_t(0) })
            h32(uint32_t(v));
        return head + body;
    }
};

// A header field of a written file changed.
inline void setiqmfield(std::string &file, size_t offset, uint32_t value) { memcpy(&file[offset], &value, 4); }
