// Blend brushes: greyscale images painted into the blend map from above,
// centred on the world point the player aims at, once when the paint key
// goes down and then on a fixed beat while it is held. Painting is the
// player's own: nothing is sent to other players.
#include "engine/editor/editor.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "engine/net/net.h"
#include "engine/light/light.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/hud/hud.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstring>

// Script commands fill a list of brushes and move curbrush through it, and painting, turning and
// drawing all work on that selected entry. paintblendmap opens a stroke with one stamp and notes
// the time; editframe then drives repeatblendpaint, which stamps again until stopblendpainting
// zeroes both stroke times. The stamp and the projected preview take their place from the same
// brushorigin, so the preview shows where paint will land. Textures serve the preview alone: they
// are made at the first draw and can be dropped and rebuilt from the pixels.
enum { BLENDBRUSH_MAXSIZE = 4096 };

struct blendbrush
{
    char *name;
    int w, h;
    // One byte a pixel, w * h of them, rows packed without padding. The constructor leaves them
    // unset, so its caller must fill them all.
    uchar *data;
    GLuint tex = 0;

    blendbrush(const char *n, int w, int h) : name(dupstring(n)), w(w), h(h), data(new uchar[size_t(w) * h]) {}
    // The texture goes with cleanup, while GL is up.
    ~blendbrush()
    {
        free(name);
        delete[] data;
    }
    // A copy would share name and data, and both destructors would free them.
    blendbrush(const blendbrush &) = delete;
    blendbrush &operator=(const blendbrush &) = delete;

    // Two bytes a pixel, both 255 - value (luminance and alpha), clamped
    // to a clear border.
    void gentex()
    {
        if(!tex) glGenTextures(1, &tex);
        uchar *buf = new uchar[2 * size_t(w) * h];
        for(size_t i = 0, n = size_t(w) * h; i < n; i++) buf[2 * i] = buf[2 * i + 1] = uchar(255 - data[i]);
        filltexture(tex, w, h, buf, 3, 1, GL_LUMINANCE_ALPHA, GL_TEXTURE_2D);
        delete[] buf;
        const GLfloat border[4] = { 0, 0, 0, 0 };
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    }

    void cleanup()
    {
        if(tex) glDeleteTextures(1, &tex);
        tex = 0;
    }

    // Mirrors along x and/or y, and/or swaps the axes (applied as one remap).
    void reorient(bool flipx, bool flipy, bool swapxy)
    {
        uchar *rdata = new uchar[size_t(w) * h];
        // The source is read in order while the strides say where each pixel lands. With swapxy a
        // step in x moves a whole new row, h pixels long, and a step in y moves one pixel. A flip
        // starts at the far end of its axis and negates the stride.
        int stridex = 1, stridey = w;
        if(swapxy) { stridex = h; stridey = 1; }
        uchar *first = rdata;
        if(flipx) { first += (w - 1) * stridex; stridex = -stridex; }
        if(flipy) { first += (h - 1) * stridey; stridey = -stridey; }
        const uchar *src = data;
        for(int i = 0; i < h; i++)
        {
            uchar *dst = first + i * stridey;
            for(int j = 0; j < w; j++, dst += stridex) *dst = *src++;
        }
        // Only now, since the strides and loops above need the old sizes.
        if(swapxy) std::swap(w, h);
        delete[] data;
        data = rdata;
        // A brush not yet drawn has no texture to refresh; drawblendbrush makes it from the new
        // pixels.
        if(tex) gentex();
    }
};

static ownedarray<blendbrush> brushes;
// An index into brushes, or -1 when none is selected.
static int curbrush = -1;
// Zero means "not held" for paintstart and "no repeat yet" for lastpaint.
static int paintstart = 0, lastpaint = 0;

// Switching to 0 also ends a held stroke, so choosing a mode again does not resume it.
INTVARFN(blendpaintmode, 0, 0, 5, 0, { if(!blendpaintmode) stopblendpainting(); });
INTVAR(paintblendmapdelay, 1, 500, 3000);
// Must stay above 0: repeatblendpaint divides by it.
INTVAR(paintblendmapinterval, 1, 30, 3000);

