// The render path's names and the matrices of full-window drawing.
#include "engine/gl/gl.h"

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
