// Projection and view matrices read back from GL: mirrored projections, the
// depth bias, scissor rectangles and the screen rectangle of a sphere.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"

#include <cmath>

namespace
{
matrix4 projection()
{
    matrix4 m;
    glGetFloatv(GL_PROJECTION_MATRIX, m.data());
    return m;
}

void expectnear(const matrix4 &a, const matrix4 &b, const char *what)
{
    for(int i = 0; i < 16; i++) EXPECT_NEAR(a.data()[i], b.data()[i], 1e-5) << what << " element " << i;
}

// Where a point in front of the camera lands on the screen, in -1..1.
vec3 screenpos(const vec3 &p)
{
    vec4 c = projection().transform(vec4(p, 1));
    return c.xyz() / c.w;
}

// A viewer at the origin looking along +y.
physbody viewer;
void lookfromorigin(float fovy, float aspectratio)
{
    viewer = physbody();
    viewcamera = &viewer;
    verticalfov = fovy;
    viewaspect = aspectratio;
    setprojection(fovy, aspectratio, 1024);
    applyviewtransform();
    readviewmatrices();
}
}

TEST(projection, flips)
{
    NEEDGL();
    startgl(-1, -1);
    const vec3 p(0.2f, 0.1f, -5); // eye space: right of and above the centre
    setprojection(90, 1, 1024);
    matrix4 plain = projection();
    vec3 s = screenpos(p);
    EXPECT_GT(s.x, 0);
    EXPECT_GT(s.y, 0);

    setprojection(90, 1, 1024, true, true);
    vec3 both = screenpos(p);
    EXPECT_NEAR(both.x, -s.x, 1e-6);
    EXPECT_NEAR(both.y, -s.y, 1e-6);
    EXPECT_NEAR(both.z, s.z, 1e-6);

    // A quarter turn: (x, y) goes to (-y, x); with flipy no mirror is added.
    setprojection(90, 1, 1024, false, true, true);
    vec3 turned = screenpos(p);
    EXPECT_NEAR(turned.x, -s.y, 1e-6);
    EXPECT_NEAR(turned.y, s.x, 1e-6);
    // Without it the quarter turn comes with a y mirror: a swap of the axes.
    setprojection(90, 1, 1024, false, false, true);
    vec3 swapped = screenpos(p);
    EXPECT_NEAR(swapped.x, s.y, 1e-6);
    EXPECT_NEAR(swapped.y, s.x, 1e-6);

    // A z-scale compresses depth only.
    setprojection(90, 1, 1024, false, false, false, 0.5f);
    matrix4 squeezed = projection();
    EXPECT_FLOAT_EQ(squeezed.at(2, 2), plain.at(2, 2) * 0.5f);
    EXPECT_FLOAT_EQ(squeezed.at(0, 0), plain.at(0, 0));

    // Drawn for real: a quad at the upper right lands at the lower left when both axes flip.
    setprojection(90, 1, 1024, true, true);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if(renderpath != RENDER_FIXED) useshader(notextureshader);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glVertex3f(1, 1, -2);
    glVertex3f(2, 1, -2);
    glVertex3f(2, 2, -2);
    glVertex3f(1, 2, -2);
    glEnd();
    EXPECT_EQ(readpixel(8, 8), 0xFFFFFFu);
    EXPECT_EQ(readpixel(56, 56), 0u);
}

TEST(projection, depthbias)
{
    NEEDGL();
    startgl(-1, -1);
    lookfromorigin(90, 1);
    matrix4 before = projection();
    float old = depthoffset;
    setfloatvar("depthoffset", 0);
    pushdepthbias(GL_POLYGON_OFFSET_FILL);
    expectnear(projection(), before, "depthoffset 0");
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    GLfloat factor = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    EXPECT_FLOAT_EQ(factor, -3);
    popdepthbias(GL_POLYGON_OFFSET_FILL);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));

    setfloatvar("depthoffset", 0.01f);
    pushdepthbias(GL_POLYGON_OFFSET_LINE);
    matrix4 biased = projection();
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_LINE));
    EXPECT_NEAR(biased.d.z, before.d.z + 0.01f * before.c.z, 1e-5);
    EXPECT_FLOAT_EQ(biased.c.z, before.c.z);
    popdepthbias(GL_POLYGON_OFFSET_LINE);
    expectnear(projection(), before, "after the bias");
    setfloatvar("depthoffset", old);

    // The projection stack: a pushed projection and back.
    matrix4 flat;
    pushprojection(&flat);
    EXPECT_EQ(projectiondepth(), 1);
    expectnear(projection(), flat, "pushed");
    // One GL level holds the projection under the stack: a nested pop brings
    // it back and keeps it saved for the outer pop.
    pushprojection();
    EXPECT_EQ(projectiondepth(), 2);
    popprojection();
    EXPECT_EQ(projectiondepth(), 1);
    expectnear(projection(), before, "nested pop");
    pushprojection(&flat);
    popprojection();
    popprojection();
    EXPECT_EQ(projectiondepth(), 0);
    expectnear(projection(), before, "popped");
}

