// The view of one environment-map face. Until the world is drawn into these
// views, a face shows the fog colour, as an empty world would.
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"

#include <GL/gl.h>

bool glarepass = false, offscreenscene = false;

void drawenvmapside(int size, const vec3 &origin, float yaw, float pitch, const cubemapside &side)
{
    (void)origin; (void)yaw; (void)pitch; (void)side;
    glViewport(0, 0, size, size);
    glClearColor(0x80 / 255.0f, 0x99 / 255.0f, 0xB3 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
