// Bitmap fonts defined by script, and the one layout walk that measuring,
// hit-testing, locating a character and drawing share.
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Builds bitmap fonts from script commands and lays out, measures and draws text with the selected
// one. The font command opens a definition that the commands after it extend; glyphs are stored by
// position, so the order of fontchar and fontskip calls decides which character each one serves.
// selectfont sets the current font, and savefont and restorefont stack that choice. textbounds,
// textindexat, textcursorpos and drawstring each run walktext with a visitor of their own, so tab
// stops and line breaks agree between them. Layout works before a font is selected, but drawing
// doesn't.
struct fontglyph
{
    // x, y, w and h locate the glyph in its texture, and tex is an index into the font's texs. The
    // offsets shift the quad from the pen, and advance moves the pen.
    short x, y, w, h, offsetx, offsety, advance, tex;
};

struct fontdef
{
    // Also the key in fonttable, so it has to live as long as the entry.
    char *name = nullptr;
    growarray<gltexture *> texs;
    growarray<fontglyph> glyphs;
    // firstcode is the character that glyphs[0] stands for. defaulth is the height the glyphs were
    // made at and scale the height they are shown at.
    int firstcode = 33, defaultw = 0, defaulth = 0, scale = 0;
};

// Fonts are never removed while the program runs; the table frees them at exit.
struct fonttable_t : chaintable<const char *, fontdef *>
{
    fonttable_t() : chaintable(1024) {}
    ~fonttable_t()
    {
        each([](const char *, fontdef *f) { free(f->name); delete f; });
    }
};
static fonttable_t fonttable;
// While definingfont is null, the commands that extend a font do nothing.
static fontdef *currentfont = nullptr, *definingfont = nullptr;
// The index into the defining font's texs that the next fontchar records.
static int glyphtexture = 0;
static growarray<fontdef *> fontstack;

// Until start-up selects a font, text is laid out in cells of this size so
// that layout callers still get sensible numbers; nothing is drawn.
enum { STANDINW = 32, STANDINH = 64 };

static fontdef *findfont(const char *name) { return fonttable.find(name, nullptr); }

// Defining a known name again reuses its object, so pointers held in currentfont and fontstack
// stay valid.
static fontdef *makefont(const char *name)
{
    fontdef *f = findfont(name);
    if(f) return f;
    f = new fontdef;
    f->name = dupstring(name);
    // Keyed by the font's own copy of the name, not by the caller's string.
    fonttable[f->name] = f;
    return f;
}

static void fontcmd(char *name, char *tex, int *defaultw, int *defaulth)
{
    // A font has to be drawable: a texture to sample and a height to scale by.
    gltexture *t = texturebyname(tex, false, true, true);
    if(!t || *defaulth <= 0)
    {
        consoleprint(CON_ERROR, "font %s needs a texture and a height above 0", name);
        // Without this, the fontchar lines that follow would be added to the font defined before.
        definingfont = nullptr;
        return;
    }
    fontdef *f = makefont(name);
    f->texs.setsize(0);
    f->texs.add(t);
    f->glyphs.setsize(0);
    f->firstcode = 33;
    f->defaultw = *defaultw;
    f->defaulth = *defaulth;
    f->scale = *defaulth;
    definingfont = f;
    glyphtexture = 0;
}
SCRIPTCOMMAND("font", "ssii", fontcmd);

static void fontoffset(char *text)
{
    // Text starting with "a" makes the first glyph serve code 97.
    if(definingfont) definingfont->firstcode = uchar(text[0]);
}
SCRIPTCOMMAND("fontoffset", "s", fontoffset);

static void fontscale(int *n)
{
    // Changes the shown size only: 32 on a default height of 64 halves the glyphs and their
    // spacing.
    if(definingfont) definingfont->scale = *n > 0 ? *n : definingfont->defaulth;
}
SCRIPTCOMMAND("fontscale", "i", fontscale);

static void fonttex(char *tex)
{
    if(!definingfont) return;
    gltexture *t = texturebyname(tex, false, true, true);
    if(!t) return;
    // A texture already in the font is selected again, not added twice. One that isn't found
    // leaves the previous choice in place.
    for(int i = 0; i < definingfont->texs.length(); i++) if(definingfont->texs[i] == t) { glyphtexture = i; return; }
    glyphtexture = definingfont->texs.length();
    definingfont->texs.add(t);
}
SCRIPTCOMMAND("fonttex", "s", fonttex);

