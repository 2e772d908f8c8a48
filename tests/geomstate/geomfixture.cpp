/*
 * Brackets each test with a copy of the global settings and capability flags, and reads GL state
 * back one texture unit at a time. SetUp takes the copy and changes folder, startpath then starts
 * GL on the wanted path, and TearDown restores everything even after a failed test. The unit
 * readers switch the active unit, so a test must select its own unit again afterwards.
 */
#include "geomfixture.h"
#include "engine/gl/gl.h"
#include "engine/render/passesimpl.h"

#include <unistd.h>

void geomstatetest::startpath(bool fixed)
{
    int path = fixed ? startgl(0, -1) : startgl(-1, 1);
    if(fixed) ASSERT_EQ(path, RENDER_FIXED);
    else ASSERT_EQ(path, RENDER_GLSL);
    // The largest layout fills units 0 to 4: two for caustics, then diffuse, lightmap and glow.
    ASSERT_GE(maxtmus, 5);
    // Taken again after the start, so TearDown gives back the values of the running path, not
    // those SetUp found.
    savedcaps = glcaps;
    savedmaxtmus = maxtmus;
}

void geomstatetest::SetUp()
{
    NEEDGL();
    savedcaps = glcaps;
    savedmaxtmus = maxtmus;
    savednolights = nolights;
    savedglowpass = glowpass;
    savedmillis = gamemillis;
    savedcaustics = caustics;
    savedscale = causticscale;
    savedcausticmillis = causticmillis;
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    savedcwd = cwd;
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
}

void geomstatetest::TearDown()
{
    // Empty when SetUp stopped before the folder was read; otherwise the folder goes back even if
    // there is no window.
    if(!savedcwd.empty()) { EXPECT_EQ(chdir(savedcwd.c_str()), 0); }
    if(!openglwindow()) return;
    glcaps = savedcaps;
    maxtmus = savedmaxtmus;
    nolights = savednolights;
    glowpass = savedglowpass;
    gamemillis = savedmillis;
    caustics = savedcaustics;
    causticscale = savedscale;
    causticmillis = savedcausticmillis;
    // Whatever a failed test left on: every unit back to plain 2D texturing in unit 0.
    for(int i = 7; i >= 0; i--)
    {
        selectgeomunit(i, true);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        if(i) glDisable(GL_TEXTURE_2D);
        else glEnable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        loadtexturematrix(nullptr);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    // GL can hold several error flags and returns one per call; one left over would fail the next
    // test's error check.
    while(glGetError() != GL_NO_ERROR) {}
}

bool unitenabled(int unit, GLenum cap)
{
    selectgeomunit(unit, false);
    bool on = glIsEnabled(cap);
    selectgeomunit(0, false);
    return on;
}

GLint unitbinding(int unit, GLenum binding)
{
    GLint id = 0;
    selectgeomunit(unit, false);
    glGetIntegerv(binding, &id);
    selectgeomunit(0, false);
    return id;
}

void unittexturematrix(int unit, float m[16])
{
    selectgeomunit(unit, false);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    selectgeomunit(0, false);
}

bool clientarrayenabled(int unit, GLenum array)
{
    // Array state follows the client's active unit, which GL keeps apart from the active texture
    // unit, so this one is saved and put back.
    GLint active = 0;
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &active);
    glClientActiveTextureARB_(GL_TEXTURE0_ARB + unit);
    bool on = glIsEnabled(array);
    glClientActiveTextureARB_(active);
    return on;
}

void currentcolor(float c[4]) { glGetFloatv(GL_CURRENT_COLOR, c); }

GLuint maketesttexture(GLenum target)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(target, id);
    uchar px[4] = { 200, 100, 50, 255 };
    if(target == GL_TEXTURE_CUBE_MAP_ARB)
    {
        // The six face targets have consecutive values, and a cube map is complete only with all
        // of them.
        for(int i = 0; i < 6; i++)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + i, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    }
    else glTexImage2D(target, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(target, 0);
    return id;
}
