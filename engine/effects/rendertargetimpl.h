// Off-screen render targets: a texture that part of the scene is drawn into
// once per frame, optionally blurred, for later passes to sample. The
// depth-effects, shadow-map and glare targets derive from rendertarget.
#pragma once

#include "engine/gl/gl.h"
#include "engine/view/view.h"

// Grid of blur tiles over a target's view (32 x 32; a row is one word).
enum { BLURTILES = 32 };

struct rendertarget
{
    int texwidth = 0, texheight = 0;       // allocated texture; 0 while none
    int viewwidth = 0, viewheight = 0;     // area drawn this frame
    GLenum colourformat = 0, depthformat = 0; // chosen formats; 0 while none
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0, framebuffer = 0, depthbuffer = 0;
    GLuint blurtexture = 0, blurframebuffer = 0, blurdepthbuffer = 0;
    int blurradius = 0;                    // kernel last computed for these
    float blursigma = 0;
    float blurweights[8] = {}, bluroffsets[8] = {};
    // The part of the view with contents (x1, y1, x2, y2 in -1..1); empty
    // when x1 >= x2 or y1 >= y2.
    float scissorbox[4] = { 1, 1, -1, -1 };
    // Row y from the bottom, bit x from the left: the tile has contents.
    // Word 32 stays 0 and ends the merging of runs.
    uint blurtiles[BLURTILES + 1] = {};
    bool filled = false;                   // the texture holds a whole view (no framebuffer objects)

    virtual ~rendertarget() {}

    virtual GLenum attachment() const { return GL_COLOR_ATTACHMENT0_EXT; }
    virtual const GLenum *colourformats() const;
    virtual const GLenum *depthformats() const;
    virtual bool usesdepth() const { return true; }
    virtual bool depthcompare() const { return false; }
    virtual void drawquad();
    virtual bool swapsblur() const { return false; }
    virtual bool drawcontents() { return true; }
    virtual bool shouldrender() { return true; }
    virtual void blur(int radius, float sigma);
    virtual bool renderscissor(int &x, int &y, int &w, int &h);
    virtual bool blurscissor(int &x, int &y, int &w, int &h);
    virtual void clearview() {}
    virtual bool screenproportional() const { return false; }
    virtual bool userectangle() const { return false; }
    virtual bool linearfilter() const { return true; }
    virtual void drawdebugoverlay(int w, int h) { (void)w; (void)h; }
    virtual bool flipdebugview() const { return true; }

    bool emptybox() const { return scissorbox[0] >= scissorbox[2] || scissorbox[1] >= scissorbox[3]; }
};

// The per-frame render at the wanted size (clamped to the driver and, without
// framebuffer objects, to the window), blurred with radius 1..7 (0 none).
void rendertargetrender(rendertarget &t, int w, int h, int blurradius, float blursigma);
void rendertargetsetup(rendertarget &t, int w, int h);
// Releases every GL object; full also forgets the chosen formats.
void rendertargetcleanup(rendertarget &t, bool full);
// The texture in the top-left corner of the HUD, with the target's marks.
void rendertargetdebugview(rendertarget &t);

// The pixel rectangle of the box, widened by margin pixels and kept border
// pixels inside the view's edges (w or h may come out 0 or less).
void boxpixels(const rendertarget &t, int margin, int border, int &x, int &y, int &w, int &h);
// Widens the box by (x1, y1, x2, y2) clamped to -1..1.
void growscissorbox(rendertarget &t, float x1, float y1, float x2, float y2);
// Sets the tile bits of columns c1..c2 in rows r1..r2 (each clamped to 0..31).
void marktiles(rendertarget &t, int c1, int r1, int c2, int r2);
// One merged run of marked tiles: columns x0..x1-1, rows y0..y1-1.
struct tilerun { int x0, y0, x1, y1; };
// Takes the next run off tiles (a copy of blurtiles or the target's own);
// row is where the search goes on. False when none is left.
bool nexttilerun(uint *tiles, int &row, tilerun &r);
// The overlays' outlines and filled boxes of the box and runs in the debug
// view's pixels (w x h, flipped as the target says).
void debugboxrect(const rendertarget &t, int w, int h, float x1, float y1, float x2, float y2, bool fill);
void debugtileruns(rendertarget &t, int w, int h, bool fill, bool outline, const float *fillcolour);
