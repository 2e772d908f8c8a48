// Shared set-up of the editor tests: the entity fixture's world in edit
// mode, with empty undo lists, a fresh selection and a frame clock.
#pragma once

#include "entfixture.h"
#include "worldbuilder.h"

#include "engine/editor/editor.h"
#include "engine/platform/platform.h"

struct EditFixture : worldfixture
{
    void SetUp() override
    {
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
