// Shared set-up of the lighting-model tests: an empty 1024 world (built by
// the world builder, with the real shadow rays), the sun and sky settings at
// their defaults, an empty light cache, and one lightmap worker whose light
// list the sample tests fill.
#pragma once

#include "tests/world/entfixture.h"
#include "tests/world/worldbuilder.h"
#include "engine/light/lightmapsimpl.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"
#include "engine/platform/platform.h"

struct lightfixture : worldfixture
{
    lightworker *worker = nullptr;

    static void defaultlightsettings()
    {
        setintvar("ambient", 0x191919);
        setintvar("skylight", 0);
        setintvar("sunlight", 0);
        setfloatvar("sunlightscale", 1);
        setintvar("sunlightyaw", 0);
        setintvar("sunlightpitch", 90);
        setintvar("skytexturelight", 1);
        setintvar("lmshadows", 2);
        setintvar("lightcachesize", 6);
        setintvar("fullbright", 0);
        setlightquality(0);
    }

    void SetUp() override
    {
        worldfixture::SetUp();
        editing = 0;
        defaultlightsettings();
        worker = newlightworker();
    }
    void TearDown() override
    {
        deletelightworker(worker);
        while(!lightmaps.empty()) delete lightmaps.pop();
        nolights = 0;
        worldfixture::TearDown();
        defaultlightsettings();
    }

    // The world from a description; the clip cache forgets the old one.
    static ::testing::AssertionResult lightworld(const char *text)
    {
        ::testing::AssertionResult built = worldbuilt(text);
        if(built) resetclipcache();
        return built;
    }
    // A lightmap page, so that points are lit from the world and not white.
    static void addpage()
    {
        lightmappage *page = new lightmappage;
        page->data = static_cast<uchar *>(calloc(size_t(page->bpp) * LM_PAGESIZE * LM_PAGESIZE, 1));
        lightmaps.add(page);
    }
    // A light entity, linked: radius and colour.
    static int addlight(const vec3 &o, int radius, int r, int g, int b) { return addent(ET_LIGHT, o, radius, r, g, b); }
};

inline void PrintTo(const uchar (&c)[3], std::ostream *os) { *os << int(c[0]) << " " << int(c[1]) << " " << int(c[2]); }
