// The full-screen 2D screens shown while the main loop cannot draw frames
// (start-up, map loading, long jobs, a GL reset).
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/sound/sound.h"
#include "engine/net/net.h"
#include "engine/gui/gui.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"
#include "foundation/random.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

// The fraction of the last progress screen drawn.
static float lastfraction = 0;

// The last full background, redrawn under progress screens.
static textbuf lastcaption = "", lastmapname = "";
static uint lastmapshot = 0;
static char *lastmapinfo = nullptr;

// The random layout of the background, kept while nothing changed.
enum { MAXDECALS = 12 };
static int layoutmillis = -1, layoutw = -1, layouth = -1;
static float texscale[4];
static int numdecals = 0;
static struct { float x, y, size; bool mirror; } decals[MAXDECALS];

void screencanvas(int winw, int winh, int &w, int &h)
{
    w = winw;
    h = winh;
    if(aspect) w = int(ceilf(h * aspect));
    // The scale num / den is the larger of 1024 / w and 768 / h (at least 1),
    // kept as a fraction: in float, 720 x 768 / 720 rounds up to 769.
    long long num = 1, den = 1;
    if(w > 0 && w < 1024) { num = 1024; den = w; }
    if(h > 0 && h < 768 && 768LL * den > num * h) { num = 768; den = h; }
    w = int((w * num + den - 1) / den);
    h = int((h * num + den - 1) / den);
    fitminscreen(w, h);
}

// Sets the projection for a canvas of w x h (y downwards) and white texturing.
static void begincanvas(int w, int h)
{
    glViewport(0, 0, screenw(), screenh());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
}

static void quad(float x, float y, float w, float h, float u1 = 0, float v1 = 0, float u2 = 1, float v2 = 1)
{
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(u1, v1); glVertex2f(x, y);
    glTexCoord2f(u2, v1); glVertex2f(x + w, y);
    glTexCoord2f(u1, v2); glVertex2f(x, y + h);
    glTexCoord2f(u2, v2); glVertex2f(x + w, y + h);
    glEnd();
}

static bool bindimage(const char *name, bool clamp)
{
    gltexture *t = texturebyname(name, clamp ? 3 : 0, false, false);
    if(!t) return false;
    glBindTexture(GL_TEXTURE_2D, t->id);
    return true;
}

static float randomlow24() { return (nextrandom() & 0xFFFFFF) / 16777215.0f; }

static void makelayout(int w, int h)
{
    for(float &r : texscale) r = randomlow24();
    numdecals = 4 + int((nextrandom() & 0xFFFFFF) % 9);
    float m = (w < h ? w : h) * 0.0625f * 0.5f;
    for(int i = 0; i < numdecals; i++)
    {
        decals[i].x = w * randomlow24();
        decals[i].y = h * randomlow24();
        decals[i].size = m + m * randomlow24();
        decals[i].mirror = nextrandom() & 1;
    }
}

static int layoutserial = 0;

int updatebackgroundlayout(int w, int h)
{
    // A new scatter only once the game moved on and a regular frame was seen
    // (not while the menu stands), or for a new canvas size.
    if((framerendered && !mainmenu && gamemillis != layoutmillis) || w != layoutw || h != layouth)
    {
        makelayout(w, h);
        layoutw = w;
        layouth = h;
        layoutserial++;
    }
    layoutmillis = gamemillis;
    return layoutserial;
}

progressgeometry layoutprogress(int w, int h, float fraction)
{
    progressgeometry g;
    float mindim = w < h ? w : h;
    g.frameh = mindim * 0.075f;
    g.framew = 10 * g.frameh;
    g.framex = framerendered ? w - g.framew - 0.25f * g.frameh : (w - g.framew) / 2;
    g.framey = framerendered ? 0.25f * g.frameh : h - 1.5f * g.frameh;
    g.barh = 20 * g.frameh / 52;
    g.barx = g.framex + g.framew * 17 / 511;
    g.bary = g.framey + 16 * g.frameh / 52;
    g.cap = g.framew * 7 / 511;
    g.inner = g.framew * 477 / 511 - 2 * g.cap;
    g.fill = g.inner * fraction > g.cap ? g.inner * fraction : g.cap;
    g.bar = fraction > 0;
    return g;
}

