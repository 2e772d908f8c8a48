// Fog and the camera's medium. The world is drawn with GL linear fog: the
// map's fog in the open, the liquid's much shorter fog inside water or lava,
// blended as the camera crosses the surface; under a liquid the screen is
// tinted at the end of the frame and the view wobbles a little.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <cmath>

static bool isliquid(int mat)
{
    int volume = mat & MATF_VOLUME;
    return volume == MAT_WATER || volume == MAT_LAVA;
}

static const uchar *liquidcolour(int mat)
{
    return (mat & MATF_VOLUME) == MAT_WATER ? getwatercolour(mat) : getlavacolour(mat);
}

static int liquidfog(int mat)
{
    return (mat & MATF_VOLUME) == MAT_WATER ? getwaterfog(mat) : getlavafog(mat);
}

void blendfog(int mat, float blend, float logblend, float &start, float &end, vec3 &colour)
{
    if(isliquid(mat))
    {
        const uchar *c = liquidcolour(mat);
        colour += vec3(c[0], c[1], c[2]) * (blend / 255.0f);
        int d = 4 * liquidfog(mat);
        if(d < 32) d = 32;
        end += logblend * float(fog < d ? fog : d);
    }
    else
    {
        colour += vec3(fogcolourbytes[0], fogcolourbytes[1], fogcolourbytes[2]) * (blend / 255.0f);
        start += logblend * (fog + 64) * 0.125f;
        end += logblend * fog;
    }
}

void setfogstate(int fogmat, int abovemat, float blend)
{
    float start = 0, end = 0;
    vec3 colour(0, 0, 0);
    // The nearer fog takes over quickly as the camera sinks in.
    float logblend = logf(1 + 255 * blend) / logf(256);
    blendfog(fogmat, blend, logblend, start, end, colour);
    if(blend < 1) blendfog(abovemat, 1 - blend, 1 - logblend, start, end, colour);
    fogstart = start;
    fogend = end;
    fogcolourf = colour;
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    const float c[4] = { colour.x, colour.y, colour.z, 1 };
    glFogfv(GL_FOG_COLOR, c);
    glClearColor(colour.x, colour.y, colour.z, 1);
}

void blendfogoverlay(int mat, float blend, vec3 &colour)
{
    if(isliquid(mat))
    {
        const uchar *c = liquidcolour(mat);
        int maxc = c[0] > c[1] ? c[0] : c[1];
        if(c[2] > maxc) maxc = c[2];
        int k = maxc * 7 / 8 + 32;
        float divisor = float(k < 255 ? k : 255);
        for(int i = 0; i < 3; i++)
        {
            float f = c[i] / divisor;
            colour[i] += (f > 0.4f ? f : 0.4f) * blend;
        }
    }
    else colour += vec3(blend, blend, blend);
}

void drawfogoverlay(int fogmat, float blend, int abovemat)
{
    if(renderpath != RENDER_FIXED) useshader(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    vec3 colour(0, 0, 0);
    blendfogoverlay(fogmat, blend, colour);
    blendfogoverlay(abovemat, 1 - blend, colour);
    glColor3f(colour.x, colour.y, colour.z);
    pushidentitymatrices();
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(-1, 1);
    glVertex2f(1, 1);
    glEnd();
    popmatrices();
    glColor3f(1, 1, 1);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    if(renderpath != RENDER_FIXED) useshader(defaultshader);
}

// The top of the liquid volume the camera is in, and the liquid above it (0
// for none): walks up leaf by leaf while the material's volume stays the same.
static int liquidtop(const vec3 &cam, int volume, int &abovemat)
{
    abovemat = 0;
    int x = int(cam.x), y = int(cam.y), z = int(cam.z);
    while(z < mapsize)
    {
        ivec3 origin;
        int edge = 0;
        cube &c = findcube(x, y, z, 0, &origin, &edge);
        if((c.material & MATF_VOLUME) != volume)
        {
            if(isliquid(c.material)) abovemat = c.material & 0x1F;
            return origin.z;
        }
        if(edge <= 0) break;
        z = origin.z + edge;
    }
    return mapsize;
}

void findcameramedium()
{
    mediumstate &m = cameramedium;
    m = mediumstate();
    if(!viewcamera)
    {
        setfogstate(0, 0, 1);
        return;
    }
    vec3 cam = viewcamera->position;
    int mat = materialat(cam);
    m.fogmat = mat & 0x1F;
    if(!isliquid(mat))
    {
        setfogstate(0, 0, 1);
        return;
    }
    float s = liquidtop(cam, mat & MATF_VOLUME, m.abovemat) - 1.1f; // the visible surface
    if(cam.z < s + 1) m.blend = fminf(s + 1 - cam.z, 1);
    else
    {
        m.fogmat = m.abovemat;
        m.blend = 1;
    }
    if(caustics && (m.fogmat & MATF_VOLUME) == MAT_WATER && cam.z < s)
        m.caustics = renderpath == RENDER_FIXED ? 1 : fminf(s - cam.z, 1);
    setfogstate(m.fogmat, m.abovemat, m.blend);
    if(m.fogmat)
    {
        float t = gamemillis / 1000.0f, w = m.abovemat ? 1 : m.blend;
        verticalfov += sinf(t) * w * 2;
        viewaspect += sinf(t + 3.1415927f) * w * 0.1f;
    }
}