int blendbrushcount() { return brushes.length(); }
int currentblendbrush() { return curbrush; }
// The pixels still belong to the brush, and turning or deleting it frees them. For an index out of
// range w and h are left untouched.
const uchar *blendbrushpixels(int i, int &w, int &h)
{
    if(!brushes.inrange(i)) return nullptr;
    w = brushes[i]->w;
    h = brushes[i]->h;
    return brushes[i]->data;
}

static void clearblendbrushes()
{
    while(brushes.length())
    {
        blendbrush *b = brushes.pop();
        b->cleanup();
        delete b;
    }
    curbrush = -1;
}
SCRIPTCOMMAND("clearblendbrushes", "", clearblendbrushes);

static void delblendbrush(const char *name)
{
    for(int i = 0; i < brushes.length(); i++)
        if(!strcmp(brushes[i]->name, name))
        {
            brushes[i]->cleanup();
            // Stepping back makes the loop look at this index again, now that the list is one
            // shorter.
            delete brushes.remove(i--);
        }
    curbrush = brushes.empty() ? -1 : clampvalue(curbrush, 0, brushes.length() - 1);
}
SCRIPTCOMMAND("delblendbrush", "s", delblendbrush);

static void addblendbrush(const char *name, const char *imgname)
{
    // A brush of the same name goes first, so names stay unique and the replacement joins the end
    // of the list. If the image then fails to load, no brush of that name remains.
    delblendbrush(name);
    imagedata img;
    if(!readplainimage(imgname, img))
    {
        consoleprint(CON_ERROR, "could not load blend brush image %s", imgname);
        return;
    }
    if(std::max(img.width, img.height) > BLENDBRUSH_MAXSIZE)
    {
        consoleprint(CON_ERROR, "blend brush image size exceeded %dx%d pixels: %s", BLENDBRUSH_MAXSIZE, BLENDBRUSH_MAXSIZE, imgname);
        return;
    }
    blendbrush *brush = new blendbrush(name, img.width, img.height);
    uchar *dst = brush->data;
    const uchar *srcrow = img.data;
    for(int y = 0; y < img.height; y++, srcrow += img.pitch)
        for(int x = 0; x < img.width; x++) *dst++ = srcrow[x * img.bpp];
    brushes.add(brush);
    if(curbrush < 0) curbrush = 0;
    else if(curbrush >= brushes.length()) curbrush = brushes.length() - 1;
}
SCRIPTCOMMAND("addblendbrush", "ss", addblendbrush);

static void nextblendbrush(int *dir)
{
    curbrush += *dir < 0 ? -1 : 1;
    // Stepping past either end wraps round to the other.
    if(brushes.empty()) curbrush = -1;
    else if(!brushes.inrange(curbrush)) curbrush = *dir < 0 ? brushes.length() - 1 : 0;
}
SCRIPTCOMMAND("nextblendbrush", "i", nextblendbrush);

static void setblendbrush(const char *name)
{
    for(int i = 0; i < brushes.length(); i++)
        if(!strcmp(brushes[i]->name, name))
        {
            curbrush = i;
            break;
        }
}
SCRIPTCOMMAND("setblendbrush", "s", setblendbrush);

static void getblendbrushname(int *n) { resultcopy(brushes.inrange(*n) ? brushes[*n]->name : ""); }
SCRIPTCOMMAND("getblendbrushname", "i", getblendbrushname);

static void curblendbrush() { resultint(curbrush); }
SCRIPTCOMMAND("curblendbrush", "", curblendbrush);

static bool blendpaintallowed(bool brushneeded, bool usesel, bool message)
{
    if(editdenied(!usesel, message)) return false;
    if((nompedit && blockinmultiplayer(true)) || editwaitrefuses()) return false;
    if(!blendpaintmode)
    {
        if(message) consoleprint(CON_ERROR, "operation only allowed in blend paint mode");
        return false;
    }
    if(brushneeded && !brushes.inrange(curbrush))
    {
        if(message) consoleprint(CON_ERROR, "no blend brush selected");
        return false;
    }
    return true;
}

static void rotateblendbrush(int *val)
{
    if(!blendpaintallowed(true, false, true)) return;
    int numrots = *val < 0 ? 3 : clampvalue(*val, 1, 5);
    // Counts 1 to 3 are quarter turns: 1 makes the first row the last column, 2 flips both axes, 3
    // makes the first row the first column. 4 mirrors x alone and 5 mirrors y alone. A count of 0
    // acts as 1, a negative one as 3.
    brushes[curbrush]->reorient(numrots >= 2 && numrots <= 4, numrots <= 2 || numrots == 5, (numrots & 5) == 1);
}
SCRIPTCOMMAND("rotateblendbrush", "i", rotateblendbrush);