// The logo: 2L wide and L high, L half the smaller side, centred across
// and in the top half. Its lettering lies above LOGOLETTERING of the
// image's height, below the console's lines at the top of the screen
// (tools/makeimages.py draws it so).
static const float LOGOLETTERING = 0.54f;
static void logorect(int w, int h, float &lx, float &ly, float &lw, float &lh)
{
    lh = (w < h ? w : h) / 2.0f;
    lw = 2 * lh;
    lx = (w - lw) / 2;
    ly = (h / 2.0f - lh) / 2;
}

static float logobottom(int w, int h)
{
    if(w <= 0 || h <= 0) return 0;
    float lx, ly, lw, lh;
    logorect(w, h, lx, ly, lw, lh);
    return (ly + lh * LOGOLETTERING) / h;
}

static void drawbackgroundpass(int w, int h, const char *caption, uint mapshot, const char *mapname, const char *mapinfo,
                               bool logo)
{
    if(bindimage("data/background.png", false))
        quad(0, 0, w, h, 0, 0, w * 0.67f / 256 + texscale[0], h * 0.67f / 256 + texscale[1]);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if(bindimage("data/background_detail.png", false))
        quad(0, 0, w, h, 0, 0, w * 0.8f / 512 + texscale[2], h * 0.8f / 512 + texscale[3]);
    if(bindimage("data/background_decal.png", true)) for(int i = 0; i < numdecals; i++)
    {
        float s = decals[i].size;
        float x = clampvalue(decals[i].x, s, w - s), y = clampvalue(decals[i].y, s, h - s);
        if(decals[i].mirror) quad(x - s, y - s, 2 * s, 2 * s, 1, 0, 0, 1);
        else quad(x - s, y - s, 2 * s, 2 * s);
    }

    int texsize = maxtexsize && maxtexsize < hwtexsize ? maxtexsize : hwtexsize;
    bool biglogo = texsize >= 1024 && (screenw() > 1280 || screenh() > 800);
    float lx, ly, lw, lh;
    logorect(w, h, lx, ly, lw, lh);
    if(logo && bindimage(biglogo ? "data/logo_1024.png" : "data/logo.png", true)) quad(lx, ly, lw, lh);

    float mindim = w < h ? w : h, f = fontheight();
    if(caption && caption[0])
    {
        float scale = mindim * 0.04f / f;
        float tw = ceilf(textwidth(caption)) * scale;
        glPushMatrix();
        glTranslatef((w - tw) / 2, h - mindim * 0.1125f - f * 1.25f * scale, 0);
        glScalef(scale, scale, 1);
        drawstring(caption, 0, 0, 255, 255, 255);
        glPopMatrix();
    }

    if((mapname && mapname[0]) || mapshot)
    {
        float b = mindim * 0.35f, t = (mindim * 0.75f - b) / (13 * f);
        float bx = (w - b) / 2, by = ly + lh - b / 15;
        float infow = 0, infoh = 0;
        if(mapinfo)
        {
            textbounds(mapinfo, infow, infoh, int(12 * f));
            bx -= (ceilf(infow) * t + f * t) / 2;
        }
        glColor3f(1, 1, 1);
        if(mapshot && (!notexture || mapshot != notexture->id))
        {
            glBindTexture(GL_TEXTURE_2D, mapshot);
            quad(bx, by, b, b);
        }
        else
        {
            float qw = 0, qh = 0;
            textbounds("?", qw, qh);
            float qs = b / 2 / (qw > qh ? qw : qh);
            glPushMatrix();
            glTranslatef(bx + b / 2 - qw * qs / 2, by + b / 2 - qh * qs / 2, 0);
            glScalef(qs, qs, 1);
            drawstring("?", 0, 0, 255, 255, 255);
            glPopMatrix();
        }
        if(bindimage("data/mapshot_frame.png", true)) quad(bx, by, b, b);
        if(mapname && mapname[0])
        {
            float ns = b / (8 * f), nw = textwidth(mapname) * ns;
            // A name too long for the box is shrunk to start at 0.1 b.
            if(0.9f * b - nw < 0.1f * b) { ns *= 0.8f * b / nw; nw = 0.8f * b; }
            glPushMatrix();
            glTranslatef(bx + 0.9f * b - nw, by + 0.9f * b - f * ns, 0);
            glScalef(ns, ns, 1);
            drawstring(mapname, 0, 0, 255, 255, 255);
            glPopMatrix();
        }
        if(mapinfo)
        {
            glPushMatrix();
            glTranslatef(bx + b + f * t, by, 0);
            glScalef(t, t, 1);
            drawstring(mapinfo, 0, 0, 255, 255, 255, 255, -1, int(12 * f));
            glPopMatrix();
        }
    }
    glDisable(GL_BLEND);
}

