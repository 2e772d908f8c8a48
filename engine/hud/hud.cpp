// The HUD overlay: everything 2D over the finished frame, in the menu frame
// and the game frame alike. In order: the editor's selection (still in 3D),
// the damage effects, the statistics and clock lines, the edit-mode and
// script-defined texts, the game's HUD or the editor's texture panel, the
// command line and console, and last the crosshair or GUI cursor.
//
// Text is laid out in a frame scaled by conscale: text units are pixels
// divided by it, so the font's line height F stays the unit of every offset.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/hud/hud.h"
#include "engine/hud/hudimpl.h"
#include "engine/console/console.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/gui/gui.h"
#include "engine/effects/effects.h"
#include "engine/light/light.h"
#include "engine/visibility/visibility.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <cctype>
#include <cmath>

INTVAR(hidehud, 0, 0, 1);
INTVAR(hidestats, 0, 0, 1);
INTVARF(showfps, 0, 1, 1, IDF_PERSISTENT);
INTVARF(showfpsrange, 0, 0, 1, IDF_PERSISTENT);
INTVAR(statrate, 1, 200, 1000);
INTVAR(showeditstats, 0, 0, 1);

// These hooks may stay null, and each is tested before its call.
void (*editselectionhook)() = nullptr;
void (*texturepanelhook)(int w, int h) = nullptr;
void (*selectionstatehook)(int &cubes, int &material) = nullptr;
INTVARF(wallclock, 0, 0, 1, IDF_PERSISTENT);
INTVARF(wallclock24, 0, 0, 1, IDF_PERSISTENT);
INTVARF(wallclocksecs, 0, 0, 1, IDF_PERSISTENT);
FLOATVARF(conscale, 1e-3f, 0.33f, 1e3f, IDF_PERSISTENT);

latchedvalues latchedfps, latchedstats;
// 0 means not set yet; layouthud fills it when it first shows the clock.
time_t clockoffset = 0;

// Lets each value change at most once per period, so the numbers stay readable. A refresh copies
// shown to prev; a value still equal to prev follows next, and once it differs it holds until the
// next refresh. With 60 shown and 61 coming in, 61 appears and stays even if 58 follows at once.
// rate must be above 0.
void refreshlatched(latchedvalues &l, const int *next, int count, int now, int rate)
{
    count = clampvalue(count, 0, int(latchedvalues::MAXVALUES));
    if(now - l.lastrefresh >= rate)
    {
        for(int i = 0; i < count; i++) l.prev[i] = l.shown[i];
        // Rounded down to a multiple of rate: 1250 at a rate of 200 stores 1200.
        l.lastrefresh = now - now % rate;
    }
    for(int i = 0; i < count; i++)
    {
        if(l.shown[i] == l.prev[i]) l.shown[i] = next[i];
    }
}

void clocktext(const tm &t, bool h24, bool secs, char *out, size_t len)
{
    if(!len) return;
    const char *fmt = h24 ? (secs ? "%H:%M:%S" : "%H:%M") : (secs ? "%I:%M:%S%p" : "%I:%M%p");
    // When the text does not fit, strftime returns 0 and leaves the buffer's contents undefined,
    // so it is emptied.
    if(!strftime(out, len, fmt, &t)) out[0] = '\0';
    // Turns "09:05AM" into "9:05AM". Moving strlen(out) bytes from the second character takes the
    // terminator too.
    if(!h24 && out[0] == '0') memmove(out, out + 1, strlen(out));
    // The cast matters because tolower is undefined for negative char values.
    for(char *c = out; *c; c++) *c = char(tolower(uchar(*c)));
}

static void addline(hudlayout &l, int x, int y, const char *text)
{
    hudline &line = l.lines.add();
    copytext(line.text, text, sizeof(line.text));
    line.x = x;
    line.y = y;
}

// The height of a script text in whole lines, at least one.
static int textlines(const char *text, int f, float &width)
{
    float height = 0;
    textbounds(text, width, height, -1);
    // Rounds up to whole lines: a height of 100 with lines of 64 gives 128.
    int h = int(ceilf(height / f)) * f;
    return h > f ? h : f;
}

