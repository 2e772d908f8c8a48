// Model pictures drawn into a part of the screen (the GUI's previews): a
// camera of their own at the origin looking along +y, no fog to speak of,
// and the frame's view, fog and clear colour put back afterwards.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"

static struct previewstate
{
    bool active = false;
    physbody *camera = nullptr;
    GLfloat fogstart = 0, fogend = 0, fogcolour[4] = { 0, 0, 0, 0 }, clearcolour[4] = { 0, 0, 0, 0 };
    // The GL matrices are copied rather than pushed: the picture is drawn
    // inside the GUI's pushed matrices, and the projection stack may be
    // only two deep.
    GLfloat glprojection[16], glmodelview[16];
    matrix4 view, projection, viewproj, inverseview, inverseviewproj, envmap;
} saved;
bool modelpreviewing = false;

void beginmodelpreview(bool clearcolour)
{
    if(saved.active) return;
    saved.active = modelpreviewing = offscreenscene = true;
    saved.camera = viewcamera;
    static physbody previewcamera;
    makecamerabody(previewcamera, localplayer());
    previewcamera.position = vec3(0, 0, 0);
    previewcamera.yaw = previewcamera.pitch = previewcamera.roll = 0;
    viewcamera = &previewcamera;

    glGetFloatv(GL_FOG_START, &saved.fogstart);
    glGetFloatv(GL_FOG_END, &saved.fogend);
    glGetFloatv(GL_FOG_COLOR, saved.fogcolour);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, saved.clearcolour);
    const GLfloat black[4] = { 0, 0, 0, 1 };
    glFogf(GL_FOG_START, 0);
    glFogf(GL_FOG_END, 1000000);
    glFogfv(GL_FOG_COLOR, black);
    glClearColor(0, 0, 0, 1);
    glClear(GL_DEPTH_BUFFER_BIT | (clearcolour ? GL_COLOR_BUFFER_BIT : 0));

    saved.view = viewmatrix;
    saved.projection = projectionmatrix;
    saved.viewproj = viewprojmatrix;
    saved.inverseview = inverseviewmatrix;
    saved.inverseviewproj = inverseviewprojmatrix;
    saved.envmap = envmapmatrix;
    glGetFloatv(GL_PROJECTION_MATRIX, saved.glprojection);
    glGetFloatv(GL_MODELVIEW_MATRIX, saved.glmodelview);
    setprojection(90, 1, 1024);
    applyviewtransform();
    readviewmatrices();
    setenvmatrix();
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
}

void endmodelpreview()
{
    if(!saved.active) return;
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(saved.glprojection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(saved.glmodelview);
    viewmatrix = saved.view;
    projectionmatrix = saved.projection;
    viewprojmatrix = saved.viewproj;
    inverseviewmatrix = saved.inverseview;
    inverseviewprojmatrix = saved.inverseviewproj;
    envmapmatrix = saved.envmap;
    glFogf(GL_FOG_START, saved.fogstart);
    glFogf(GL_FOG_END, saved.fogend);
    glFogfv(GL_FOG_COLOR, saved.fogcolour);
    glClearColor(saved.clearcolour[0], saved.clearcolour[1], saved.clearcolour[2], saved.clearcolour[3]);
    viewcamera = saved.camera;
    saved.active = modelpreviewing = offscreenscene = false;
}
