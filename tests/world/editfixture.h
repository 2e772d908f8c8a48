// Shared set-up of the editor tests: the entity fixture's world in edit
// mode, with empty undo lists, a fresh selection and a frame clock.
#pragma once

#include "entfixture.h"
#include "worldbuilder.h"

#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"

struct EditFixture : worldfixture
{
    // The loop's clock, which the tests move, as it was before them.
    int savedelapsed = 0;
    void SetUp() override
    {
        savedelapsed = elapsedmillis;
        worldfixture::SetUp();
        trimundos(0);
        cubecancel();
        setintvar("undomegs", 5);
        elapsedmillis = 1000;
    }
    void TearDown() override
    {
        trimundos(0);
        cubecancel();
        worldfixture::TearDown();
        elapsedmillis = savedelapsed;
    }
    static selinfo box(const ivec3 &o, const ivec3 &s, int grid, int orient)
    {
        selinfo sel = { 0, 0, 0, 0, 0, o, s, grid, orient };
        sel.cxs = 2 * s[rowaxis[dimension(orient)]];
        sel.cys = 2 * s[columnaxis[dimension(orient)]];
        return sel;
    }
    // The next frame: edits after it are steps of their own.
    static void nextframe() { elapsedmillis += 16; }
};

// The editor with four texture slots, loaded without files, and an empty
// recent list.
struct TexEditFixture : EditFixture
{
    void SetUp() override
    {
        EditFixture::SetUp();
        dropallslots();
        run("texture c a.png; texture c b.png; texture c c.png; texture c d.png");
        // Loaded with a 64 x 64 picture: offsets wrap without reading files.
        static gltexture picture;
        picture.xs = picture.ys = 64;
        for(slot *s : slots)
        {
            s->textures[0].texture = &picture;
            s->loaded = true;
        }
        clearrecenttextures();
        replacetexture = -1;
        lasttexture = 0;
        setintvar("allfaces", 0);
    }
    void TearDown() override
    {
        clearrecenttextures();
        EditFixture::TearDown();
        dropallslots();
    }
    static ushort top(int x) { return worldnode(x, 64, 64, 8).facevslots[5]; }
    static const vslot &topvslot(int x) { return *vslots[top(x)]; }
};
