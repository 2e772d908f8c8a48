// What the editing player sees of the editor in the 3D view and on the HUD:
// the face under the cursor, the selection with its grid, origin marker,
// face sub-selection and box, and the strip of recently used textures
// while edittex steps through them.
#include "engine/editor/editor.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/hud/hud.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"
#include "engine/gui/gui.h"

#include <GL/gl.h>
#include <algorithm>

// --- Outlines --------------------------------------------------------------------------------

void faceoutlinecorners(int orient, const vec3 &corner, const vec3 &size, vec3 out[4])
{
    // An orient holds the axis in its upper bits and the side in its lowest. With outline on, the
    // face is moved 0.2 units outward, clear of the surface it marks. The corners come in order
    // round the face, as a line loop needs.
    int d = orient >> 1, dc = orient & 1, r = rowaxis[d], c = columnaxis[d];
    vec3 p = corner;
    p[d] += dc * size[d] + (outline ? (dc ? 0.2f : -0.2f) : 0.0f);
    out[0] = p;
    p[r] += size[r];
    out[1] = p;
    p[c] += size[c];
    out[2] = p;
    p[r] -= size[r];
    out[3] = p;
}

void drawfaceoutline(int orient, const vec3 &corner, const vec3 &size)
{
    vec3 v[4];
    faceoutlinecorners(orient, corner, size, v);
    glBegin(GL_LINE_LOOP);
    for(const vec3 &p : v) glVertex3f(p.x, p.y, p.z);
    glEnd();
    extraverts += 4;
}

// scale stretches the size from corner, not about the middle. Drawing six faces draws each box
// edge twice.
void drawboxoutline(const vec3 &corner, const vec3 &size, float scale)
{
    vec3 s = size * scale;
    for(int orient = 0; orient < 6; orient++) drawfaceoutline(orient, corner, s);
}

// The grid lines over the face orient of the box of s cells of edge g at o;
// they start one cell in from the origin's edges.
static void drawgridoutline(int orient, const ivec3 &origin, const ivec3 &cells, int g)
{
    int d = orient >> 1, dc = orient & 1, r = rowaxis[d], c = columnaxis[d];
    vec3 o(origin.x, origin.y, origin.z);
    o[d] += dc * cells[d] * g + (outline ? (dc ? 0.2f : -0.2f) : 0.0f);
    float x0 = o[r], y0 = o[c];
    int xs = cells[r], ys = cells[c];
    glBegin(GL_LINES);
    for(int x = 0; x < xs; x++)
    {
        // Stepping before drawing leaves out the line at the origin: 4 cells of 16 give lines at
        // 16, 32, 48 and 64. o[c] is put back each time so the second loop starts from the
        // origin's row.
        o[r] += g;
        glVertex3f(o.x, o.y, o.z);
        o[c] += ys * g;
        glVertex3f(o.x, o.y, o.z);
        o[c] = y0;
    }
    for(int y = 0; y < ys; y++)
    {
        o[c] += g;
        o[r] = x0;
        glVertex3f(o.x, o.y, o.z);
        o[r] += xs * g;
        glVertex3f(o.x, o.y, o.z);
    }
    glEnd();
    extraverts += 2 * (xs + ys);
}

// A quarter of the grid, at most 2 units: grid 4 gives 1, and 8 or more gives 2.
float originmarkeredge(int grid)
{
    float k = grid * 0.25f;
    return k >= 2 ? 2 : k;
}

// Selection lines draw with the plain shader where shaders are in use.
static void usenotexture(bool glsl)
{
    // The fixed path has no shader to switch, and a shader that is not found leaves the current
    // one in use.
    if(!lineshader || renderpath == RENDER_FIXED) return;
    if(shaderdef *s = findshader(glsl && pathusesglsl() ? "notextureglsl" : "notexture")) useshader(s);
}