static void fontchar(int *x, int *y, int *w, int *h, int *offsetx, int *offsety, int *advance)
{
    if(!definingfont) return;
    fontglyph &g = definingfont->glyphs.add();
    g.x = short(*x);
    g.y = short(*y);
    // Zero sizes take the font's defaults. The width must be settled before the advance, which
    // defaults to offsetx plus width: 2 and 30 give 32.
    g.w = short(*w ? *w : definingfont->defaultw);
    g.h = short(*h ? *h : definingfont->defaulth);
    g.offsetx = short(*offsetx);
    g.offsety = short(*offsety);
    g.advance = short(*advance ? *advance : *offsetx + g.w);
    g.tex = short(glyphtexture);
}
SCRIPTCOMMAND("fontchar", "iiiiiii", fontchar);

// Adds empty entries to keep later glyphs on their codes. Their zero advance makes charwidth
// return 0, so the layout passes over them. In a new font starting at 33, skipping 3 means that
// the next fontchar defines code 36.
static void fontskip(int *n)
{
    if(!definingfont) return;
    for(int i = 0; i < (*n > 1 ? *n : 1); i++)
    {
        fontglyph &g = definingfont->glyphs.add();
        memset(&g, 0, sizeof(g));
    }
}
SCRIPTCOMMAND("fontskip", "i", fontskip);

static void fontalias(char *dst, char *src)
{
    fontdef *s = findfont(src);
    // An alias of a font to itself would empty it while copying.
    if(!s || !strcmp(dst, src)) return;
    // The alias gets its own glyph list and settings but shares the texture objects, so later
    // changes to either font don't reach the other.
    fontdef *d = makefont(dst);
    d->texs.setsize(0);
    for(gltexture *t : s->texs) d->texs.add(t);
    d->glyphs.setsize(0);
    for(const fontglyph &g : s->glyphs) d->glyphs.add(g);
    d->firstcode = s->firstcode;
    d->defaultw = s->defaultw;
    d->defaulth = s->defaulth;
    d->scale = s->scale;
    // Commands after the alias extend the copy, with its last texture selected.
    definingfont = d;
    glyphtexture = d->texs.length() - 1;
}
SCRIPTCOMMAND("fontalias", "ss", fontalias);

// An unknown name returns false and keeps the current font.
bool selectfont(const char *name)
{
    fontdef *f = findfont(name);
    if(!f) return false;
    currentfont = f;
    return true;
}

// May push null when no font is selected yet; restorefont then brings back that state.
void savefont() { fontstack.add(currentfont); }

bool restorefont()
{
    if(fontstack.empty()) return false;
    currentfont = fontstack.pop();
    return true;
}

void reloadfonts()
{
    // Aliases share textures: each is given a new GL object once.
    growarray<gltexture *> done;
    bool ok = true;
    fonttable.each([&](const char *, fontdef *f) {
        for(gltexture *t : f->texs)
        {
            // Failures are collected, so the remaining textures are still tried before the error
            // is raised.
            if(t == notexture || done.find(t) >= 0) continue;
            done.add(t);
            if(!restoretexture(t)) ok = false;
        }
    });
    if(!ok) fatalerror("failed to reload font texture");
}

// --- Metrics of the current font ---------------------------------------------

int fontheight() { return currentfont ? currentfont->scale : STANDINH; }

// The division is sound because fontcmd refuses heights of 0 or less and fontalias copies from a
// font that passed that test.
static float glyphscale() { return currentfont ? float(currentfont->scale) / currentfont->defaulth : 1.0f; }

static float spacewidth() { return currentfont ? currentfont->defaultw * glyphscale() : float(STANDINW); }

static const fontglyph *findglyph(uchar c)
{
    if(!currentfont) return nullptr;
    // With firstcode 33, "A" (65) is entry 32. Codes outside the list give null.
    int n = int(c) - currentfont->firstcode;
    return n >= 0 && n < currentfont->glyphs.length() ? &currentfont->glyphs[n] : nullptr;
}

// Width of a character; 0 when it has no printing glyph.
static float charwidth(uchar c)
{
    if(!currentfont) return c > ' ' ? float(STANDINW) : 0.0f;
    const fontglyph *g = findglyph(c);
    return g ? g->advance * glyphscale() : 0.0f;
}

// Halves the height as an integer first, so a height of 33 gives 64, not 66. tabifiedcount repeats
// this formula and has to match it.
static float tabwidth() { return float(4 * (fontheight() / 2)); }

