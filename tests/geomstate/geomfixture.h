// A GL context on a chosen render path for the world-pass state tests, with
// the capability flags and settings a test changes given back afterwards,
// and readers of the GL state of one texture unit.
#pragma once

#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/platform/platform.h"

#include <string>

struct geomstatetest : ::testing::Test
{
    glcapabilities savedcaps;
    int savedmaxtmus = 0, savednolights = 0, savedglowpass = 0, savedmillis = 0;
    int savedcaustics = 0, savedscale = 0, savedcausticmillis = 0;
    std::string savedcwd;   // the tests run in the source folder, where the caustics images are

    // Starts GL on the fixed-function path (shaders 0) or the GLSL path.
    void startpath(bool fixed);
    void SetUp() override;
    void TearDown() override;
};

// GL state of one unit (the active unit is left at 0).
bool unitenabled(int unit, GLenum cap);
GLint unitbinding(int unit, GLenum binding);
// The unit's texture matrix, column-major.
void unittexturematrix(int unit, float m[16]);
bool clientarrayenabled(int unit, GLenum array);
// The current GL colour.
void currentcolor(float c[4]);
// A 1 x 1 RGBA texture of the target (2D or cube map), deleted by the caller.
GLuint maketesttexture(GLenum target);