void drawselection()
{
    // Runs first because the outlines below read the cursor's cell and face.
    updateeditcursor();
    bool hidden = guihittest() || blendpaintmode;
    // The overlay goes on with the blending it had.
    GLboolean blended = glIsEnabled(GL_BLEND);
    // The current blend functions are saved here and restored at the end, as the lines themselves
    // are added onto the picture with GL_ONE, GL_ONE.
    GLint blendsrc = GL_ONE, blenddst = GL_ZERO;
    glGetIntegerv(GL_BLEND_SRC, &blendsrc);
    glGetIntegerv(GL_BLEND_DST, &blenddst);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    usenotexture(true);
    drawentityselection(entmoving != 0);
    pushdepthbias(GL_POLYGON_OFFSET_LINE);

    // The cursor's face is hidden while a selection is moved, an entity is hovered, the pointer is
    // on the GUI or blend painting is on. The selection below is drawn regardless.
    if(!moving && hoverent < 0 && !hidden)
    {
        if(hmapedit == 1) glColor3ub(0, hmapcursor ? 255 : 40, 0);
        else glColor3ub(120, 120, 120);
        float g = float(cursorgrid);
        drawfaceoutline(cursororient, vec3(cursorcube.x, cursorcube.y, cursorcube.z), vec3(g, g, g));
    }
    if(selectionactive)
    {
        const selinfo &sel = editsel;
        int d = dimension(sel.orient);
        glColor3ub(50, 50, 50);
        drawgridoutline(sel.orient, sel.o, sel.s, sel.grid);

        glColor3ub(200, 0, 0);
        // Shifting by half the edge centres the marker on the selection's origin: with a cursor
        // grid of 16 it reaches 1 unit to either side.
        float k = originmarkeredge(cursorgrid);
        drawboxoutline(vec3(sel.o.x, sel.o.y, sel.o.z) - vec3(k / 2, k / 2, k / 2), vec3(k, k, k));

        glColor3ub(200, 200, 200);
        vec3 start(sel.o.x, sel.o.y, sel.o.z), size(sel.s.x, sel.s.y, sel.s.z);
        // cx, cy, cxs and cys count half cells: with a cursor grid of 16, cx 1 and cxs 3 start the
        // outline 8 units in and make it 24 long.
        float half = cursorgrid * 0.5f;
        start[rowaxis[d]] += half * sel.cx;
        start[columnaxis[d]] += half * sel.cy;
        size[rowaxis[d]] = half * sel.cxs;
        size[columnaxis[d]] = half * sel.cys;
        size[d] *= cursorgrid;
        drawfaceoutline(sel.orient, start, size);

        if(hmapedit == 1) glColor3ub(0, 120, 0);
        else glColor3ub(0, 0, 120);
        drawboxoutline(vec3(sel.o.x, sel.o.y, sel.o.z), vec3(sel.s.x, sel.s.y, sel.s.z) * float(sel.grid));
    }

    popdepthbias(GL_POLYGON_OFFSET_LINE);
    usenotexture(false);
    glBlendFunc(GLenum(blendsrc), GLenum(blenddst));
    if(!blended) glDisable(GL_BLEND);
}

// --- The strip of recent textures --------------------------------------------------------------

int texturepanellayout(int w, int h, texturepanelslot out[7])
{
    // Places up to seven entries round recentindex, the current one in the middle and larger, and
    // returns how many were filled. Positions past either end of the list take up their height but
    // give no slot, so the current entry stays near the middle.
    int n = 0, y = 50;
    for(int i = 0; i < 7; i++)
    {
        int s = i == 3 ? 285 : 220, entry = recentindex + i - 3;
        if(entry >= 0 && entry < recenttextures.length() && h > 0)
        {
            // Coordinates assume a screen 1800 units high, so the width is scaled to match: 1920 x
            // 1080 gives 3200, and a slot of 220 starts at 3200 - 220 - 50 = 2930. The product is
            // taken in 64 bits to avoid overflow.
            out[n++] = { entry, int(int64_t(w) * 1800 / h) - s - 50, y, s };
            // The frame's inset carries over to the following slots.
            y += 5;
        }
        y += s + 10;
    }
    return n;
}

static shaderdef *rgbonlyshader = nullptr;

static void drawpanelquad(float x, float y, float r, const float tc[4][2])
{
    glBegin(GL_TRIANGLE_STRIP);
    // tc runs round the quad while a triangle strip goes row by row, so the last two corners are
    // exchanged.
    static const int order[4] = { 0, 1, 3, 2 };
    const float pos[4][2] = { { x, y }, { x + r, y }, { x, y + r }, { x + r, y + r } };
    for(int k = 0; k < 4; k++)
    {
        glTexCoord2f(tc[order[k]][0], tc[order[k]][1]);
        glVertex2f(pos[k][0], pos[k][1]);
    }
    glEnd();
}

// Null means the slot has no texture of this type; one that is listed but not loaded gives
// notexture.
static gltexture *firstslottexture(const slot &s, int type)
{
    for(const slottex &t : s.textures)
        if(t.type == type) return t.texture ? t.texture : notexture;
    return nullptr;
}

