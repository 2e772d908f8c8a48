// A real GL context for the renderer tests: a private Xvfb, an SDL window of
// 64 x 64 and the start-up GL steps under chosen settings.
#pragma once

#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/render/render.h"
#include "engine/gl/glcapsimpl.h"
#include "engine/view/varecordsimpl.h"
#include "engine/render/passesimpl.h"
#include "engine/shader/shader.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

enum { GLWINDOWSIZE = 64 };

// Starts the X server and the window once per process; false (and a skip
// message) when no X server can be started.
bool openglwindow();
// Runs detection and setupgl as start-up does, with these settings and the
// test switch set to nocaps; any earlier GL set-up is released first.
// Returns the render path taken.
int startgl(int shadersval, int forceglslval, const char *nocaps = "");
// After the shader configuration of a restart: the shaders an earlier
// start's draws claimed get their detail shaders again, as the program's GL
// reset gives them.
void resolveusedshaders();
// startgl, then the shader configuration (with resolveusedshaders) and the
// not-found texture from the source folder, as models need them.
int startmodelgl(int shadersval, const char *nocaps = "");
// Puts back, when it goes, the settings that detection may change for the
// hardware: for tests that detect made-up drivers themselves.
struct detectedsettingsguard
{
    std::vector<int> values;
    detectedsettingsguard();
    ~detectedsettingsguard();
};
// After a test released every texture: the textures of the other tests get
// their GL objects again, read from the sources as the tests read them (the
// test's own search folders already gone). A texture whose file is gone
// stays released.
void restorereleasedtextures();
// The folder the test started in, put back when it goes: for tests that
// read the source tree's data from its folder.
struct startfolder
{
    char cwd[4096] = "";
    startfolder();
    ~startfolder();
};
// Console lines added since the mark, one per entry.
int consolemark();
std::string consolesince(int mark);
// The pixel at (x, y) of the back buffer as 0xRRGGBB.
uint readpixel(int x, int y);
// A quad over the whole viewport in the current colour and state, drawn
// under identity matrices; both matrices are put back.
void drawscreenquad();
// Makes a log file in a temporary folder; the text written so far on close.
struct capturedlog
{
    std::string path;
    capturedlog();
    std::string finish();
};

extern std::string glwindowerror;
#define NEEDGL() do { if(!openglwindow()) GTEST_SKIP() << "no X server: " << glwindowerror; } while(0)
