// The render path's names and the matrices of full-window drawing.
#include "engine/gl/gl.h"
#include "engine/script/script.h"

INTVAR(dbgglerrors, 0, 0, 1);
int glerrorcount = 0;

void pollglerrors()
{
    if(!dbgglerrors) return;
    // Bounded: a lost context may answer with an error for ever.
    for(int i = 0; i < 16; i++)
    {
        GLenum err = glGetError();
        if(err == GL_NO_ERROR) return;
        if(++glerrorcount <= 10) consoleprint(CON_DEBUG, "GL error 0x%04X", uint(err));
    }
}

const char *renderpathname(int path)
{
    static const char *const names[] = { "fixed-function", "assembly shader", "GLSL shader", "assembly/GLSL shader" };
    return path >= 0 && path <= RENDER_ASMGLSL ? names[path] : "unknown";
}

void pushidentitymatrices()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void popmatrices()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
