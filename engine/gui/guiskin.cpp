// How the GUI draws: its quads and texts (recorded for tests), its textures,
// the skin of windows and tabs, and the skin box behind the console.
#include "engine/gui/guiimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <cstring>

// Turns the GUI's quads, texts and skin into GL calls, and copies each quad and text into
// guirecord while that points at a recording. The bound texture and the current colour are shared
// state: callers set them with bindguitexture and guicolour, and the quads that follow use them.
// Quads, the skin's tiles included, go through emitquad. The skin is built from numbered patches
// of one image, which skinpass places, drawtiles repeats and cuts, and skinpasses colours for the
// screen or the world.
guirecording *guirecord = nullptr;

// What bindguitexture was last given, null included; emitquad records it and guistring binds it
// again after a text.
static gltexture *boundtex = nullptr;
// A copy of the colour last given to GL by guicolour, kept because emitquad records it and
// guistring has to restore it.
static float quadcolour[4] = { 1, 1, 1, 1 };
static bool plaindrawing = false;

static gltexture *guitexture(gltexture *&t, const char *name)
{
    // Each caller passes its own static pointer by reference, so the lookup repeats only until it
    // yields a texture.
    if(!t) t = texturebyname(name, 3, true, true);
    return t;
}

gltexture *guiskintex() { static gltexture *t = nullptr; return guitexture(t, "data/guiskin.png"); }
gltexture *guioverlaytex() { static gltexture *t = nullptr; return guitexture(t, "data/guioverlay.png"); }
gltexture *guislidertex() { static gltexture *t = nullptr; return guitexture(t, "data/guislider.png"); }

gltexture *guiicon(const char *name)
{
    char path[260];
    // A dot anywhere in the name means that it brings its own ending: "a.png" is kept, while "a"
    // becomes "packages/icons/a.jpg".
    formatbuf(path, "packages/icons/%s%s", name, strchr(name, '.') ? "" : ".jpg");
    return texturebyname(path, 3, true, true);
}

void bindguitexture(gltexture *t)
{
    // Null is remembered but not bound: GL keeps the previous texture, while a recording shows
    // null for the quads that follow.
    boundtex = t;
    if(t) glBindTexture(GL_TEXTURE_2D, t->id);
}

void guicolour(float r, float g, float b, float a)
{
    quadcolour[0] = r;
    quadcolour[1] = g;
    quadcolour[2] = b;
    quadcolour[3] = a;
    glColor4f(r, g, b, a);
}

void guiplain(bool on)
{
    // Callers pair on with off, since textured quads drawn later rely on texturing being enabled
    // again and, outside RENDER_FIXED, on the default shader.
    plaindrawing = on;
    if(on)
    {
        glDisable(GL_TEXTURE_2D);
        if(renderpath != RENDER_FIXED && notextureshader) useshader(notextureshader);
    }
    else
    {
        glEnable(GL_TEXTURE_2D);
        if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);
    }
}

// One quad: corners top left, top right, bottom right, bottom left; tc null
// for an untextured one.
static void emitquad(float x, float y, float w, float h, const float (*tc)[2], bool outline)
{
    if(guirecord)
    {
        guidrawnquad &q = guirecord->quads.add();
        q.x = x;
        q.y = y;
        q.w = w;
        q.h = h;
        q.textured = tc != nullptr;
        q.tex = tc ? boundtex : nullptr;
        memset(q.tc, 0, sizeof(q.tc));
        if(tc) memcpy(q.tc, tc, sizeof(q.tc));
        memcpy(q.colour, quadcolour, sizeof(q.colour));
    }
    // Strip order: top left, top right, bottom left, bottom right; a loop
    // swaps the last two.
    const float pos[4][2] = { { x, y }, { x + w, y }, { x + w, y + h }, { x, y + h } };
    static const int strip[4] = { 0, 1, 3, 2 }, loop[4] = { 0, 1, 2, 3 };
    const int *order = outline ? loop : strip;
    resetvertexbuilder();
    // The attributes are declared in the order the loop writes them, position then texture
    // coordinate; both places must leave out the second when tc is null.
    defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
    if(tc) defvertexattrib(VATTRIB_TEXCOORD0, 2, GL_FLOAT);
    beginvertices(outline ? GL_LINE_LOOP : GL_TRIANGLE_STRIP);
    for(int i = 0; i < 4; i++)
    {
        vertexbuilder.data.put(reinterpret_cast<const uchar *>(pos[order[i]]), int(sizeof(pos[0])));
        if(tc) vertexbuilder.data.put(reinterpret_cast<const uchar *>(tc[order[i]]), int(sizeof(tc[0])));
    }
    drawvertices();
    disablevertexattribs();
    extraverts += 4;
}