// The brush's top-left texel: centred on the aimed point clamped to the world.
static void brushorigin(const blendbrush &brush, int &x, int &y)
{
    float px = clampvalue(cursorworldpos.x, 0.0f, float(mapsize)), py = clampvalue(cursorworldpos.y, 0.0f, float(mapsize));
    // Halving turns world units into texels: at 100 with a 16 wide brush, 50 - 8 gives 42. Near
    // the world's edge the origin can be negative, and floorf keeps rounding it downwards where a
    // plain cast would round towards zero.
    x = int(floorf(px * 0.5f - 0.5f * brush.w));
    y = int(floorf(py * 0.5f - 0.5f * brush.h));
}

static void paintblendbrush(bool message)
{
    if(!blendpaintallowed(true, false, message)) return;
    blendbrush &brush = *brushes[curbrush];
    int x, y;
    brushorigin(brush, x, y);
    blitblendimage(brush.data, x, y, brush.w, brush.h, blendpaintmode);
    // Relights one texel more on each side. A 16 wide brush at texel 10 covers units 20 to 52, and
    // 18 to 54 are relit.
    relightregion(ivec3(2 * (x - 1), 2 * (y - 1), 0), ivec3(2 * (brush.w + 2), 2 * (brush.h + 2), mapsize));
}

void stopblendpainting() { paintstart = lastpaint = 0; }

void paintblendmap(bool down)
{
    if(down)
    {
        if(!paintstart)
        {
            paintblendbrush(true);
            // At least 1, because 0 would read as not held and the next key-down call would stamp
            // again.
            paintstart = std::max(elapsedmillis, 1);
        }
    }
    else stopblendpainting();
}
static void paintblendmapcmd(int *down) { paintblendmap(*down != 0); }
SCRIPTCOMMAND("paintblendmap", "D", paintblendmapcmd);

void repeatblendpaint()
{
    if(!paintstart || elapsedmillis - paintstart < paintblendmapdelay) return;
    if(lastpaint)
    {
        int diff = elapsedmillis - lastpaint;
        if(diff < paintblendmapinterval) return;
        // Keeps the beat despite uneven frames: with an interval of 30 and 47 passed, lastpaint is
        // set 17 back, so the next stamp is due in 13. Beats missed in a long frame are dropped,
        // not caught up.
        lastpaint = elapsedmillis - diff % paintblendmapinterval;
    }
    else lastpaint = elapsedmillis;
    // Silent, or a refused stroke would repeat its error on each beat.
    paintblendbrush(false);
}

void editframe()
{
    checkeditwait();
    checkeditrefusals();
    if(editing && blendpaintmode && !hidehud && !mainmenu) repeatblendpaint();
}

static void showblendmap()
{
    if(editdenied(true, true)) return;
    if(nompedit && blockinmultiplayer(true)) return;
    // Changes no blend data, only relights the whole world.
    relightregion(ivec3(0, 0, 0), ivec3(mapsize, mapsize, mapsize));
}
SCRIPTCOMMAND("showblendmap", "", showblendmap);

void freeblendbrushtextures()
{
    // The brushes stay; with tex back at 0, drawblendbrush uploads them again when needed.
    for(int i = 0; i < brushes.length(); i++) brushes[i]->cleanup();
}

void drawblendbrush()
{
    if(!blendpaintmode || !brushes.inrange(curbrush)) return;
    blendbrush &brush = *brushes[curbrush];
    int x1, y1;
    brushorigin(brush, x1, y1);
    // From texels to world units, which the tests against mapsize and the projection use.
    x1 *= 2;
    y1 *= 2;
    if(std::max(x1, y1) >= mapsize) return;
    int x2 = x1 + 2 * brush.w, y2 = y1 + 2 * brush.h;
    if(std::min(x2, y2) <= 0 || x1 >= x2 || y1 >= y2) return;
    if(!brush.tex) brush.gentex();
    projectblendbrush(brush.tex, x1, y1, x2 - x1, y2 - y1);
}
