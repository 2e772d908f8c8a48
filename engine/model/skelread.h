// What the skeletal file readers (md5, iqm, smd) share: their limits, the
// building of weight sets and their table, normals from triangles, the
// growth of a skeleton's frame table and the steps that turn a bone's local
// pose into a frame pose.
#pragma once

#include "engine/model/skelmodel.h"

// Limits every reader enforces on a file from anywhere: bones a skeleton
// may take, vertices of one mesh group (16-bit indices over the group) and
// poses (frames times bones) of a frame table.
enum { SKELMAXBONES = 32767, SKELMAXVERTS = 65536, SKELMAXPOSES = 4194304 };

// Finds or appends a weight set in a group's table through a hash of its
// bytes: a set equal in all four bones and weights gives the index of the
// first such entry, else it is appended with its own index in animslot and
// counted in numblends by its size.
struct weightsettable
{
    growarray<int> heads, chain;

    int find(skelmodel::skelmeshgroup &g, const weightset &w, int size);
};

// Adds a (bone, weight) pair to the held ones, largest first: a weight of
// 0.001 or less is skipped; one larger than a held weight goes before the
// first such, the fifth dropping out; otherwise it is appended while fewer
// than four are held.
void addboneweight(weightset &w, int &held, int bone, float weight);
// Divides the held weights by their sum; the set's size, the number of
// leading non-zero weights (1 also when none is held).
int finishweightset(weightset &w, int held);
// Sorts the group's weight sets (more weights first) and points every
// vertex of its meshes at its set's new place.
void sortweightsets(skelmodel::skelmeshgroup &g);

// The vertices' normals from the faces of the triangles, larger faces
// weighing more. With limit above 1 each vertex keeps its own; otherwise
// the normals of vertices at exactly one position are merged where their
// cosine reaches the limit. A vertex no triangle uses points up.
void buildnormals(skelmodel::skelmesh &m, double limit);

// The quaternion divided by its length; the identity when it has none.
quaternion unitquaternion(const quaternion &q);
// The skeleton's animation of exactly that name, or null.
animsection *findanimsection(skeleton *s, const char *name);
// Appends frames frames to the skeleton's table (the old ones first, the new
// ones the identity) and a section of that name over them. The caller keeps
// the table within SKELMAXPOSES.
animsection &addanimframes(skeleton *s, const char *name, int frames);
// A bone's local pose as a frame pose: the format's adjustment of the bone
// (when it has one), then relative to the bind pose, and in the frame of
// the parent's bind pose when parent is 0 or above.
dualquaternion animframepose(const skeleton *s, int bone, int parent, dualquaternion local,
                             const growarray<skeladjustment> &adjustments);
