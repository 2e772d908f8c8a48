// The smd format: line-based text files. A mesh file names the nodes (the
// skeleton's bones), gives their bind pose at time 0 of its skeleton
// section and lists triangles whose corners carry their bone links; an
// animation file names the same number of nodes and gives a pose per bone
// for each time of its skeleton section.
//
//   version 1
//   nodes
//   INDEX NAME PARENT            (NAME unquoted, or in double quotes)
//   end
//   skeleton
//   time T
//   BONE PX PY PZ RX RY RZ       (position, angles in radians about x, y, z)
//   end
//   triangles
//   MATERIAL
//   BONE PX PY PZ NX NY NZ U V [LINKS BONE WEIGHT ...]   (three corners)
//   end
//
// Lines are at most 511 characters; blank lines and lines starting with
// "#", ";" or "//" count for nothing; keywords are prefixes. Files come
// from anywhere: besides version 1 the readers refuse a node whose parent
// is not below its own index, a corner naming a bone the skeleton lacks,
// more vertices than a group can index and a time that would grow the
// frame table past its limit. A refused file changes nothing. Poses a file
// never sets are the identity.
#pragma once

#include "engine/model/skelread.h"

struct stream;

enum { SMDLINESIZE = 512, SMDNAMESIZE = 259, SMDMAXNODES = 256 };

struct smd::smdmesh : skelmodel::skelmesh
{
};

struct smd::smdmeshgroup : skelmodel::skelmeshgroup
{
    animsection *readanims(const char *filename) override;
};

// A new group named after the file, with the skeleton of that name (its own
// when null), read from the file; null when it cannot be read.
smd::smdmeshgroup *newsmdmeshgroup(const char *filename, const char *skelname);
// Reads a mesh file into the group: the nodes (while the skeleton has no
// bones), the bind pose (while the skeleton is not shared) and the meshes
// by material. False when the file is refused.
bool readsmd(smd::smdmeshgroup *g, const char *filename);
bool readsmd(smd::smdmeshgroup *g, stream *f);
// Reads an animation file into the skeleton's frames, once per name, with
// the smd adjustments in force; null when it is refused.
animsection *readsmdanim(smd::smdmeshgroup *g, const char *filename);
animsection *readsmdanim(smd::smdmeshgroup *g, stream *f, const char *filename);

// --- What both readers share -------------------------------------------------------------
struct smdnode
{
    char name[SMDNAMESIZE + 1];
    int parent;
};

// The next line that counts, from its first character that is not white
// space; null at the end of the stream.
const char *smdline(stream *f, char *line);
// Whether the line begins with the keyword.
bool smdkeyword(const char *line, const char *word);
// Reads a name (in double quotes, or up to white space or a quote) into
// name, keeping its first 259 characters; the rest of the line after the
// character that ended it.
const char *smdname(const char *c, char (&name)[SMDNAMESIZE + 1]);
// Skips the lines of a section up to its "end".
void skipsmdsection(stream *f, char *line);
// Reads a nodes section into nodes (indices 0 to 255; a node the section
// skips has no name and no parent; a negative parent makes a root); false
// when a node's parent is not below its own index.
bool readsmdnodes(stream *f, char *line, growarray<smdnode> &nodes);
// A bone line: the bone and its pose relative to its parent.
bool smdboneline(const char *line, int &bone, dualquaternion &pose);
