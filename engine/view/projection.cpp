// Projection and view matrices of the current view, their copies and
// inverses, and the small screen-space helpers every pass uses: a projection
// stack, depth bias, scissor rectangles, the screen rectangle of a sphere and
// the mapping of the first-person gun's projection into the world.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/physics/physics.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cmath>

// Builds the GL projection and modelview for the camera, reads them back as the matrices other
// code uses, and derives directions, screen rectangles and temporary projection changes from them.
// A view is set up in order: setprojection, applyviewtransform, readviewmatrices, then
// setenvmatrix, which works from the copied view matrix. Push and pop, and begin and end, keep
// their state in file-level variables, so the calls must be paired. The projection helpers leave
// GL in modelview mode.
FLOATVAR(nearplane, 0.01f, 0.54f, 2);
FLOATVARF(aspect, 0, 0, 1000, IDF_PERSISTENT);
FLOATVAR(polygonoffsetfactor, -1e4f, -3, 1e4f);
FLOATVAR(polygonoffsetunits, -1e4f, -3, 1e4f);
FLOATVAR(depthoffset, -1e4f, 0.01f, 1e4f);

matrix4 viewmatrix, projectionmatrix, viewprojmatrix, inverseviewmatrix, inverseviewprojmatrix, envmapmatrix;
float verticalfov = 90, viewaspect = 1;
int farplane = 1024;
// At yaw 0 the right-hand side is -x, matching viewbase, which sends world x to negative eye x.
vec3 viewdir(0, 1, 0), viewright(-1, 0, 0), viewup(0, 0, 1), cursorworldpos;

// pi/180 as the projection has always rounded it.
static const float DEGREES = 0.017453292f;

// The world's axes (z up, yaw 0 looking along +y) in GL eye space.
static const float viewbase[16] = { -1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1 };

void setprojection(float fovy, float aspectratio, int far, bool flipx, bool flipy, bool swapxy, float zscale)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if(swapxy) glRotatef(90, 0, 0, 1);
    // The quarter turn already mirrors y, so a y flip with it cancels.
    bool mirrory = flipy != swapxy;
    // The scale stands to the left of the frustum, so it acts on clip coordinates: a zscale of 0.5
    // squeezes the depth range to -0.5..0.5 and leaves the screen position alone.
    if(flipx) glScalef(-1, mirrory ? -1 : 1, zscale);
    else if(mirrory) glScalef(1, -1, zscale);
    else if(zscale != 1) glScalef(1, 1, zscale);
    // Half the height of the near plane: a fovy of 90 and nearplane 0.54 give ydist 0.54, and an
    // aspect of 1.5 makes xdist 0.81.
    double ydist = nearplane * tan(fovy / 2 * DEGREES), xdist = ydist * aspectratio;
    glFrustum(-xdist, xdist, -ydist, ydist, nearplane, far);
    glMatrixMode(GL_MODELVIEW);
}

void applyviewtransform()
{
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(viewbase);
    if(!viewcamera) return;
    // GL applies the last call to a point first: move the camera to the origin, undo yaw, pitch
    // and roll, then change axes with viewbase.
    glRotatef(viewcamera->roll, 0, 1, 0);
    glRotatef(viewcamera->pitch, -1, 0, 0);
    glRotatef(viewcamera->yaw, 0, 0, -1);
    glTranslatef(-viewcamera->position.x, -viewcamera->position.y, -viewcamera->position.z);
}

void readviewmatrices()
{
    glGetFloatv(GL_MODELVIEW_MATRIX, viewmatrix.data());
    glGetFloatv(GL_PROJECTION_MATRIX, projectionmatrix.data());
    // The view stands on the right, so the product takes a world point to clip space. It is built
    // from what GL holds at this moment, hence both matrices must be loaded before the call.
    viewprojmatrix = projectionmatrix * viewmatrix;
    matrixinvert(inverseviewmatrix, viewmatrix, 1e-10f);
    matrixinvert(inverseviewprojmatrix, viewprojmatrix, 1e-10f);
}

void findviewdir()
{
    if(!viewcamera) return;
    const physbody &c = *viewcamera;
    anglestodir(c.yaw, c.pitch, 1, 0, viewdir);
    // Pitch 0 keeps the right vector level however far the camera looks up or down. Roll enters
    // none of the three directions.
    anglestodir(c.yaw, 0, 0, -1, viewright);
    anglestodir(c.yaw, c.pitch + 90, 1, 0, viewup);
    // When the ray hits nothing, the cursor is put two map sizes ahead, so it still lies along the
    // view direction.
    if(castraypos(c.position, viewdir, cursorworldpos, 0, RAY_GLASS | RAY_SKIPFIRST, 0) == -1)
        cursorworldpos = c.position + viewdir * float(2 * mapsize);
}

static matrix4 transposed(const matrix4 &m)
{
    matrix4 t;
    for(int r = 0; r < 4; r++) for(int c = 0; c < 4; c++) t.at(r, c) = m.at(c, r);
    return t;
}

