// Lens flares: a chain of sprites along the line from a bright light through
// the middle of the view, refilled every frame by the emitters and drawn on
// top of everything, without fog or depth test.
#include "engine/effects/particlesimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/surface/surface.h"

#include <cstring>

// One sprite per row: a sheet cell (negative: a sparkle in one colour
// channel), where it sits from the centre (0) to the light (1), its scale and
// its alpha.
struct flarerow
{
    int cell;
    float position, scale;
    uchar alpha;
};
static const flarerow flarerows[SPARKLEFLARESPRITES] = {
    { 2, 1.3f, 0.04f, 153 }, { 3, 1.0f, 0.1f, 102 },  { 1, 0.5f, 0.2f, 77 },  { 3, 0.2f, 0.05f, 77 },
    { 0, 0.0f, 0.04f, 77 },  { 5, -0.25f, 0.07f, 127 }, { 5, -0.4f, 0.02f, 153 }, { 5, -0.6f, 0.04f, 102 },
    { 5, -1.0f, 0.03f, 51 }, { -1, 1.0f, 0.3f, 255 },  { -2, 1.0f, 0.2f, 255 },  { -3, 1.0f, 0.25f, 255 },
};

flarerenderer::flarerenderer(const char *texturename, int clamp, int type)
    : partrenderer(texturename, clamp, type), flares(new lensflare[MAXFLARES])
{
}

flarerenderer::~flarerenderer() { delete[] flares; }

bool flarerenderer::hasparticles() { return count > 0 && !glarepass && !inreflection && !inrefraction; }

bool flarerenderer::addflare(const vec3 &o, const vec3 &centre, float size, uchar r, uchar g, uchar b, bool sparkle)
{
    if(count >= capacity) return false;
    lensflare &f = flares[count++];
    f.origin = o;
    f.centre = centre;
    f.size = size;
    f.colour[0] = r;
    f.colour[1] = g;
    f.colour[2] = b;
    f.sparkle = sparkle ? 1 : 0;
    return true;
}

int flarerenderer::sprites(const lensflare &f, flaresprite *out)
{
    vec3 axis = f.origin - f.centre;
    uchar colour[4] = { f.colour[0], f.colour[1], f.colour[2], 255 };
    int rows = f.sparkle ? SPARKLEFLARESPRITES : FLARESPRITES;
    for(int j = 0; j < rows; j++)
    {
        const flarerow &row = flarerows[j];
        flaresprite &s = out[j];
        s.centre = f.centre + axis * row.position;
        s.half = row.scale * f.size;
        s.cell = row.cell;
        if(row.cell < 0)
        {
            // A sparkle: the next cell of 6..15 in the one channel it shows,
            // which the remaining rows keep.
            shine = (shine + 1) % 10;
            s.cell = shine + 6;
            int channel = -row.cell - 1;
            for(int c = 0; c < 3; c++) colour[c] = c == channel ? f.colour[c] : 0;
        }
        colour[3] = row.alpha;
        memcpy(s.colour, colour, 4);
    }
    return rows;
}

void flarerenderer::draw()
{
    glDisable(GL_FOG);
    useshader(defaultshader);
    glDisable(GL_DEPTH_TEST);
    if(!texture && texturename) texture = texturebyname(texturename, 0, true, true);
    if(texture) glBindTexture(GL_TEXTURE_2D, texture->id);
    glBegin(GL_QUADS);
    flaresprite sp[SPARKLEFLARESPRITES];
    for(int i = 0; i < count; i++)
    {
        int n = sprites(flares[i], sp);
        for(int j = 0; j < n; j++)
        {
            const flaresprite &s = sp[j];
            float u = (s.cell & 3) * 0.25f, v = ((s.cell >> 2) & 3) * 0.25f;
            glColor4ubv(s.colour);
            glTexCoord2f(u, v + 0.25f);
            glVertex3fv((s.centre + (viewup - viewright) * s.half).data());
            glTexCoord2f(u + 0.25f, v + 0.25f);
            glVertex3fv((s.centre + (viewright + viewup) * s.half).data());
            glTexCoord2f(u + 0.25f, v);
            glVertex3fv((s.centre + (viewright - viewup) * s.half).data());
            glTexCoord2f(u, v);
            glVertex3fv((s.centre - (viewright + viewup) * s.half).data());
        }
    }
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FOG);
}
