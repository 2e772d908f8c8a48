// The console on screen: the command line at the bottom of the 2D canvas and
// the console areas above it, until the renderer's overlay draws them among
// the HUD.
#include "engine/gui/gui.h"
#include "engine/script/script.h"
#include "engine/console/console.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>

void drawconsoleoverlay(int w, int h)
{
    fitminscreen(w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    if(defaultshader) useshader(defaultshader);
    glColor3f(1, 1, 1);

    // Without a HUD the HUD's top is one line above the bottom.
    const int f = fontheight(), abovehud = h - f;
    int v = drawcommandline(f / 2, abovehud - f / 2, w - f);
    drawconsole(w, h, abovehud - v - f / 2);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