TEST(projection, scissor)
{
    NEEDGL();
    startgl(-1, -1);
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(beginscissor(-1, -1, 1, 1), 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(beginscissor(-0.5f, -0.5f, -0.5f, 0.5f), 0); // no width

    EXPECT_EQ(beginscissor(-2, -1, 0, 0), 1);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 0); EXPECT_EQ(box[1], 0); EXPECT_EQ(box[2], 32); EXPECT_EQ(box[3], 32);

    // Outside the current box: nothing, the old box stays.
    EXPECT_EQ(beginscissor(0.25f, 0.25f, 1, 1), 0);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 32);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));

    // Overlapping: narrowed, and the old box back afterwards.
    EXPECT_EQ(beginscissor(-0.5f, -0.5f, 1, 1), 2);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 16); EXPECT_EQ(box[1], 16); EXPECT_EQ(box[2], 16); EXPECT_EQ(box[3], 16);
    endscissor();
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 0); EXPECT_EQ(box[2], 32);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    glDisable(GL_SCISSOR_TEST);

    // Scissoring drawn: only the lower left quarter is cleared.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(beginscissor(-1, -1, 0, 0), 1);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    endscissor();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(readpixel(8, 8), 0xFFFFFFu);
    EXPECT_EQ(readpixel(40, 40), 0u);
    glClearColor(0, 0, 0, 1);
}

TEST(projection, spherescreenrect)
{
    NEEDGL();
    startgl(-1, -1);
    lookfromorigin(90, 1);
    float x1, y1, x2, y2;
    spherescreenrect(vec3(1, 1, 1), 5, x1, y1, x2, y2); // holds the eye
    EXPECT_EQ(x1, -1); EXPECT_EQ(y1, -1); EXPECT_EQ(x2, 1); EXPECT_EQ(y2, 1);
    spherescreenrect(vec3(0, -15, 0), 5, x1, y1, x2, y2); // 3r behind the eye
    EXPECT_EQ(x1, 1); EXPECT_EQ(y1, 1); EXPECT_EQ(x2, -1); EXPECT_EQ(y2, -1);
    // Straight ahead: the tangents from the eye, r / sqrt(d^2 - r^2).
    float t = 10 / sqrtf(100 * 100 - 10 * 10);
    spherescreenrect(vec3(0, 100, 0), 10, x1, y1, x2, y2);
    EXPECT_NEAR(x1, -t, 1e-4); EXPECT_NEAR(x2, t, 1e-4);
    EXPECT_NEAR(y1, -t, 1e-4); EXPECT_NEAR(y2, t, 1e-4);
    // Off to the side and up: the rectangle holds the projected centre.
    const vec3 c(30, 100, 20);
    spherescreenrect(c, 4, x1, y1, x2, y2);
    vec4 clip = viewprojmatrix.transform(vec4(c, 1));
    float cx = clip.x / clip.w, cy = clip.y / clip.w;
    EXPECT_LT(x1, cx); EXPECT_GT(x2, cx);
    EXPECT_LT(y1, cy); EXPECT_GT(y2, cy);
    EXPECT_LT(x2 - x1, 0.2f);
    viewcamera = nullptr;
}

TEST(projection, viewvectorsandavatarpoint)
{
    NEEDGL();
    startgl(-1, -1);
    // No world, as before any map: the cursor ray meets nothing that an
    // earlier test built.
    freechildren(octreeroot);
    octreeroot = nullptr;
    lookfromorigin(90, 1);
    viewer.yaw = 90; // looking along -x
    applyviewtransform();
    readviewmatrices();
    findviewdir();
    EXPECT_NEAR(viewdir.x, -1, 1e-5);
    EXPECT_NEAR(viewdir.y, 0, 1e-5);
    EXPECT_NEAR(viewup.z, 1, 1e-5);
    // Nothing is hit: the cursor lies twice the world size ahead.
    EXPECT_NEAR(cursorworldpos.x, -2.0f * mapsize, 1e-2);
    // The view matrix takes the viewed point onto -z.
    vec3 e = viewmatrix.transformpoint(vec3(-10, 0, 0));
    EXPECT_NEAR(e.z, -10, 1e-4);
    EXPECT_NEAR(e.x, 0, 1e-4);
    // With the gun's field of view equal to the world's, a point maps back onto its own ray.
    curavatarfov = verticalfov;
    const vec3 p(-50, 12, 7);
    vec3 a = avatarpoint(p, p.magnitude());
    EXPECT_NEAR(a.x, p.x, 1e-2); EXPECT_NEAR(a.y, p.y, 1e-2); EXPECT_NEAR(a.z, p.z, 1e-2);
    vec3 b = avatarpoint(p, 5);
    EXPECT_NEAR(b.magnitude(), 5, 1e-3);
    // An environment matrix is the transposed view matrix.
    setenvmatrix();
    EXPECT_FLOAT_EQ(envmapmatrix.at(0, 3), viewmatrix.at(3, 0));
    EXPECT_FLOAT_EQ(envmapmatrix.at(1, 2), viewmatrix.at(2, 1));
    viewcamera = nullptr;
}
