// The scene of one water view, drawn into the water code's reflection or
// refraction target: a reflection mirrors the world about the plane, a
// refraction sees the world beyond it; an oblique near plane clips at the
// water, and a refraction seen from above is fogged by depth below the
// surface. The water code sets up the target and the frustum around it.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/effects/effects.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"

#include <cmath>
#include <cstring>

INTVAR(reflectclipavatar, -64, 0, 64);
INTVARF(reflectmms, 0, 1, 1, IDF_PERSISTENT);
INTVARF(refractsky, 0, 0, 1, IDF_OVERRIDE);

waterviewstate lastwaterview;

static float signof(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }

matrix4 obliqueclipmatrix(const matrix4 &p, const vec4 &worldplane)
{
    // The plane into eye space: the plane as a row times the inverse view.
    vec4 e;
    for(int j = 0; j < 4; j++)
    {
        float sum = 0;
        for(int i = 0; i < 4; i++) sum += worldplane[i] * inverseviewmatrix.at(i, j);
        e[j] = sum;
    }
    const float *m = p.data();
    float k = (signof(e.x) + m[8]) / m[0] * e.x + (signof(e.y) + m[9]) / m[5] * e.y - e.z + (1 + m[10]) / m[14] * e.w;
    float f = 2 / k;
    matrix4 clip = p;
    float *c = clip.data();
    c[2] = e.x * f;
    c[6] = e.y * f;
    c[10] = e.z * f + 1;
    c[14] = e.w * f;
    return clip;
}

// The plane the view clips at: a refraction from above keeps what lies
// below, others what lies above (a reflection in its mirrored world).
static vec4 waterclipplane(float z, float camz)
{
    float q = reflectclip / 4.0f, c;
    if(inrefraction < 0) c = camz <= z + q ? z : z + q;
    else
    {
        c = camz >= z - q && camz <= z + 4 ? z : z - q;
        if(inreflection) c = 2 * z - c;
    }
    return inrefraction > 0 ? vec4(0, 0, 1, -c) : vec4(0, 0, -1, c);
}

static matrix4 gunprojection()
{
    const float degrees = 0.017453292f;
    float n = nearplane, f = float(farplane);
    float ydist = n * tanf(curavatarfov / 2 * degrees), xdist = ydist * viewaspect;
    matrix4 m;
    m.a = vec4(n / xdist, 0, 0, 0);
    m.b = vec4(0, n / ydist, 0, 0);
    m.c = vec4(0, 0, -(f + n) / (f - n), -1);
    m.d = vec4(0, 0, -2 * f * n / (f - n), 0);
    return m;
}

// The first-person gun of a refraction view, when the player is near the surface.
static void drawrefractedgun(float z, bool clipping)
{
    physbody *player = localplayer();
    if(z < 0 || !player || viewcamera != player || cameradetached || inreflection) return;
    if((player->eyeheight + player->aboveeye) / 2 < fabsf(player->position.z - z)) return;
    matrix4 gun = gunprojection();
    if(clipping)
    {
        popprojection();
        gun = obliqueclipmatrix(gun, vec4(0, 0, float(inrefraction), reflectclipavatar / 4.0f - z * inrefraction));
    }
    pushprojection(&gun);
    drawviewgun();
    popprojection();
    if(clipping) pushprojection(&reflectclipmatrix);
}

static void pushfogbelow()
{
    pushprojection();
    glPushMatrix();
    glLoadMatrixf(fogbelowmatrix.data());
}

static void popfogbelow()
{
    glPopMatrix();
    popprojection();
}

