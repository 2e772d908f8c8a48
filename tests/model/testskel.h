// Skeletons built by the tests: a mesh group given a skeleton as a reader
// would, bones from names and parents, and the weights readers gave.
#pragma once

#include "engine/model/skelmodel.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

// A mesh group with a named skeleton (shared), or its own when name is null.
inline skelmodel::skelmeshgroup *newskelgroup(const char *name)
{
    auto *g = new skelmodel::skelmeshgroup;
    shareskeleton(g, name);
    return g;
}

// Gives the skeleton its bones (name, parent) and their child links.
inline void setbones(skeleton *s, const std::vector<std::pair<const char *, int>> &bones)
{
    s->allocbones(int(bones.size()));
    for(int i = 0; i < s->numbones; i++)
    {
        s->bones[i].name = dupstring(bones[i].first);
        s->bones[i].parent = bones[i].second;
    }
    ASSERT_TRUE(boneparentsvalid(s->bones, s->numbones));
    linkbonechildren(s);
}

// A weight set of up to four (bone, weight) pairs.
inline weightset makeweights(const std::vector<std::pair<int, float>> &pairs)
{
    weightset w;
    for(size_t k = 0; k < pairs.size(); k++)
    {
        w.bones[k] = uchar(pairs[k].first);
        w.weights[k] = pairs[k].second;
    }
    return w;
}

// The leading non-zero (bone, weight) pairs of a vertex's weight set.
inline std::vector<std::pair<int, float>> weightsof(const skelmodel::skelmeshgroup *g, const skelvertex &v)
{
    std::vector<std::pair<int, float>> out;
    const weightset &w = g->blends[v.blend];
    for(int k = 0; k < MAXBONEWEIGHTS && w.weights[k]; k++) out.push_back({ w.bones[k], w.weights[k] });
    return out;
}