// The result of a HUD alias, or null when it is missing or gives no text.
static char *hudalias(const char *name)
{
    identifier *id = findident(name);
    if(!id || !id->isalias()) return nullptr;
    // The caller must free the text that is returned.
    char *text = evalstring(name);
    if(text && !text[0])
    {
        free(text);
        text = nullptr;
    }
    return text;
}

static void layoutstats(hudlayout &l, int f)
{
    // The order here must match the indices into s below. The divisors are at least 1, so an empty
    // world does not divide by zero.
    int next[8] = {
        visibletris * 100 / (worldtris > 1 ? worldtris : 1),
        visibleverts * 100 / (worldverts > 1 ? worldverts : 1),
        extraverts / 1024,
        extravaverts / 1024,
        framedrawcalls,
        framebatches,
        numqueries(),
        reflectionplanes,
    };
    refreshlatched(latchedstats, next, 8, elapsedmillis, statrate);
    const int *s = latchedstats.shown;
    textbuf text;
    formatbuf(text, "wtr:%dk(%d%%) wvt:%dk(%d%%) evt:%dk eva:%dk", worldtris / 1024, s[0], worldverts / 1024, s[1],
              s[2], s[3]);
    addline(l, f / 2, l.conh - 3 * f, text);
    formatbuf(text, "ond:%d va:%d gl:%d(%d) oq:%d lm:%d rp:%d pvs:%d", nodeblocks * 8, vacount, s[4], s[5], s[6],
              lightmaps.length(), s[7], getnumpvs());
    addline(l, f / 2, l.conh - 2 * f, text);
    // Tells drawoverlay that the two lowest text rows are taken when it limits the GUI scale.
    l.statslines = true;
}

// In edit mode: the selection's line and the "edithud" text above it.
static void layoutedit(hudlayout &l, int f, int c)
{
    textbuf text;
    int n = 0, selmaterial = -1;
    if(selectionstatehook) selectionstatehook(n, selmaterial);
    // A negative count is shown as a fraction: -3 gives "cube 1/3".
    formatbuf(text, "cube %s%d", n < 0 ? "1/" : "", n < 0 ? -n : n);
    if(showmat && selmaterial > 0) appendtext(text, describematerial(selmaterial, ": "));
    int y = c - f;
    addline(l, f / 2, y, text);
    if(char *edithud = hudalias("edithud"))
    {
        float width;
        // Moves up by the text's full height, so that it ends where the cube line starts.
        y -= textlines(edithud, f, width);
        addline(l, f / 2, y, edithud);
        free(edithud);
    }
    l.abovehud = y;
}

