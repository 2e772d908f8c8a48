// The HUD overlay. Until the HUD lands it shows the console over the frame.
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

// The console's canvas is the screen scaled by this (text stays readable on
// any window size).
static const float consolescale = 0.33f;

void drawoverlay(int w, int h)
{
    notepass("drawoverlay");
    int conw = int(w / consolescale), conh = int(h / consolescale);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, conw, conh, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    if(renderpath != RENDER_FIXED) useshader(defaultshader);
    drawconsole(conw, conh, conh);
    glDisable(GL_TEXTURE_2D);
    if(renderpath != RENDER_FIXED) useshader(notextureshader);
    glDisable(GL_BLEND);
}
