// Fonts: the least the engine needs until the font code lands. `font` and
// `fontchar` define bitmap fonts (glyphs are cells of the font's texture,
// from character 33 on); text is drawn as one textured quad a glyph, with the
// colour codes "\f0".."\f7" and line breaks.
#include "engine/gui/gui.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <cstring>

struct glyph
{
    short x, y, w, h, offsetx, offsety, advance;
};

struct fontdef
{
    char *name;
    gltexture *tex;
    int defaultw, defaulth;
    growarray<glyph> glyphs;
};
static growarray<fontdef *> fonts;
static fontdef *curfont = nullptr, *definingfont = nullptr;

enum { FIRSTCHAR = 33, STANDINFONTW = 32, STANDINFONTH = 64 };

static void fontcmd(char *name, char *tex, int *defaultw, int *defaulth)
{
    fontdef *f = nullptr;
    for(fontdef *d : fonts) if(!strcmp(d->name, name)) f = d;
    if(!f)
    {
        f = new fontdef;
        f->name = dupstring(name);
        fonts.add(f);
    }
    f->tex = texturebyname(tex, false, true, true);
    f->glyphs.setsize(0);
    f->defaultw = *defaultw;
    f->defaulth = *defaulth;
    definingfont = f;
}
SCRIPTCOMMAND("font", "ssii", fontcmd);

static void fontchar(int *x, int *y, int *w, int *h, int *offsetx, int *offsety, int *advance)
{
    if(!definingfont) return;
    glyph &g = definingfont->glyphs.add();
    g.x = short(*x);
    g.y = short(*y);
    g.w = short(*w ? *w : definingfont->defaultw);
    g.h = short(*h ? *h : definingfont->defaulth);
    g.offsetx = short(*offsetx);
    g.offsety = short(*offsety);
    g.advance = short(*advance ? *advance : *offsetx + g.w);
}
SCRIPTCOMMAND("fontchar", "iiiiiii", fontchar);

bool selectfont(const char *name)
{
    for(fontdef *f : fonts) if(!strcmp(f->name, name)) { curfont = f; return true; }
    return false;
}

void reloadfonts()
{
    for(fontdef *f : fonts) if(f->tex) reloadtexturebyname(f->tex->name);
}

int fontheight() { return curfont ? curfont->defaulth : STANDINFONTH; }

static const glyph *findglyph(uchar c)
{
    if(!curfont || c < FIRSTCHAR || c - FIRSTCHAR >= curfont->glyphs.length()) return nullptr;
    return &curfont->glyphs[c - FIRSTCHAR];
}

static int charadvance(uchar c)
{
    const glyph *g = findglyph(c);
    if(g) return g->advance;
    return curfont ? curfont->defaultw : STANDINFONTW;
}

// Walks the text as it is laid out: calls visit(c, x, y) for each drawn
// character, skips colour codes, breaks lines at "\n" and at maxwidth.
template<class F> static void layout(const char *text, int maxwidth, F visit, float &width, float &height)
{
    int x = 0, y = 0, widest = 0;
    for(const uchar *c = (const uchar *)text; *c; c++)
    {
        if(*c == '\f') { if(c[1]) c++; continue; }
        if(*c == '\n') { x = 0; y += fontheight(); continue; }
        int advance = *c == '\t' ? 4 * charadvance(' ') : charadvance(*c);
        if(maxwidth > 0 && x > 0 && x + advance > maxwidth) { x = 0; y += fontheight(); }
        visit(*c, x, y);
        x += advance;
        if(x > widest) widest = x;
    }
    width = float(widest);
    height = float(y + fontheight());
}

float textwidth(const char *text)
{
    float w, h;
    layout(text, -1, [](uchar, int, int) {}, w, h);
    return w;
}

void textbounds(const char *text, float &width, float &height, int maxwidth)
{
    layout(text, maxwidth, [](uchar, int, int) {}, width, height);
}

static void textcolour(uchar code, int r, int g, int b, int a)
{
    static const uchar colours[8][3] = {
        { 64, 255, 128 }, { 96, 160, 255 }, { 255, 192, 64 }, { 255, 64, 64 },
        { 128, 128, 128 }, { 192, 64, 192 }, { 255, 128, 0 }, { 255, 255, 255 }
    };
    if(code >= '0' && code <= '7') glColor4ub(colours[code - '0'][0], colours[code - '0'][1], colours[code - '0'][2], uchar(a));
    else glColor4ub(uchar(r), uchar(g), uchar(b), uchar(a));
}

void drawstring(const char *text, int left, int top, int r, int g, int b, int a, int cursor, int maxwidth)
{
    if(!curfont || !curfont->tex || !curfont->tex->id) return;
    gltexture *tex = curfont->tex;
    glBindTexture(GL_TEXTURE_2D, tex->id);
    textcolour(0, r, g, b, a);
    // Colour codes are handled in the drawing walk; layout() only skips them.
    const char *next = text;
    float w, h;
    glBegin(GL_QUADS);
    layout(text, maxwidth, [&](uchar c, int x, int y) {
        // Apply the colour codes that come before this character.
        while(*next && (uchar)*next != c)
        {
            if(*next == '\f' && next[1]) { glEnd(); textcolour(uchar(next[1]), r, g, b, a); glBegin(GL_QUADS); next += 2; }
            else next++;
        }
        if(*next) next++;
        const glyph *gl = findglyph(c);
        if(!gl) return;
        float x1 = float(left + x + gl->offsetx), y1 = float(top + y + gl->offsety);
        float u1 = float(gl->x) / tex->w, v1 = float(gl->y) / tex->h;
        float u2 = float(gl->x + gl->w) / tex->w, v2 = float(gl->y + gl->h) / tex->h;
        glTexCoord2f(u1, v1); glVertex2f(x1, y1);
        glTexCoord2f(u2, v1); glVertex2f(x1 + gl->w, y1);
        glTexCoord2f(u2, v2); glVertex2f(x1 + gl->w, y1 + gl->h);
        glTexCoord2f(u1, v2); glVertex2f(x1, y1 + gl->h);
    }, w, h);
    glEnd();
    glColor4ub(255, 255, 255, 255);
}
