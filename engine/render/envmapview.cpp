// The view of one environment-map face: the world seen from the map's probe
// through one cube face, in the fog of the medium the probe stands in, with
// the sky and the map models but no game models, water or particles. The
// builder sets the viewport's winding and reads the pixels back.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/visibility/visibility.h"
#include "engine/physics/physics.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

void drawenvmapside(int size, const vec3 &origin, float yaw, float pitch, const cubemapside &side)
{
    offscreenscene = true;
    physbody *oldcamera = viewcamera;
    static physbody envcamera;
    makecamerabody(envcamera, localplayer());
    envcamera.position = origin;
    envcamera.yaw = yaw;
    envcamera.pitch = pitch;
    envcamera.roll = 0;
    viewcamera = &envcamera;
    pickviewcell(origin);

    glViewport(0, 0, size, size);
    if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);
    setfogstate(materialat(origin) & 0x1F, 0, 1);
    int far = 2 * mapsize;
    // Without a world there is nothing to see but the fog colour (and no
    // depth range for a projection).
    glClear(GL_DEPTH_BUFFER_BIT | (far > 0 ? 0 : GL_COLOR_BUFFER_BIT));
    if(far > 0)
    {
        setprojection(90, 1, far, !side.flipx, !side.flipy, side.swapxy, 1);
        beginworldview();
        collectvisibleregions(true);

        bool sky = skyfirst();
        if(sky) drawskylayers(far, true);
        rendergeometry(0, false);
        if(!sky) drawskylayers(far, false);
        drawmapmodels();
        drawalphageometry(false);
    }

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    viewcamera = oldcamera;
    offscreenscene = false;
}
