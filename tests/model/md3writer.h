// MD3 files built in memory for the tests: surfaces with per-frame vertices
// in file units (1/64), tags frame after frame, and the offsets of each
// section recorded so that a test can damage a chosen field.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct md3vertex
{
    int16_t x, y, z;
    uint16_t normal;
};

struct md3surface
{
    std::string name;
    std::vector<md3vertex> verts;        // frames x vertex count, frame-major
    std::vector<float> uvs;              // u, v per vertex
    std::vector<int32_t> tris;           // three indices per triangle
};

struct md3tag
{
    std::string name;
    float origin[3], axes[3][3];
};

struct md3file
{
    int frames = 1;
    int version = 15;
    std::vector<md3surface> surfaces;
    std::vector<md3tag> tags;            // frames x tags per frame
    int tagsperframe = 0;

    // Where write() put each part: the tags and each surface's header.
    size_t ofstags = 0;
    std::vector<size_t> ofssurfaces;

    static void put32(std::string &out, int32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); }
    static void putf(std::string &out, float v) { out.append(reinterpret_cast<const char *>(&v), 4); }
    static void putname(std::string &out, const std::string &name)
    {
        std::string padded = name.substr(0, 64);
        padded.resize(64, '\0');
        out += padded;
    }
    static void set32(std::string &data, size_t at, int32_t v) { memcpy(&data[at], &v, 4); }

    std::string write()
    {
        std::string out = "IDP3";
        put32(out, version);
        putname(out, "model");
        put32(out, 0);
        put32(out, frames);
        put32(out, tagsperframe);
        put32(out, int(surfaces.size()));
        put32(out, 0);
        put32(out, 108);
        size_t fixups = out.size();
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        ofstags = out.size();
        for(const md3tag &t : tags)
        {
            putname(out, t.name);
            for(float f : t.origin) putf(out, f);
            for(const auto &axis : t.axes)
                for(float f : axis) putf(out, f);
        }
        size_t first = out.size();
        ofssurfaces.clear();
        for(const md3surface &s : surfaces)
        {
            size_t start = out.size();
            ofssurfaces.push_back(start);
            int numverts = int(s.uvs.size() / 2), numtris = int(s.tris.size() / 3);
            int ofstris = 108, ofsuvs = ofstris + 12 * numtris, ofsverts = ofsuvs + 8 * numverts;
            int size = ofsverts + 8 * int(s.verts.size());
            out += "IDP3";
            putname(out, s.name);
            for(int v : { 0, frames, 0, numverts, numtris, ofstris, ofsuvs, ofsuvs, ofsverts, size }) put32(out, v);
            for(int32_t i : s.tris) put32(out, i);
            for(float f : s.uvs) putf(out, f);
            for(const md3vertex &v : s.verts) out.append(reinterpret_cast<const char *>(&v), 8);
        }
        set32(out, fixups, int32_t(ofstags));
        set32(out, fixups + 4, int32_t(first));
        set32(out, fixups + 8, int32_t(out.size()));
        return out;
    }
};

// A one-surface file of the given frames whose vertex i of frame f sits at
// (64 (i + f), 0, 0) with normal 0, and one triangle per three vertices.
static inline md3file simplemd3(int frames, int numverts)
{
    md3file f;
    f.frames = frames;
    md3surface s;
    s.name = "body";
    for(int fr = 0; fr < frames; fr++)
        for(int i = 0; i < numverts; i++) s.verts.push_back({ int16_t(64 * (i + fr)), 0, 0, 0 });
    for(int i = 0; i < numverts; i++)
    {
        s.uvs.push_back(i * 0.5f);
        s.uvs.push_back(1);
    }
    for(int i = 0; i + 2 < numverts; i += 3)
        for(int k = 0; k < 3; k++) s.tris.push_back(i + k);
    f.surfaces.push_back(s);
    return f;
}
