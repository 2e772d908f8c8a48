// Animated models for the tests: a mesh group of a chosen frame count and
// tags that records how it was asked to draw, and a model whose readmeshes
// makes such groups (counting its reads) and whose default part has one.
#pragma once

#include "engine/model/animmodelimpl.h"

#include <set>
#include <string>
#include <vector>

struct testmeshgroup : animmodel::meshgroup
{
    int frames = 1;
    std::vector<std::string> tags;   // tag i sits at (10 (i + 1), 0, 0) in the part
    // One entry per render: the states of the animation parts, and the
    // part-local forward vector.
    std::vector<std::vector<partanimstate>> drawn;
    std::vector<vec3> forwards;
    bool bindskins = false;          // bind each mesh's skin when drawing

    testmeshgroup(const char *name, int frames, std::vector<std::string> tags = {}, int nummeshes = 1);
    int tagindex(const char *tag) override;
    int framecount() override { return frames; }
    void render(const partanimstate *as, float pitch, const vec3 &axis, const vec3 &forward, physbody *d,
                animmodel::part *p) override;
};

struct testanimmodel : animmodel
{
    // Reads made by readmeshes, by file name; names whose read fails.
    static std::vector<std::string> reads;
    static std::set<std::string> failing;

    std::vector<meshgroup *> owngroups; // the groups not from the cache, freed with the model

    explicit testanimmodel(const char *name) : animmodel(name) { loaded = true; }
    ~testanimmodel() override;
    bool load() override { return loaded = true; }
    int type() const override { return MDL_MD3; }
    // The further argument is the frame count.
    meshgroup *readmeshes(const char *filename, va_list args) override;
    // One part of a two-mesh group without tags.
    bool adddefaultparts() override;
    // Appends a part drawing group (made when null: one frame, no tags); the
    // model frees the group unless it came from the cache.
    part *addpart(meshgroup *group = nullptr, bool cached = false);
};