static void drawpanelentry(const texturepanelslot &e, float a)
{
    vslot &v = vslotat(int(recenttextures[e.entry]), true);
    slot &sl = *v.slot;
    gltexture *t = sl.textures.empty() || !sl.textures[0].texture ? notexture : sl.textures[0].texture;
    if(!t) return;
    gltexture *glow = sl.texmask & (1 << TEX_GLOW) ? firstslottexture(sl, TEX_GLOW) : nullptr;
    gltexture *layertex = nullptr;
    vslot *layer = nullptr;
    if(v.layer)
    {
        layer = &vslotat(v.layer, true);
        const slot &ls = *layer->slot;
        layertex = ls.textures.empty() || !ls.textures[0].texture ? notexture : ls.textures[0].texture;
    }
    // The shorter side of the texture repeats so that its proportions hold: at 512 x 256, sy is
    // 0.5 and the vertical coordinate runs 0..2. The lower limit of 1 guards the divisions.
    float tw = std::max(t->xs, 1), th = std::max(t->ys, 1);
    float sx = std::min(1.0f, tw / th), sy = std::min(1.0f, th / tw);
    float tc[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    float xo = v.offsetx, yo = v.offsety;
    // The offset is turned together with the coordinates. Rotations 1 and 3 swap the axes, 2 to 4
    // flip the horizontal, and 1, 2 and 5 flip the vertical; so 2 is a half turn, and 4 and 5 are
    // plain mirrors.
    if(v.rotation)
    {
        if((v.rotation & 5) == 1)
        {
            std::swap(xo, yo);
            for(auto &c : tc) std::swap(c[0], c[1]);
        }
        if(v.rotation >= 2 && v.rotation <= 4)
        {
            xo = -xo;
            for(auto &c : tc) c[0] = -c[0];
        }
        if(v.rotation <= 2 || v.rotation == 5)
        {
            yo = -yo;
            for(auto &c : tc) c[1] = -c[1];
        }
    }
    for(auto &c : tc)
    {
        // Offsets are in texels, so they are divided by the texture's size to become coordinates.
        c[0] = c[0] / sx - xo / tw;
        c[1] = c[1] / sy - yo / th;
    }
    float x = e.x, y = e.y, r = e.size;
    glBindTexture(GL_TEXTURE_2D, t->id);
    // The passes are a black quad as the frame, the coloured texture inset by 5 on each side, and,
    // if there is one, the glow added on top at the same inset.
    for(int j = 0; j < (glow ? 3 : 2); j++)
    {
        if(j == 0) glColor4f(0, 0, 0, a);
        else if(j == 1) glColor4f(v.colorscale.x, v.colorscale.y, v.colorscale.z, a);
        else
        {
            glBindTexture(GL_TEXTURE_2D, glow->id);
            // Glow is additive; normal blending is restored after its pass, since the next entry
            // relies on it.
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            glColor4f(v.glowcolor.x, v.glowcolor.y, v.glowcolor.z, a);
        }
        drawpanelquad(x, y, r, tc);
        extraverts += 4;
        if(j == 0)
        {
            r -= 10;
            x += 5;
            y += 5;
        }
        else if(j == 1 && layertex)
        {
            glColor4f(layer->colorscale.x, layer->colorscale.y, layer->colorscale.z, a);
            glBindTexture(GL_TEXTURE_2D, layertex->id);
            // The layer over the lower right quarter.
            drawpanelquad(x + r / 2, y + r / 2, r / 2, tc);
            extraverts += 4;
            glBindTexture(GL_TEXTURE_2D, t->id);
        }
        else if(j == 2) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

void drawtexturepanel(int w, int h)
{
    // The time runs down even on frames where nothing is drawn. h is checked before it serves as a
    // divisor in the layout.
    texpaneltime -= framemillis;
    if(texpaneltime <= 0 || !editing || h <= 0) return;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    // Makes the height 1800 units, the space texturepanellayout works in.
    glScalef(h / 1800.0f, h / 1800.0f, 1);
    bool shaders = lineshader && renderpath != RENDER_FIXED;
    // Looked up once and kept; while it is not found, the search is repeated at the next draw and
    // the current shader stays.
    if(!rgbonlyshader) rgbonlyshader = findshader("rgbonly");
    if(shaders && rgbonlyshader) useshader(rgbonlyshader);
    texturepanelslot slots[7];
    int n = texturepanellayout(w, h, slots);
    // The strip fades over its last second: 500 ms left gives an alpha of 0.5, and values above 1
    // are clamped to opaque.
    float a = texpaneltime / 1000.0f;
    for(int i = 0; i < n; i++) drawpanelentry(slots[i], a);
    if(shaders && defaultshader) useshader(defaultshader);
    glPopMatrix();
}

// The overlay draws the editor's part through these hooks.
static void drawselectionoverlay()
{
    drawblendbrush();
    drawselection();
}
static void selectionstate(int &cubes, int &material)
{
    cubes = selcubecount;
    material = selmaterial;
}
// Fills in the hooks through which the drawing code reaches the editor, and returns a value so
// that it can serve as an initialiser.
static bool hookoverlay()
{
    editselectionhook = drawselectionoverlay;
    texturepanelhook = drawtexturepanel;
    selectionstatehook = selectionstate;
    return true;
}
// The variable exists for its initialiser, which installs the hooks during static initialisation
// without a call from elsewhere.
[[maybe_unused]] static bool overlayhooked = hookoverlay();