void setenvmatrix()
{
    matrix4 m = fogbelow ? fogbelowmatrix : viewmatrix;
    if(inreflection)
    {
        // Equals drawing a point with z replaced by 2 * reflectionheight - z. The translation must
        // be adjusted first, while m.c still has its old sign.
        m.d += m.c * (2 * reflectionheight);
        m.c = m.c * -1;
    }
    // The axes of the camera's view are orthonormal, so the transpose of that part is its inverse
    // and turns eye directions back into world ones.
    envmapmatrix = transposed(m);
}

// Counts nested pushes; GL's own stack gets just one extra level for all of them, as a projection
// stack may be only two deep.
static int projdepth = 0;

int projectiondepth() { return projdepth; }

// A refraction fogged from below draws with a translation-only modelview:
// the projection takes the rest of the view.
static void applyfogbelow()
{
    if(!fogbelow) return;
    // The projection becomes P * V * inverse(F); a modelview of F then cancels the inverse and
    // leaves P * V.
    glMultMatrixf(viewmatrix.data());
    glMultMatrixf(inversefogbelowmatrix.data());
}

void pushprojection(const matrix4 *m)
{
    glMatrixMode(GL_PROJECTION);
    if(projdepth <= 0) glPushMatrix();
    if(m) glLoadMatrixf(m->data());
    applyfogbelow();
    glMatrixMode(GL_MODELVIEW);
    projdepth++;
}

void popprojection()
{
    projdepth--;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // The pop has brought back the base projection. A copy is pushed again so that the enclosing
    // popprojection still has a level to remove; the copy is the base, not the matrix the
    // enclosing push loaded.
    if(projdepth > 0)
    {
        glPushMatrix();
        applyfogbelow();
    }
    glMatrixMode(GL_MODELVIEW);
}

// Whether a water view clips with its oblique projection now.
static bool clippedwaterview() { return reflectclip && reflectionheight < 1e15f; }

// Depth bias by pushing the projection's depth a little (depthoffset), or by
// GL's polygon offset when that is 0.
void pushdepthbias(GLenum cap)
{
    if(depthoffset == 0)
    {
        glPolygonOffset(polygonoffsetfactor, polygonoffsetunits);
        glEnable(cap);
        return;
    }
    bool clipped = clippedwaterview();
    matrix4 offset = clipped ? reflectclipmatrix : projectionmatrix;
    // Shifts clip z as if the point were depthoffset nearer to the eye, while w and so the screen
    // position stay put. With c.z about -1 and the default 0.01, clip z drops by about 0.01.
    offset.d.z += depthoffset * projectionmatrix.c.z;
    glMatrixMode(GL_PROJECTION);
    // A clipped water view takes no stack level: its matrix is overwritten here and loaded afresh
    // by popdepthbias.
    if(!clipped) glPushMatrix();
    glLoadMatrixf(offset.data());
    applyfogbelow();
    glMatrixMode(GL_MODELVIEW);
}