void drawguiquad(float x, float y, float w, float h, int rotation, bool outline)
{
    if(rotation < 0) { emitquad(x, y, w, h, nullptr, outline); return; }
    static const float corners[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    float tc[4][2];
    // Starting at another corner turns the picture by quarter turns: with rotation 1 the top left
    // of the quad gets corner 1, (1, 0), so the image's top right appears there.
    for(int i = 0; i < 4; i++) memcpy(tc[i], corners[(rotation + i) & 3], sizeof(tc[i]));
    emitquad(x, y, w, h, tc, outline);
}

void drawguiquadtc(float x, float y, float w, float h, const float (*tc)[2]) { emitquad(x, y, w, h, tc, false); }

void guistring(const char *text, int x, int y, int colour, int alpha, int cursor, int maxwidth)
{
    if(guirecord)
    {
        guidrawntext &t = guirecord->texts.add();
        copytext(t.text, text, sizeof(t.text));
        t.x = x;
        t.y = y;
        t.colour = colour;
        t.alpha = alpha;
    }
    drawstring(text, x, y, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, alpha, cursor, maxwidth);
    // Whatever drawstring leaves bound or set, quads after a text again get the texture and colour
    // their caller chose.
    bindguitexture(boundtex);
    glColor4f(quadcolour[0], quadcolour[1], quadcolour[2], quadcolour[3]);
}

void drawguipicture(gltexture *t, float x, float y, float s)
{
    float w = t && t->xs > 0 ? float(t->xs) : 1, h = t && t->ys > 0 ? float(t->ys) : 1;
    // The longer side fills the square and the shorter is centred: a 128 x 64 picture with s = 100
    // has k = 0.78125, is drawn 100 x 50 and starts 25 below y.
    float k = s / (w > h ? w : h);
    w *= k;
    h *= k;
    bindguitexture(t);
    drawguiquad(x + (s - w) / 2, y + (s - h) / 2, w, h);
}

// --- The skin ------------------------------------------------------------------------
// Rectangles of the skin image in skin pixels (the image is read as 256 x 128
// whatever its size) and whether they tile.
enum { TILEX = 1, TILEY = 16 };
struct skinpatch
{
    short left, right, top, bottom;
    uchar flags;
};
// Entries 0 to 8 form the window frame, row by row from the top left; 9 is the filler above its
// top edge; 10 to 18 and 19 to 27 are two more frames of three by three. Callers pass these
// indices, and skinpass depends on tiling patches coming before those to their right or below.
static const skinpatch skinpatches[28] = {
    { 11, 23, 34, 56, 0 },         { 23, 229, 48, 56, TILEX },     { 229, 246, 34, 56, 0 },
    { 11, 23, 56, 104, TILEY },    { 23, 229, 56, 104, TILEX | TILEY }, { 229, 246, 56, 104, TILEY },
    { 11, 23, 104, 117, 0 },       { 23, 229, 104, 117, TILEX },   { 229, 246, 104, 117, 0 },
    { 119, 137, 34, 48, TILEX },
    { 23, 37, 7, 21, 0 },          { 37, 105, 7, 21, TILEX },      { 105, 119, 7, 21, 0 },
    { 23, 37, 21, 34, TILEY },     { 37, 105, 21, 34, TILEX | TILEY }, { 105, 119, 21, 34, TILEY },
    { 23, 37, 34, 48, 0 },         { 37, 105, 34, 48, TILEX },     { 105, 119, 34, 48, 0 },
    { 137, 151, 7, 21, 0 },        { 151, 215, 7, 21, TILEX },     { 215, 229, 7, 21, 0 },
    { 137, 151, 21, 34, TILEY },   { 151, 215, 21, 34, TILEX | TILEY }, { 215, 229, 21, 34, TILEY },
    { 137, 151, 34, 48, 0 },       { 151, 215, 34, 48, TILEX },    { 215, 229, 34, 48, 0 },
};
enum { SKINW = 256, SKINH = 128 };

// A patch drawn over (x, y, w, h): tiles of tw x th units from its top left,
// the last ones cut, their texture coordinates cut in proportion.
static void drawtiles(const skinpatch &p, float x, float y, float w, float h, float tw, float th)
{
    const float s1 = p.left / float(SKINW), s2 = p.right / float(SKINW);
    const float t1 = p.top / float(SKINH), t2 = p.bottom / float(SKINH);
    // The steps tw and th must be above zero or the loops would not end. With w = 100 and tw = 72
    // the second tile is 28 wide and shows 28/72 of the patch's width.
    for(float dy = 0; dy < h; dy += th)
    {
        float ch = h - dy < th ? h - dy : th, ct = t1 + (t2 - t1) * ch / th;
        for(float dx = 0; dx < w; dx += tw)
        {
            float cw = w - dx < tw ? w - dx : tw, cs = s1 + (s2 - s1) * cw / tw;
            const float tc[4][2] = { { s1, t1 }, { cs, t1 }, { cs, ct }, { s1, ct } };
            emitquad(x + dx, y + dy, cw, ch, tc, false);
        }
    }
}

static void skinpass(int first, int last, float cx, float cy, float w, float h, int px0, int py0)
{
    bool hasx = false, hasy = false;
    float remx1 = 0, remx2 = 0, remy1 = 0, remy2 = 0;
    for(int i = first; i <= last; i++)
    {
        const skinpatch &p = skinpatches[i];
        // One skin pixel is four GUI units, and skin pixel (px0, py0) lands on (cx, cy). With px0
        // = 23, patch 0 runs from cx - 48 to cx.
        float x1 = 4 * p.left + cx - 4 * px0, x2 = 4 * p.right + cx - 4 * px0;
        float y1 = 4 * p.top + cy - 4 * py0, y2 = 4 * p.bottom + cy - 4 * py0;
        // A tiling patch takes the width w instead of its own, and fixed patches to its right move
        // by the difference. In the frame the middle is 824 units wide, so for w = 400 the right
        // border moves left by 424 and starts at cx + 400. The next line and the height work the
        // same way.
        if(p.flags & TILEX) { hasx = true; remx1 = x1; remx2 = x2; }
        else if(hasx && x1 >= remx2) { float d = w - (remx2 - remx1); x1 += d; x2 += d; }
        if(p.flags & TILEY) { hasy = true; remy1 = y1; remy2 = y2; }
        else if(hasy && y1 >= remy2) { float d = h - (remy2 - remy1); y1 += d; y2 += d; }
        float pw = x2 - x1, ph = y2 - y1;
        // Keeps tiles of no size from reaching drawtiles, whose loops advance by pw and ph.
        if(pw <= 0 || ph <= 0) continue;
        float dw = p.flags & TILEX ? w : pw, dh = p.flags & TILEY ? h : ph;
        if(dw <= 0 || dh <= 0) continue;
        drawtiles(p, x1, y1, dw, dh, pw, ph);
    }
}

// The one or two colour and depth passes of a window's skin.
template<class F> static void skinpasses(bool twod, float alpha, const float light[3], F draw)
{
    bindguitexture(guiskintex());
    if(twod)
    {
        guicolour(1, 1, 1, alpha);
        draw();
        return;
    }
    // In the world the parts hidden behind scenery are drawn first, at half the alpha and unlit,
    // then the visible parts at full alpha with the window's light. The two depth tests never pass
    // for the same pixel as long as depth writes are off, as guiframe sets them.
    glDepthFunc(GL_GREATER);
    guicolour(1, 1, 1, alpha / 2);
    draw();
    glDepthFunc(GL_LEQUAL);
    guicolour(light[0], light[1], light[2], alpha);
    draw();
    // Back to the test guiframe chose for world windows, so the items drawn on the skin are not
    // hidden by scenery.
    glDepthFunc(GL_ALWAYS);
}

void drawskinpatches(int first, int last, float cx, float cy, float w, float h, int px0, int py0, bool twod,
                     float alpha, const float light[3])
{
    skinpasses(twod, alpha, light, [&]() { skinpass(first, last, cx, cy, w, h, px0, py0); });
}

void drawskinfiller(float x1, float x2, float y1, bool twod, float alpha, const float light[3])
{
    if(x2 <= x1) return;
    // The frame's corners begin 88 units above the contents but its top edge only 32, which leaves
    // a band 56 high. Patch 9, 18 x 14 skin pixels or 72 x 56 units, fills it.
    skinpasses(twod, alpha, light, [&]() { drawtiles(skinpatches[9], x1, y1, x2 - x1, 56, 72, 56); });
}

void drawskinbox(int x1, int y1, int x2, int y2)
{
    // Only the blend function is set here; enabling blending is left to the caller.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    glTranslatef(float(x1), float(y1), 0);
    float k = fontheight() / 128.0f, w = (x2 - x1) * k, h = (y2 - y1) * k;
    // The borders add 48 units on the left and 68 on the right, hence 116: the scale makes
    // contents and borders together as wide as the box.
    glScalef((x2 - x1) / (w + 116), (y2 - y1) / (h + 104), 1);
    static const float white[3] = { 1, 1, 1 };
    drawskinpatches(0, 8, 48, 52, w, h, 23, 56, true, 0.6f, white);
    drawskinfiller(48, 48 + w, -36, true, 0.6f, white);
    glPopMatrix();
}
