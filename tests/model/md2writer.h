// MD2 files built in memory for the tests: frames of byte vertices with a
// scale and translation, and a GL command list written word by word so that
// a test can damage it or the header at known offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct md2vertex
{
    uint8_t x, y, z, normal;
};

struct md2frame
{
    float scale[3] = { 1, 1, 1 }, translate[3] = { 0, 0, 0 };
    std::vector<md2vertex> verts;
};

// One corner of a strip or fan: texture coordinates and a file vertex.
struct md2corner
{
    float s, t;
    int32_t vert;
};

// Header fields by byte offset, for damaging them.
enum { MD2FRAMESIZE = 16, MD2NUMVERTS = 24, MD2NUMCMDS = 36, MD2NUMFRAMES = 40, MD2OFSFRAMES = 56, MD2OFSCMDS = 60 };

struct md2file
{
    int version = 8;
    std::vector<md2frame> frames;
    std::vector<uint32_t> cmds;          // the command words, 0 end included

    // A strip (fan: a fan) of the corners.
    void command(const std::vector<md2corner> &corners, bool fan = false)
    {
        cmds.push_back(uint32_t(fan ? -int32_t(corners.size()) : int32_t(corners.size())));
        for(const md2corner &c : corners)
        {
            uint32_t s, t;
            memcpy(&s, &c.s, 4);
            memcpy(&t, &c.t, 4);
            cmds.push_back(s);
            cmds.push_back(t);
            cmds.push_back(uint32_t(c.vert));
        }
    }
    void end() { cmds.push_back(0); }

    // Header, then the frames, then the commands.
    std::string write() const
    {
        int numverts = frames.empty() ? 0 : int(frames[0].verts.size());
        int framesize = 40 + 4 * numverts;
        int ofsframes = 68, ofscmds = ofsframes + framesize * int(frames.size());
        int32_t head[17] = { 0, version, 64, 64, framesize, 0, numverts, 0, 0, int32_t(cmds.size()), int32_t(frames.size()),
                             68, 68, 68, ofsframes, ofscmds, ofscmds + 4 * int32_t(cmds.size()) };
        std::string out(reinterpret_cast<const char *>(head), sizeof(head));
        memcpy(&out[0], "IDP2", 4);
        for(const md2frame &f : frames)
        {
            out.append(reinterpret_cast<const char *>(f.scale), 12);
            out.append(reinterpret_cast<const char *>(f.translate), 12);
            out.append(16, '\0');
            for(const md2vertex &v : f.verts) out.append(reinterpret_cast<const char *>(&v), 4);
        }
        out.append(reinterpret_cast<const char *>(cmds.data()), 4 * cmds.size());
        return out;
    }
};

// Sets the int32 at the offset.
inline void patchint(std::string &data, size_t offset, int32_t value) { memcpy(&data[offset], &value, 4); }