static float nexttabstop(float x)
{
    float t = tabwidth();
    // Steps forward even from a stop: with stops every 128, x = 100 goes to 128 and x = 128 to
    // 256.
    return (int(x / t) + 1) * t;
}

// --- The layout walk ----------------------------------------------------------
// The visitor's hooks return true to end the walk:
//   at(i, x, y)       before the byte at i is handled, and again before each
//                     byte that is laid out within a word (inword true)
//   moved(i, x, y)    after a tab, a space or a character moved the pen
//   lineend(i, x, y)  at a newline, before the pen returns (y is the new line)
//   wrapped(i, x, y)  at a break before a word, likewise
//   colour(code)      a colour code
//   glyph(c, x, y)    a character with a printing glyph is placed
//   end(i, x, y)      the terminating 0 is reached
template<class V> static void walktext(const char *text, int maxwidth, V &v)
{
    const uchar *str = reinterpret_cast<const uchar *>(text);
    const float scale = float(fontheight());
    float x = 0, y = 0;
    int i = 0;
    for(; str[i]; i++)
    {
        uchar c = str[i];
        if(v.at(i, x, y, false)) return;
        if(c == '\t') { x = nexttabstop(x); if(v.moved(i, x, y)) return; }
        else if(c == ' ') { x += spacewidth(); if(v.moved(i, x, y)) return; }
        else if(c == '\n')
        {
            // The hooks get the pen's x from the finished row, so it is saved before the reset.
            float linex = x;
            y += scale;
            x = 0;
            if(v.lineend(i, linex, y)) return;
        }
        else if(c == '\f') { if(str[i + 1]) v.colour(str[++i]); }
        else
        {
            float cw = charwidth(c);
            // Bytes without a printing glyph neither move the pen nor reach the visitor's glyph
            // hook.
            if(cw <= 0) continue;
            if(maxwidth < 0)
            {
                v.glyph(c, x, y);
                x += cw;
                if(v.moved(i, x, y)) return;
                continue;
            }
            // Measure the word ahead: it stops at bytes without a printing
            // glyph, after 18 characters, or where it would pass maxwidth.
            int j = i;
            // The first character is accepted whatever its width, so the walk advances even when
            // maxwidth is narrower than one character.
            float w = cw;
            for(;;)
            {
                uchar n = str[j + 1];
                if(!n) break;
                if(n == '\f')
                {
                    if(str[j + 2]) { j += 2; continue; }
                    // Takes in the trailing \f so that the placing loop below consumes it.
                    j++;
                    break;
                }
                float nw = charwidth(n);
                if(j - i > 16 || nw <= 0 || w + nw > maxwidth) break;
                w += nw;
                j++;
            }
            // In cells of 32 with maxwidth 200, "abc def" has the pen at 128 before "def"; 128 +
            // 96 is over 200, so the word starts a new row. The test on i prevents an empty row
            // above the first word.
            if(x + w > maxwidth && i != 0)
            {
                float linex = x;
                y += scale;
                x = 0;
                if(v.wrapped(i, linex, y)) return;
            }
            for(; i <= j; i++)
            {
                if(v.at(i, x, y, true)) return;
                uchar b = str[i];
                if(b == '\f') { if(str[i + 1]) v.colour(str[++i]); continue; }
                v.glyph(b, x, y);
                x += charwidth(b);
                if(v.moved(i, x, y)) return;
            }
            // The loop ends at j + 1, and the outer i++ would then skip a byte.
            i = j;
        }
    }
    v.end(i, x, y);
}

// Hooks that do nothing, for visitors to override.
struct textvisitor
{
    // These hooks are not virtual. walktext is compiled for the visitor's own type, where a member
    // of the same name hides the one here, so a misspelt hook compiles but is not called.
    bool at(int, float, float, bool) { return false; }
    bool moved(int, float, float) { return false; }
    bool lineend(int, float, float) { return false; }
    bool wrapped(int, float, float) { return false; }
    void colour(uchar) {}
    void glyph(uchar, float, float) {}
    void end(int, float, float) {}
};

// Keeps the widest of the rows as each one ends. Trailing spaces count, so "abc def" wrapped as in
// walktext's example measures 128 wide. Empty text is 0 wide and one font height high.
struct measurer : textvisitor
{
    float width = 0, height = 0;
    bool lineend(int, float x, float) { if(x > width) width = x; return false; }
    bool wrapped(int, float x, float) { if(x > width) width = x; return false; }
    void end(int, float x, float y)
    {
        if(x > width) width = x;
        height = y + fontheight();
    }
};

