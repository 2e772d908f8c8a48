// A GUI test window: content of a chosen size (or the test's own widgets),
// added to every frame while it exists, and the fixture that runs GUI frames
// on an 800 x 600 screen with a font whose line is 64 units high.
#pragma once

#include "glwindow.h"
#include "engine/gui/guiimpl.h"

#include <functional>

struct testwindow : g3d_callback
{
    vec3 origin;
    int flags, starttime;
    float scale;
    int w, h;
    int *tabs = nullptr;
    bool allowinput = true;
    // The test's widgets in place of the w x h content; called in both passes.
    std::function<void(g3d_gui &, bool)> content;
    // guiactions as the draw pass saw them.
    int drawnactions = -1;

    testwindow(int w, int h, int flags = GUI_ALWAYS2D, const vec3 &origin = vec3(0, 0, 0), float scale = 0.03f);
    ~testwindow();
    void drawwindow(g3d_gui &g, bool layoutpass) override;
};

struct GuiTest : ::testing::Test
{
    // The tests read the source tree's data from its folder.
    startfolder folder;
    void SetUp() override;
    void TearDown() override;
    // One GUI frame on an 800 x 600 screen.
    static void frame();
};