void drawwaterview(float z, bool refract, int fogdist, const uchar colour[3])
{
    vec3 cam = viewcamera ? viewcamera->position : vec3(0, 0, 0);
    reflectionheight = z < 0 ? 1e16f : z;
    inreflection = !refract;
    inrefraction = !refract ? 0 : (z < 0 || z <= cam.z ? -1 : 1);
    waterfading = renderpath != RENDER_FIXED && waterrefract && waterfade && glcaps.framebuffers && z >= 0;
    fogbelow = z >= 0 && inrefraction < 0;
    refractfogdist = fogdist;
    memcpy(refractcolour, fogbelow ? colour : fogcolourbytes, 3);

    GLfloat savedstart = 0, savedend = 0, savedcolour[4] = { 0, 0, 0, 0 };
    glGetFloatv(GL_FOG_START, &savedstart);
    glGetFloatv(GL_FOG_END, &savedend);
    glGetFloatv(GL_FOG_COLOR, savedcolour);

    if(fogbelow)
    {
        // With the modelview a translation only, the fog follows the depth
        // below the camera: it starts at the plane and is whole fogdist below.
        glFogf(GL_FOG_START, cam.z - z);
        glFogf(GL_FOG_END, cam.z - (z - std::max(refractfogdist, 1)));
        fogbelowmatrix.identity();
        fogbelowmatrix.d = vec4(-cam.x, -cam.y, -cam.z, 1);
        inversefogbelowmatrix.identity();
        inversefogbelowmatrix.d = vec4(cam.x, cam.y, cam.z, 1);
        pushfogbelow();
    }
    else
    {
        glFogf(GL_FOG_START, float((fog + 64) / 8));
        glFogf(GL_FOG_END, float(fog));
    }
    const GLfloat fogrgba[4] = { refractcolour[0] / 255.0f, refractcolour[1] / 255.0f, refractcolour[2] / 255.0f, 1 };
    glFogfv(GL_FOG_COLOR, fogrgba);

    if(waterfading)
    {
        float s = fogbelow ? -0.25f : 0.25f, o = 0.5f - z * s;
        setglobalparam("waterfadeparams", SHPARAM_VERTEX, 8, s, o, -s, s * cam.z + o);
        setglobalparam("waterfadeparams", SHPARAM_PIXEL, 8, s, o, -s, s * cam.z + o);
    }
    if(inreflection)
    {
        glPushMatrix();
        glTranslatef(0, 0, 2 * z);
        glScalef(1, 1, -1);
        // The mirror turns the world's winding round.
        glFrontFace(GL_CCW);
    }
    setenvmatrix();

    bool clipping = reflectclip && z >= 0;
    if(clipping)
    {
        reflectclipmatrix = obliqueclipmatrix(projectionmatrix, waterclipplane(z, cam.z));
        pushprojection(&reflectclipmatrix);
    }
    lastwaterview.projdepth = projectiondepth();
    glGetFloatv(GL_FOG_START, &lastwaterview.fogstart);
    glGetFloatv(GL_FOG_END, &lastwaterview.fogend);

    drawwatergeometry(inrefraction < 0 && z >= 0 && caustics ? 1 : 0, fogbelow);

    if(inreflection || inrefraction > 0 || (inrefraction && refractsky) || z < 0)
    {
        if(waterfading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if(clipping) popprojection();
        if(fogbelow) popfogbelow();
        drawskylayers(farplane, false);
        if(fogbelow) pushfogbelow();
        if(clipping) pushprojection(&reflectclipmatrix);
    }
    if(waterfading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);

    renderdecals(false);
    if(reflectmms) drawreflectedmapmodels();
    drawgamepass(false);
    if(inrefraction)
    {
        drawrefractedgun(z, clipping);
        drawgrass();
    }
    drawmatsurfaces();
    drawalphageometry(fogbelow);
    drawparticles(false);

    if(waterfading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if(clipping) popprojection();
    if(inreflection)
    {
        glPopMatrix();
        glFrontFace(GL_CW);
    }
    if(fogbelow) popfogbelow();

    glFogf(GL_FOG_START, savedstart);
    glFogf(GL_FOG_END, savedend);
    glFogfv(GL_FOG_COLOR, savedcolour);
    reflectionheight = 1e16f;
    inrefraction = 0;
    fogbelow = waterfading = inreflection = false;
    setenvmatrix();
}

// The water planes' views draw their scenes here.
[[maybe_unused]] static bool waterviewhooked = [] {
    drawwaterviewhook = drawwaterview;
    return true;
}();