void textbounds(const char *text, float &width, float &height, int maxwidth)
{
    measurer m;
    walktext(text, maxwidth, m);
    width = m.width;
    height = m.height;
}

float textwidth(const char *text)
{
    // Without wrapping, newlines still break, so this is the width of the widest line.
    float w, h;
    textbounds(text, w, h, -1);
    return w;
}

struct hittester : textvisitor
{
    float hitx, hity;
    int found = -1;
    hittester(float hx, float hy) : hitx(hx), hity(hy) {}
    bool moved(int i, float x, float y)
    {
        // Takes the first byte whose right edge reaches hitx: in cells of 32, hitx 40 gives index
        // 1. No lower bound on hity is needed, as rows above the hit have been passed and a
        // negative hity falls on the first row.
        if(hity < y + fontheight() && x >= hitx) { found = i; return true; }
        return false;
    }
    bool lineend(int i, float, float y)
    {
        // y is already the next row's top, so the hit lies right of the finished line and gives
        // the index of its newline.
        if(hity < y) { found = i; return true; }
        return false;
    }
    bool wrapped(int i, float, float y)
    {
        // i is the first byte of the word that moved down, so i - 1 is the last one on the row
        // above.
        if(hity < y) { found = i - 1; return true; }
        return false;
    }
    // A position past all the text gives its length.
    void end(int i, float, float) { found = i; }
};

int textindexat(const char *text, float hitx, float hity, int maxwidth)
{
    hittester h(hitx, hity);
    walktext(text, maxwidth, h);
    return h.found;
}

struct locator : textvisitor
{
    int index;
    float x = 0, y = 0;
    explicit locator(int n) : index(n) {}
    bool at(int i, float px, float py, bool)
    {
        if(i != index) return false;
        x = px;
        y = py;
        return true;
    }
    void end(int i, float px, float py)
    {
        // An index at or past the end gives the end position, so callers may pass a column beyond
        // the text.
        if(index >= i) { x = px; y = py; }
    }
};

void textcursorpos(const char *text, int index, float &x, float &y, int maxwidth)
{
    locator l(index);
    walktext(text, maxwidth, l);
    x = l.x;
    y = l.y;
}

static int tabifiedcount(const char *text, int n)
{
    // Counts the tabs that bring the text to column n. With tabs of 128 and n = 2 the limit is
    // 255: a width of 100 goes to 128, then 256, so 2 tabs are added. Text already past the limit
    // gets none.
    int limit = (n > 0 ? n : 0) * (4 * (fontheight() / 2)) - 1, w = int(textwidth(text)), k = 0;
    int tab = 4 * (fontheight() / 2);
    if(tab <= 0) return 0;
    while(w <= limit) { w = (w / tab + 1) * tab; k++; }
    return k;
}

static void tabify(char *text, int *n)
{
    int k = tabifiedcount(text, *n), len = int(strlen(text));
    char *result = static_cast<char *>(checkedalloc(len + k + 1));
    memcpy(result, text, len);
    memset(result + len, '\t', k);
    result[len + k] = '\0';
    resultstring(result);
}
SCRIPTCOMMAND("tabify", "si", tabify);

// --- Drawing ------------------------------------------------------------------

static const uchar textcolours[8][3] = {
    { 64, 255, 128 }, { 96, 160, 255 }, { 255, 192, 64 }, { 255, 64, 64 },
    { 128, 128, 128 }, { 192, 64, 192 }, { 255, 128, 0 }, { 255, 255, 255 }
};

struct drawer : textvisitor
{
    int left, top, r, g, b, a, cursor;
    bool colours;
    gltexture *bound;
    // Saved colour codes. The entry at stacktop is the one in force, and the push test keeps that
    // index at 9 or below.
    uchar stack[10];
    int stacktop = 0;
    float cursorx, cursory;

    void flush() { drawvertices(); }

    void setcolour(uchar code)
    {
        // Any other code, including the "c" that drawstring puts at the bottom of the stack, means
        // the caller's own colour.
        if(code >= '0' && code <= '7')
            glColor4ub(textcolours[code - '0'][0], textcolours[code - '0'][1], textcolours[code - '0'][2], uchar(a));
        else glColor4ub(uchar(r), uchar(g), uchar(b), uchar(a));
    }

