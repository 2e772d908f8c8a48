// What the particle renderer tests share: an injected clock, a fixed view,
// an empty world and the effect reports emptied, all put back afterwards.
#pragma once

#include "engine/effects/particlesimpl.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/surface/surface.h"
#include "worldbuilder.h"

#include <gtest/gtest.h>
#include <vector>

struct particletest : ::testing::Test
{
    int savedmillis = gamemillis, savedoffset = emissionoffset;
    bool savedstep = stepallowed;
    vec3 saveddir = viewdir, savedright = viewright, savedup = viewup;
    physbody *savedcamera = viewcamera;

    void SetUp() override
    {
        gamemillis = 0;
        emissionoffset = 0;
        stepallowed = true;
        // Looking along +y from the origin: right is +x, up is +z.
        viewdir = vec3(0, 1, 0);
        viewright = vec3(1, 0, 0);
        viewup = vec3(0, 0, 1);
        viewcamera = nullptr;
        effectreports.shrink(0);
        newworld(10);
    }
    void TearDown() override
    {
        gamemillis = savedmillis;
        emissionoffset = savedoffset;
        stepallowed = savedstep;
        viewdir = saveddir;
        viewright = savedright;
        viewup = savedup;
        viewcamera = savedcamera;
        effectreports.shrink(0);
        newworld(10);
    }
    // The decals asked for since the test began.
    static std::vector<effectreport> decalsasked()
    {
        std::vector<effectreport> out;
        for(const effectreport &r : effectreports)
            if(r.what == EFFECT_DECAL) out.push_back(r);
        return out;
    }
};
