// Motion blur: a copy of an earlier frame blended over the current one. One
// screen-sized rectangle texture holds the copy; it is refreshed every
// motionblurmillis of game time, and the older it is the less it shows.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/hud/hud.h"
#include "engine/hud/hudimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <cmath>

// Each applymotionblur call first draws the stored copy over the current frame and only then, once
// a period is over, copies the screen back, so a copy carries earlier blur with it and trails fade
// gradually. lastblurmillis links the steps: 0 means there is no usable copy, and motionbluralpha
// then returns 0. Switching motionblur off frees the texture.
INTVARFN(motionblur, 0, 0, 1, IDF_PERSISTENT, { if(!motionblur) freemotionblur(); });
INTVARF(motionblurmillis, 1, 5, 1000, IDF_PERSISTENT);
FLOATVARF(motionblurscale, 0, 0.5f, 1, IDF_PERSISTENT);

uint motionblurtex = 0;
int motionblurw = 0, motionblurh = 0, lastblurmillis = 0;

void freemotionblur()
{
    if(motionblurtex) glDeleteTextures(1, &motionblurtex);
    motionblurtex = 0;
    motionblurw = motionblurh = lastblurmillis = 0;
}

float motionbluralpha()
{
    if(!lastblurmillis) return 0;
    float periods = float(gamemillis - lastblurmillis) / motionblurmillis;
    // A copy younger than one period counts as one period old, which caps the opacity at
    // motionblurscale: with 0.5 and 5 ms, a 3 ms old copy gives 0.5, a 10 ms old one 0.25.
    return powf(motionblurscale, periods > 1 ? periods : 1);
}

void applymotionblur()
{
    notepass("applymotionblur");
    const int w = screenw(), h = screenh();
    if(!motionblur || !glcaps.texrect || (w > h ? w : h) > hwtexsize || w <= 0 || h <= 0) return;
    if(clientpaused())
    {
        // Drops the copy, so the first frame after a pause shows no blur from before it.
        lastblurmillis = 0;
        return;
    }
    if(!motionblurtex || motionblurw != w || motionblurh != h)
    {
        if(!motionblurtex) glGenTextures(1, &motionblurtex);
        motionblurw = w;
        motionblurh = h;
        // The new storage has no defined texels yet; alpha 0 hides them until the copy below.
        lastblurmillis = 0;
        filltexture(motionblurtex, w, h, nullptr, 3, 0, GL_RGB, GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, false);
    }

    pushidentitymatrices();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    if(renderpath != RENDER_FIXED && rectshader) useshader(rectshader);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, motionblurtex);
    glColor4f(1, 1, 1, motionbluralpha());
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0); glVertex2f(-1, -1);
    // Rectangle textures are addressed in texels, not 0..1.
    glTexCoord2f(motionblurw, 0); glVertex2f(1, -1);
    glTexCoord2f(0, motionblurh); glVertex2f(-1, 1);
    glTexCoord2f(motionblurw, motionblurh); glVertex2f(1, 1);
    glEnd();
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    popmatrices();

    if(gamemillis - lastblurmillis >= motionblurmillis)
    {
        // Rounding down to a whole period keeps late frames from delaying the schedule: at 1003
        // with 5 ms this stores 1000, so the next copy is due at 1005.
        lastblurmillis = gamemillis - gamemillis % motionblurmillis;
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, motionblurtex);
        glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, motionblurw, motionblurh);
    }
}
