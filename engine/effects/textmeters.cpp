// Floating text and progress meters: flat elements at points of the world
// that always face the screen, scaled by the particle's size / 80.
#include "engine/effects/particlesimpl.h"
#include "engine/gui/gui.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"

#include <cmath>
#include <cstdlib>

// Draws a text or a progress bar as flat geometry at a world point, laid out in font units and
// turned to the viewer by one shared matrix. Each draw keeps its transform between a matrix push
// and pop. Meters also need begindraw before them and enddraw after, which switch blending,
// texturing and shader.
INTVARF(outlinemeters, 0, 0, 1, IDF_PERSISTENT);

matrix4 billboardmatrix(const vec3 &p, float size)
{
    // Layout y is negated to grow downward on screen. Size 80 makes a layout unit one world unit,
    // size 2 makes it 0.025.
    float k = size / 80;
    return matrix4(vec4(viewright * k, 0), vec4(-viewup * k, 0), vec4(-viewdir * k, 0), vec4(p, 1));
}

void textrenderer::releaseparticle(listparticle *p)
{
    // Flag bit 0 marks a malloc string the particle owns; clearing the pointer keeps a second
    // release from freeing it again.
    if(p->text && p->flags & 1) free(const_cast<char *>(p->text));
    p->text = nullptr;
}

void textrenderer::textoffset(const listparticle &p, float &x, float &y) const
{
    int w = int(ceilf(textwidth(p.text)));
    x = float(-(w / 2));
    y = 0;
    if(kind() == PT_TEXTUP)
    {
        // A scatter of its own, fixed for the particle's life.
        uint32_t h = (p.tag * 1103515245u + 12345u) >> 16;
        // Shifts x by -50..49 and raises the text by 0..100: tag 1 gives h = 16838, so -12 and
        // -72.
        x += float(int(h % 100) - 50);
        y = -float(h % 101);
    }
}

void textrenderer::drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                                const uchar *colour)
{
    if(!p->text) return;
    float x, y;
    textoffset(*p, x, y);
    glPushMatrix();
    glMultMatrixf(billboardmatrix(o, p->size).data());
    glTranslatef(x, y, 50);
    drawstring(p->text, 0, 0, colour[0], colour[1], colour[2], blend, -1, -1);
    glPopMatrix();
}

// Without leftout the left edge follows the right edge's curve, so the empty part fits the filled
// part's round end exactly.
void makemeterstrip(meterstrip &s, float x0, bool leftout, float x1, float r, float f)
{
    for(int i = 0; i < METERARC; i++)
    {
        const sincospair &a = sincostable[20 * i];
        float y = f * (0.5f - r * a.cosine), dx = r * f * a.sine;
        s.x[2 * i] = leftout ? x0 - dx : x0 + dx;
        s.y[2 * i] = y;
        s.x[2 * i + 1] = x1 + dx;
        s.y[2 * i + 1] = y;
    }
}

static void drawstrip(const meterstrip &s)
{
    glBegin(GL_TRIANGLE_STRIP);
    for(int i = 0; i < 2 * METERARC; i++) glVertex2f(s.x[i], s.y[i]);
    glEnd();
}

void meterrenderer::begindraw()
{
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    useshader(particlenotextureshader());
}

void meterrenderer::enddraw()
{
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    useshader(particleshader());
}

void meterrenderer::drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                                 const uchar *colour)
{
    float f = float(fontheight()), w = 8 * f, filled = p->progress / 100.0f * w;
    glPushMatrix();
    glMultMatrixf(billboardmatrix(o, p->size).data());
    glTranslatef(-w / 2, 0, 0);
    meterstrip s;
    if(outlinemeters)
    {
        glColor3f(0, 0.8f, 0);
        // Radius 0.6 against 0.5 leaves a rim of a tenth of the font height. The layers share one
        // plane, so the larger shape goes first.
        makemeterstrip(s, 0, true, w, 0.6f, f);
        drawstrip(s);
    }
    if(kind() == PT_METERVS) glColor3ubv(p->colour2);
    else glColor3f(0, 0, 0);
    makemeterstrip(s, filled, false, w, 0.5f, f);
    drawstrip(s);
    if(outlinemeters)
    {
        glColor3f(0, 0.8f, 0);
        // A half disc at the progress front; the filled part drawn next covers all but its rim.
        glBegin(GL_TRIANGLE_FAN);
        for(int i = 0; i < METERARC; i++)
        {
            const sincospair &a = sincostable[20 * i];
            glVertex2f(filled + 0.6f * f * a.sine, f * (0.5f - 0.6f * a.cosine));
        }
        glEnd();
    }
    glColor3ubv(colour);
    makemeterstrip(s, 0, true, filled, 0.5f, f);
    drawstrip(s);
    glPopMatrix();
}