static void drawbackgroundscreen(const char *caption, uint mapshot, const char *mapname, const char *mapinfo, bool restore,
                                 bool force)
{
    if(!outsideframe && !force) return;
    if(!screensurface) return;
    haltallsounds();
    int w = 0, h = 0;
    screencanvas(screenw(), screenh(), w, h);
    updatebackgroundlayout(w, h);

    begincanvas(w, h);
    // Behind the main menu (drawn inside a frame) the logo gives way to a
    // menu window too tall to lie below it.
    bool logo = outsideframe || !menulogocovered;
    for(int pass = 0, passes = restore ? 1 : 3; pass < passes; pass++)
    {
        drawbackgroundpass(w, h, caption, mapshot, mapname, mapinfo, logo);
        if(restore) continue;
        recordmovieframe();
        pollglerrors();
        SDL_GL_SwapBuffers();
    }
    glDisable(GL_TEXTURE_2D);
    if(restore) return;

    framerendered = false;
    copytext(lastcaption, caption ? caption : "");
    copytext(lastmapname, mapname ? mapname : "");
    lastmapshot = mapshot;
    free(lastmapinfo);
    lastmapinfo = mapinfo ? dupstring(mapinfo) : nullptr;
}

static void restorebackground()
{
    drawbackground(lastcaption, lastmapshot, lastmapname, lastmapinfo, true, true);
}

static void drawprogressscreen(float fraction, const char *text, uint picture, bool background)
{
    if(!outsideframe || rendertotexture || !screensurface) return;
    lastfraction = fraction;
    netkeepalive();
    checkkeypress(0);
    // Over a background screen the background is drawn again under every
    // progress screen, asked for or not: the back buffer still holds an
    // earlier progress screen, whose text would show through the translucent
    // frame.
    (void)background;
    if(!framerendered) restorebackground();

    int w = 0, h = 0;
    screencanvas(screenw(), screenh(), w, h);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    begincanvas(w, h);

    progressgeometry g = layoutprogress(w, h, fraction);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if(bindimage("data/loading_frame.png", true)) quad(g.framex, g.framey, g.framew, g.frameh, 0, 0, 511 / 512.0f, 52 / 64.0f);
    if(g.bar && bindimage("data/loading_bar.png", true))
    {
        quad(g.barx, g.bary, g.cap, g.barh, 0, 0, 0.21875f, 0.625f);
        quad(g.barx + g.cap, g.bary, g.fill, g.barh, 0.21875f, 0, 0.71875f, 0.625f);
        quad(g.barx + g.cap + g.fill, g.bary, g.cap, g.barh, 0.71875f, 0, 0.9375f, 0.625f);
    }
    if(text && text[0])
    {
        float tw = textwidth(text), scale = g.barh * 0.8f / fontheight();
        if(tw * scale > g.inner) scale = g.inner / tw;
        glPushMatrix();
        glTranslatef(g.barx + g.cap, g.bary + (g.barh - fontheight() * scale) / 2, 0);
        glScalef(scale, scale, 1);
        drawstring(text, 0, 0, 255, 255, 255);
        glPopMatrix();
    }
    glDisable(GL_BLEND);
    if(picture)
    {
        float mindim = w < h ? w : h, b = mindim * 0.35f, px = (w - b) / 2, py = mindim / 2 - b / 15;
        glBindTexture(GL_TEXTURE_2D, picture);
        quad(px, py, b, b);
        glEnable(GL_BLEND);
        if(bindimage("data/mapshot_frame.png", true)) quad(px, py, b, b);
        glDisable(GL_BLEND);
    }
    glDisable(GL_TEXTURE_2D);
    popmatrices();
    recordmovieframe();
    pollglerrors();
    SDL_GL_SwapBuffers();
}

// Every subsystem's drawbackground and drawprogress draw these screens.
static bool hookscreens()
{
    backgroundhook = drawbackgroundscreen;
    progresshook = drawprogressscreen;
    menulogobottom = logobottom;
    return true;
}
[[maybe_unused]] static bool screenshooked = hookscreens();

float lastprogressfraction() { return lastfraction; }
uint lastbackgroundpicture() { return lastmapshot; }
