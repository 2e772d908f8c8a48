// Model pictures drawn into a part of the screen (the GUI's previews): a
// fixed camera of their own, and the frame's view put back afterwards.
#include "engine/render/render.h"
#include "engine/render/viewimpl.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"

static struct previewstate
{
    bool active = false;
    vec3 camerapos;
    float yaw = 0, pitch = 0, roll = 0;
    GLboolean fog = GL_FALSE, depthtest = GL_FALSE, depthmask = GL_TRUE;
    GLint depthfunc = GL_LESS;
    GLfloat clearcolour[4] = { 0, 0, 0, 0 };
    // The GL matrices are copied rather than pushed: the picture is drawn
    // inside the GUI's pushed matrices, and the projection stack may be
    // only two deep.
    GLfloat glprojection[16], glmodelview[16];
    matrix4 view, projection, viewproj, inverseview, inverseviewproj;
} saved;
bool modelpreviewing = false;

void beginmodelpreview(bool clearcolour)
{
    if(saved.active) return;
    saved.active = modelpreviewing = true;
    if(viewcamera)
    {
        saved.camerapos = viewcamera->position;
        saved.yaw = viewcamera->yaw;
        saved.pitch = viewcamera->pitch;
        saved.roll = viewcamera->roll;
        viewcamera->position = vec3(0, 0, 0);
        viewcamera->yaw = viewcamera->pitch = viewcamera->roll = 0;
    }
    saved.view = viewmatrix;
    saved.projection = projectionmatrix;
    saved.viewproj = viewprojmatrix;
    saved.inverseview = inverseviewmatrix;
    saved.inverseviewproj = inverseviewprojmatrix;
    saved.fog = glIsEnabled(GL_FOG);
    saved.depthtest = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &saved.depthmask);
    glGetIntegerv(GL_DEPTH_FUNC, &saved.depthfunc);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, saved.clearcolour);

    GLint viewport[4] = { 0, 0, 1, 1 };
    glGetIntegerv(GL_VIEWPORT, viewport);
    float ratio = viewport[3] > 0 ? float(viewport[2]) / viewport[3] : 1;
    glGetFloatv(GL_PROJECTION_MATRIX, saved.glprojection);
    glGetFloatv(GL_MODELVIEW_MATRIX, saved.glmodelview);
    setprojection(90, ratio, farplane);
    // With the camera at the origin and unturned, the view is the base
    // turn alone: +y ahead, +z up.
    applyviewtransform();
    readviewmatrices();

    glDisable(GL_FOG);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_DEPTH_BUFFER_BIT | (clearcolour ? GL_COLOR_BUFFER_BIT : 0));
}

void endmodelpreview()
{
    if(!saved.active) return;
    saved.active = modelpreviewing = false;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(saved.glprojection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(saved.glmodelview);
    viewmatrix = saved.view;
    projectionmatrix = saved.projection;
    viewprojmatrix = saved.viewproj;
    inverseviewmatrix = saved.inverseview;
    inverseviewprojmatrix = saved.inverseviewproj;
    if(viewcamera)
    {
        viewcamera->position = saved.camerapos;
        viewcamera->yaw = saved.yaw;
        viewcamera->pitch = saved.pitch;
        viewcamera->roll = saved.roll;
    }
    if(saved.fog) glEnable(GL_FOG);
    if(!saved.depthtest) glDisable(GL_DEPTH_TEST);
    glDepthFunc(GLenum(saved.depthfunc));
    glDepthMask(saved.depthmask);
    glClearColor(saved.clearcolour[0], saved.clearcolour[1], saved.clearcolour[2], saved.clearcolour[3]);
    if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);
}
