// Shared set-up of the visibility tests: records made by hand as the region
// build makes them, a camera of the test's own, and a view frustum from a
// chosen view-projection matrix, so that the walks run without a GL context.
#pragma once

#include "tests/world/worldbuilder.h"
#include "engine/physics/physics.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/view/viewimpl.h"
#include "engine/render/passesimpl.h"
#include "engine/script/script.h"
#include "engine/surface/surface.h"

#include <gtest/gtest.h>

struct visibilityfixture : ::testing::Test
{
    physbody camera;
    physbody *savedcamera = nullptr;
    float savedwaterplanez = 0;
    bool savedreflecting = false;
    int savedfog = 0;
    matrix4 savedviewproj;

    void SetUp() override
    {
        savedcamera = viewcamera;
        savedwaterplanez = reflectionheight;
        savedreflecting = inreflection;
        savedfog = fog;
        savedviewproj = viewprojmatrix;
        viewcamera = &camera;
        newworld(10);
        clearrecords();
        setintvar("fog", 600);
        setboxview();
    }
    void TearDown() override
    {
        // The tree frees the records its nodes hold; then the rest.
        newworld(10);
        clearrecords();
        viewcamera = savedcamera;
        reflectionheight = savedwaterplanez;
        inreflection = savedreflecting;
        setintvar("fog", savedfog);
        viewprojmatrix = savedviewproj;
    }
    static void clearrecords()
    {
        while(!allarrays.empty()) freevertexarray(allarrays.last(), false);
        toparrays.clear();
        worldverts = worldtris = 0;
        visiblelist = reflectedlist = nullptr;
    }
    // A view whose frustum is the slab x and y in 0..1024, z from 0 upwards
    // (the near plane at z = 0, the fog distance measured along z).
    static void setboxview()
    {
        const float k = 1.0f / 512;
        viewprojmatrix = matrix4(vec4(k, 0, 0, 0), vec4(0, k, 0, 0), vec4(0, 0, k, 0), vec4(-1, -1, -1, 1));
    }
    // Planes that pass everything, as the reflection tests need.
    static void makeopenfrustum()
    {
        for(int i = 0; i < 5; i++)
        {
            viewfrustum.planes[i] = vec4(0, 0, 0, 0);
            viewfrustum.possum[i] = viewfrustum.negsum[i] = 0;
        }
        viewfrustum.far = 1e6f;
    }
    // A record of the region (o, size) with the box bbmin..bbmax, under parent
    // (a top-level record without), with numbatches opaque sets.
    static vertexarray *addregion(vertexarray *parent, const ivec3 &o, int size, const ivec3 &bbmin, const ivec3 &bbmax,
                                  int numbatches = 1)
    {
        vertexarray *va = newvarecord();
        va->o = o;
        va->size = size;
        va->bbmin = va->geomlow = bbmin;
        va->bbmax = va->geomhigh = bbmax;
        va->numbatches = numbatches;
        va->parent = parent;
        if(parent) parent->children.add(va);
        else toparrays.add(va);
        return va;
    }
    // The same record, also held by the octree node of its region.
    static vertexarray *addnoderegion(vertexarray *parent, const ivec3 &o, int size)
    {
        vertexarray *va = addregion(parent, o, size, o, o + ivec3(size, size, size));
        cube &c = worldnode(o.x, o.y, o.z, size);
        reservecubeextra(c, 0);
        c.extension->geometry = va;
        return va;
    }
};
