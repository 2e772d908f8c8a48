// The md5 format: a text mesh file (".md5mesh") with the skeleton's joints
// and bind pose and any number of meshes whose vertices hang from weighted
// joint positions, and text animation files (".md5anim") with a hierarchy,
// a base frame and per-frame animated components.
//
// Both files come from anywhere. Besides the format's own refusals the
// readers refuse counts larger than the file could hold or than the records
// address (32767 bones, 65536 vertices in a group, 4,194,304 poses in a
// frame table), indices and ranges outside what was read, parents that do
// not precede their bone, and vertices, triangles or weights that are
// counted but never given.
#pragma once

#include "engine/model/skelread.h"

struct stream;

enum { MD5MAXBONES = SKELMAXBONES, MD5MAXVERTS = SKELMAXVERTS, MD5MAXPOSES = SKELMAXPOSES };

// One weight of a mesh as read: a position relative to a joint.
struct md5weight
{
    int joint = 0;
    float bias = 0;
    vec3 pos;
};

// A vertex as read: texture coordinates and its range of weights.
struct md5vert
{
    float u = 0, v = 0;
    ushort start = 0, count = 0;
};

struct md5::md5meshgroup : skelmodel::skelmeshgroup
{
    animsection *readanims(const char *filename) override;
};

// The weights and vertex records live only while the file is read.
struct md5::md5mesh : skelmodel::skelmesh
{
    md5weight *weights = nullptr; // owned, numweights
    md5vert *vertinfo = nullptr;  // owned, numverts
    int numweights = 0;

    ~md5mesh() override;
};

// A new group named after the file, with the skeleton of that name (its own
// when null), read from the file; null when it cannot be read.
md5::md5meshgroup *newmd5meshgroup(const char *filename, const char *skelname, double smooth);
// Reads a mesh file into the group; smooth is the cosine below which
// normals at one position stay apart (above 1: always apart). False when
// the file is refused; what it added stays for the caller to destroy.
bool readmd5mesh(md5::md5meshgroup *g, const char *filename, double smooth);
bool readmd5mesh(md5::md5meshgroup *g, stream *f, const char *filename, double smooth);
// Reads an animation file into the group's skeleton, once per name, with
// the md5 adjustments in force; null when it is refused.
animsection *readmd5anim(md5::md5meshgroup *g, const char *filename);
animsection *readmd5anim(md5::md5meshgroup *g, stream *f, const char *filename);
// The w of a unit quaternion from x, y and z as the files store them:
// never positive, 0 when the three are already too long.
float md5quatw(float x, float y, float z);