// Decides what is shown and where, without drawing. Positions are in text units: a width of 1920
// at a conscale of 0.5 is 3840 units. w and h are local copies, so drawoverlay repeats the
// fitminscreen call on its own.
void layouthud(int w, int h, hudlayout &l)
{
    fitminscreen(w, h);
    l.conw = int(w / conscale);
    l.conh = int(h / conscale);
    l.lines.setsize(0);
    l.statslines = l.editpanel = l.gamehud = false;
    const int f = fontheight(), conw = l.conw, conh = l.conh;
    // Set before the early returns, because drawoverlay places the command line by it in every
    // case.
    l.abovehud = conh - f;
    if(hidehud || mainmenu) return;
    if(hidestats)
    {
        l.gamehud = true;
        return;
    }

    // The height already used in the bottom-right corner; the clock and the gamehud text move up
    // by it.
    int r = 0;
    textbuf text;
    if(showfps)
    {
        int next[3];
        fpsstats(next[0], next[1], next[2]);
        refreshlatched(latchedfps, next, 3, elapsedmillis, statrate);
        const int *fps = latchedfps.shown;
        if(showfpsrange)
        {
            formatbuf(text, "fps %d+%d-%d", fps[0], fps[1], fps[2]);
            addline(l, conw - 7 * f, conh - 3 * f / 2, text);
        }
        else
        {
            formatbuf(text, "fps %d", fps[0]);
            addline(l, conw - 5 * f, conh - 3 * f / 2, text);
        }
        r = f;
    }
    if(wallclock)
    {
        if(!clockoffset)
        {
            // The system time is read once, and the clock then runs on elapsedmillis. An offset of
            // exactly 0 becomes 1, as 0 would mean unset.
            clockoffset = time(nullptr) - elapsedmillis / 1000;
            if(!clockoffset) clockoffset = 1;
        }
        time_t now = elapsedmillis / 1000 + clockoffset;
        tm local;
        if(localtime_r(&now, &local))
        {
            clocktext(local, wallclock24 != 0, wallclocksecs != 0, text, sizeof(text));
            addline(l, conw - 5 * f, conh - 3 * f / 2 - r, text);
        }
        r += f;
    }

    int c = conh - f;
    l.editpanel = editing || showeditstats;
    if(l.editpanel)
    {
        layoutstats(l, f);
        c = conh - 3 * f;
    }
    if(editing)
    {
        layoutedit(l, f, c);
        return;
    }
    if(char *gamehud = hudalias("gamehud"))
    {
        float width;
        int lines = textlines(gamehud, f, width);
        // At least 5 lines' width from the right edge, more for wide text: with f 64 and a width
        // of 300, 428 beats 320.
        int x = conw - (5 * f > int(width) + 2 * f ? 5 * f : int(width) + 2 * f);
        addline(l, x, conh - f / 2 - lines - r, gamehud);
        free(gamehud);
    }
    l.abovehud = c;
    l.gamehud = !l.editpanel;
}

void drawoverlay(int w, int h)
{
    notepass("drawoverlay");
    // The true pixel size is kept for the render target views, since aspect and fitminscreen may
    // change w and h.
    const int pixelw = w, pixelh = h;
    if(aspect) w = int(ceilf(h * aspect));
    if(editing && !hidehud && !mainmenu)
    {
        // Drawn while the 3D matrices are still loaded. It is tested against the scene's depth but
        // writes none.
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        if(editselectionhook) editselectionhook();
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    }

    hudlayout l;
    layouthud(w, h, l);
    fitminscreen(w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Puts y = 0 at the top, so text positions grow downwards.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if(!mainmenu)
    {
        drawdamageflash(w, h);
        drawhitarrows(w, h);
    }

    // The damage effects leave their own blending and colour.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    if(defaultshader) useshader(defaultshader);
    const int f = fontheight();
    glPushMatrix();
    glScalef(conscale, conscale, 1);
    for(const hudline &line : l.lines) drawstring(line.text, line.x, line.y, 255, 255, 255, 255);
    glPopMatrix();

    if(l.editpanel)
    {
        if(texturepanelhook) texturepanelhook(w, h);
    }
    else if(l.gamehud)
    {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawgamehud(w, h);
        int top = int(abovehudfraction() * l.conh);
        // The smaller y is the higher one, so the command line and console clear both the game's
        // HUD and the text.
        if(top < l.abovehud) l.abovehud = top;
        if(texturepanelhook) texturepanelhook(w, h);
    }

    int c = l.statslines ? l.conh - 3 * f : l.abovehud;
    // Twice the distance from the screen's middle down to c, as a share of the height: c 900 of
    // 1000 gives 0.8.
    guilimitscale(float(2 * c - l.conh) / l.conh);
    glPushMatrix();
    glScalef(conscale, conscale, 1);
    // v is subtracted from the console's bottom edge, which makes room for the command line.
    int v = drawcommandline(f / 2, l.abovehud - f / 2, l.conw - f);
    if(!hidehud || fullconsole) drawconsole(l.conw, l.conh, l.abovehud - v - f / 2);
    glPopMatrix();

    // The render targets' textures in the top-left corner, unblended, one
    // unit per pixel.
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, pixelw, pixelh, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    viewdepthfx();
    viewshadowmap();
    viewglare();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Back to the overlay's own units, which drawcursor's w and h are given in.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    if(defaultshader) useshader(defaultshader);

    // Comes last so that nothing covers it, and needs the blending and texturing switched on again
    // above.
    drawcursor(w, h);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