void popdepthbias(GLenum cap)
{
    // This and the clip test below repeat the choices of pushdepthbias, so depthoffset and the
    // water view's state must not change between the two calls, or the matrix stack gets out of
    // step.
    if(depthoffset == 0)
    {
        glDisable(cap);
        return;
    }
    glMatrixMode(GL_PROJECTION);
    if(clippedwaterview())
    {
        glLoadMatrixf(reflectclipmatrix.data());
        applyfogbelow();
    }
    else glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

static int scissoring = 0;
static GLint oldscissor[4];

// Takes a rectangle in -1..1 screen coordinates and returns 0 if the scissor was left as it was, 1
// if it was switched on, 2 if one already in force was narrowed. There is one saved slot, so these
// calls do not nest.
int beginscissor(float x1, float y1, float x2, float y2)
{
    scissoring = 0;
    if(x1 <= -1 && y1 <= -1 && x2 >= 1 && y2 >= 1) return 0;
    float sx1 = x1 <= -1 ? 0 : (x1 + 1) / 2, sy1 = y1 <= -1 ? 0 : (y1 + 1) / 2;
    float sx2 = x2 >= 1 ? 1 : (x2 + 1) / 2, sy2 = y2 >= 1 ? 1 : (y2 + 1) / 2;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // Rounding outwards keeps partly covered pixels: on a viewport 101 wide at 0, -0.5 to 0.5
    // becomes 25.25 to 75.75, so 25 to 76.
    int left = vp[0] + int(floorf(sx1 * vp[2])), right = vp[0] + int(ceilf(sx2 * vp[2]));
    int bottom = vp[1] + int(floorf(sy1 * vp[3])), top = vp[1] + int(ceilf(sy2 * vp[3]));
    if(right - left <= 0 || top - bottom <= 0) return 0;
    int state = 1;
    if(glIsEnabled(GL_SCISSOR_TEST))
    {
        glGetIntegerv(GL_SCISSOR_BOX, oldscissor);
        // Intersects with the scissor in force, so the new rectangle never opens pixels that one
        // had closed.
        if(left < oldscissor[0]) left = oldscissor[0];
        if(bottom < oldscissor[1]) bottom = oldscissor[1];
        if(right > oldscissor[0] + oldscissor[2]) right = oldscissor[0] + oldscissor[2];
        if(top > oldscissor[1] + oldscissor[3]) top = oldscissor[1] + oldscissor[3];
        if(right - left <= 0 || top - bottom <= 0) return 0;
        state = 2;
    }
    glScissor(left, bottom, right - left, top - bottom);
    if(state == 1) glEnable(GL_SCISSOR_TEST);
    scissoring = state;
    return state;
}

void endscissor()
{
    if(scissoring == 2) glScissor(oldscissor[0], oldscissor[1], oldscissor[2], oldscissor[3]);
    else if(scissoring == 1) glDisable(GL_SCISSOR_TEST);
    scissoring = 0;
}

// One axis of spherescreenrect: the tangents from the eye to the sphere in
// the plane of this axis and the view direction, scaled by the focal length.
static void tangentbounds(float ea, float ez, float r, float focal, float &lo, float &hi)
{
    float q = ea * ea + ez * ez - r * r;
    // The eye is inside the sphere or on it, so no tangent exists and the caller's bounds stay.
    if(q <= 0) return;
    // Each tangent is a slope, sideways over depth. For ea 0, ez -5, r 3: q is 16, f is 4/3, and
    // the slopes are -0.75 and 0.75.
    float d = ea / ez, n = 1 + d * d, f = sqrtf(q) / r;
    const float tangents[2] = { n / (d - f) - d, n / (f + d) - d };
    for(float t : tangents)
    {
        // The depth in front of the eye where the line touches the sphere, 3.2 in that example. A
        // touching point behind the eye sets no bound.
        float p = q / (ea * t - ez);
        if(p <= 0) continue;
        // A touching point on the lower side of the centre gives the low bound, one on the upper
        // side the high bound.
        if(ea > t * p) lo = focal * t;
        else if(ea < t * p) hi = focal * t;
    }
}

void spherescreenrect(const vec3 &centre, float r, float &sx1, float &sy1, float &sx2, float &sy2)
{
    // Starts from the whole screen; tangentbounds replaces only the sides it can find. The results
    // may pass -1 or 1, which beginscissor clamps.
    sx1 = sy1 = -1;
    sx2 = sy2 = 1;
    vec3 c = centre;
    // viewmatrix is not mirrored here, so the sphere is: with the water at 100, a centre at 130
    // goes to 70.
    if(inreflection) c.z = 2 * reflectionheight - c.z;
    vec3 e = viewmatrix.transformpoint(c);
    if(e.z > 2 * r)
    {
        // Far enough behind the eye the rectangle comes back inverted, low sides above high ones,
        // meaning empty.
        sx1 = sy1 = 1;
        sx2 = sy2 = -1;
        return;
    }
    float k = 1 / tanf(verticalfov / 2 * DEGREES);
    tangentbounds(e.x, e.z, r, k / viewaspect, sx1, sx2);
    tangentbounds(e.y, e.z, r, k, sy1, sy2);
}

vec3 avatarpoint(const vec3 &p, float dist)
{
    vec3 cam = viewcamera ? viewcamera->position : vec3(0, 0, 0);
    vec3 e = viewmatrix.transformpoint(p);
    float t = tanf(curavatarfov / 2 * DEGREES);
    float n = nearplane, f = float(farplane);
    // Projects the point with the gun's field of view; undoing the main view's projection then
    // finds the world direction that shows at the same screen place.
    vec4 s(e.x / (viewaspect * t), e.y / t, ((n + f) * e.z - 2 * n * f) / (f - n), -e.z);
    vec4 q = inverseviewprojmatrix.transform(s);
    vec3 v = q.xyz() / q.w - cam;
    // Only the direction is kept: the result lies dist from the camera. A vector near zero is left
    // unscaled to avoid dividing by it.
    if(v.magnitude() > 1e-6f) v *= dist / v.magnitude();
    return cam + v;
}

void depthfxparams(float scale, const float *offsets, int numoffsets, float depthscale[4], float depthoffsets[4])
{
    for(int i = 0; i < 4; i++) depthscale[i] = depthoffsets[i] = 0;
    float s = 1.0f / scale;
    if(numoffsets < 0)
    {
        int channels = std::min(-numoffsets, 4);
        depthscale[0] = s;
        // Each further channel is 256 times finer: scale 1000 with numoffsets -3 gives 0.001,
        // 0.256 and 65.536, and the fourth stays 0.
        for(int i = 1; i < channels; i++) depthscale[i] = depthscale[i - 1] * 256;
    }
    else if(!numoffsets) for(int i = 0; i < 4; i++) depthscale[i] = s;
    else
        for(int i = 0; i < std::min(numoffsets, 4); i++)
        {
            depthscale[i] = s;
            // Depth times depthscale plus this is (depth - offset) / scale: with scale 100 and
            // offset 50, 0.01 and -0.5.
            depthoffsets[i] = -offsets[i] / scale;
        }
}