    bool at(int i, float x, float y, bool)
    {
        // A word's first byte is reported before and after a break, and the later report wins, so
        // the mark follows a wrapped word to its new row.
        if(i == cursor) { cursorx = x; cursory = y; }
        return false;
    }

    void colour(uchar code)
    {
        if(!colours) return;
        if(code == 's')
        {
            // Pushes a copy of the current code, which the next colour code overwrites and "r"
            // then uncovers.
            if(stacktop < 9) { stack[stacktop + 1] = stack[stacktop]; stacktop++; }
            return;
        }
        // Colour is GL state and not part of the vertices, so quads still waiting must be drawn
        // before it changes.
        flush();
        if(code == 'r') { if(stacktop > 0) stacktop--; }
        else stack[stacktop] = code;
        setcolour(stack[stacktop]);
    }

    // Emits one character's quad, switching textures when the glyph asks.
    void quad(uchar c, float px, float py)
    {
        const fontglyph *gl = findglyph(c);
        if(!gl || gl->tex < 0 || gl->tex >= currentfont->texs.length()) return;
        gltexture *t = currentfont->texs[gl->tex];
        if(t != bound)
        {
            // Waiting quads belong to the old texture and have to be drawn before the new one is
            // bound.
            flush();
            bound = t;
            glBindTexture(GL_TEXTURE_2D, t->id);
        }
        float s = glyphscale(), tw = t->w > 0 ? float(t->w) : 1.0f, th = t->h > 0 ? float(t->h) : 1.0f;
        float x1 = px + gl->offsetx * s, y1 = py + gl->offsety * s;
        float x2 = px + (gl->offsetx + gl->w) * s, y2 = py + (gl->offsety + gl->h) * s;
        float s1 = gl->x / tw, t1 = gl->y / th, s2 = (gl->x + gl->w) / tw, t2 = (gl->y + gl->h) / th;
        // Position then texture coordinates for each corner, in the order that drawstring declares
        // the attributes.
        const float v[16] = { x1, y1, s1, t1, x2, y1, s2, t1, x2, y2, s2, t2, x1, y2, s1, t2 };
        vertexbuilder.data.put(reinterpret_cast<const uchar *>(v), int(sizeof(v)));
    }

    void glyph(uchar c, float x, float y) { quad(c, left + x, top + y); }

    void end(int i, float x, float y)
    {
        if(cursor >= i) { cursorx = x; cursory = y; }
    }
};

void drawstring(const char *text, int left, int top, int r, int g, int b, int a, int cursor, int maxwidth)
{
    if(!currentfont || currentfont->texs.empty()) return;
    drawer d;
    d.left = left;
    d.top = top;
    d.r = r;
    d.g = g;
    d.b = b;
    // A negative alpha turns colour codes off and its size is used as the alpha; the codes are
    // still skipped by the layout.
    d.colours = a >= 0;
    d.a = a < 0 ? -a : a;
    d.cursor = cursor;
    d.stack[0] = 'c';
    // Where the mark goes if no hook reports the cursor's index: half a font height left of the
    // text.
    d.cursorx = float(-(fontheight() / 2));
    d.cursory = 0;
    d.bound = currentfont->texs[0];

    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, d.bound->id);
    glColor4ub(uchar(r), uchar(g), uchar(b), uchar(d.a));
    resetvertexbuilder();
    defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
    defvertexattrib(VATTRIB_TEXCOORD0, 2, GL_FLOAT);
    beginvertices(GL_QUADS);
    walktext(text, maxwidth, d);
    d.flush();

    // The cursor mark blinks: 250 ms on, 250 ms off.
    if(cursor >= 0 && (elapsedmillis / 250) & 1)
    {
        // Colour codes in the text may have left another colour set.
        glColor4ub(uchar(r), uchar(g), uchar(b), uchar(d.a));
        // A mark that would start at or beyond the right limit moves to the start of the next row.
        if(maxwidth >= 0 && d.cursorx >= maxwidth)
        {
            d.cursorx = 0;
            d.cursory += fontheight();
        }
        // A font without a printing '_' shows no mark.
        if(findglyph('_'))
        {
            d.quad('_', left + d.cursorx, top + d.cursory);
            d.flush();
        }
    }
    disablevertexattribs();
}

void drawtextf(const char *fmt, int left, int top, ...)
{
    char buf[260];
    va_list args;
    va_start(args, top);
    // Longer results are cut to 259 characters and still terminated.
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    drawstring(buf, left, top, 255, 255, 255, 255);
}
