// The GUI windows: the drawing interface that window owners call, the
// interface that they implement, and the frame state that the key handler,
// the cursor drawing and the tests read.
#pragma once

#include "foundation/tools.h"
#include "foundation/geom.h"

struct gltexture;
struct vslot;
struct g3d_gui;

// Action bits of a frame: the left button went down (1), up (2), is held (4),
// the cursor was dragged while held (16); items add 8 when the cursor is on them.
enum { GUI_DOWN = 1, GUI_UP = 2, GUI_PRESSED = 4, GUI_ROLLOVER = 8, GUI_DRAGGED = 16 };

// What a window's owner implements: drawwindow makes the same calls in the
// layout pass and in the draw pass (beginwindow, widgets, endwindow).
struct g3d_callback
{
    virtual ~g3d_callback() {}
    virtual void drawwindow(g3d_gui &g, bool layoutpass) = 0;
};

// The drawing interface of one window of the frame; gui is its only implementation.
struct g3d_gui
{
    virtual ~g3d_gui() {}
    virtual void beginwindow(int starttime, float scale, int *tabselection, bool allowinput) = 0;
    virtual void endwindow() = 0;
    virtual int text(const char *label, int colour, const char *icon = nullptr) = 0;
    virtual int button(const char *label, int colour, const char *icon = nullptr) = 0;
    virtual int title(const char *label, int colour, const char *icon = nullptr) = 0;
    virtual void backdrop(int colour, int widthlevels, int heightlevels) = 0;
    virtual void beginlist() {}
    virtual void endlist() {}
    virtual void setautotab(bool allowed) = 0;
    virtual bool needstab() { return false; }
    virtual void tab(const char *name = nullptr, int colour = 0) = 0;
    virtual int image(gltexture *tex, float scale, bool overlaid = false) = 0;
    virtual int vslotpreview(vslot &vs, float scale, bool overlaid = false) = 0;
    virtual int playerpreview(int model, int team, int weapon, float scale, bool overlaid = false) = 0;
    virtual int modelpreview(const char *name, int anim, float scale, bool overlaid = false) = 0;
    virtual void slider(int &value, int min, int max, int colour, const char *label = nullptr) = 0;
    virtual void bar() = 0;
    virtual void fillbar(float fraction) = 0;
    virtual void strut(float size) = 0;
    virtual void space(float size) = 0;
    virtual void spring(int weight = 1) = 0;
    virtual void column(int index) = 0;
    virtual const char *keyfield(const char *name, int colour, int length, int height = 0,
                                 const char *initval = nullptr, int mode = 1) = 0;
    virtual const char *field(const char *name, int colour, int length, int height = 0,
                              const char *initval = nullptr, int mode = 1) = 0;
    virtual void textbox(const char *text, int width, int height, int colour = 0xFFFFFF) = 0;
    virtual void axishits(bool on) = 0;
};

// Window flags of addguiwindow.
enum { GUI_2DIFENABLED = 1, GUI_FOLLOW = 2, GUI_ALWAYS2D = 4, GUI_BEHIND = 8 };
// Adds a window for this frame (only from the hooks that drawguiwindows calls);
// true when it became a 2D window. origin is the owner's own vector.
bool addguiwindow(g3d_callback *cb, vec3 *origin, int flags);
// Where a floating window opens: menudistance ahead of the camera along its
// yaw, one unit above the player's feet.
vec3 menuposition();

// The whole GUI frame for a screen of w x h pixels (drawguiwindows passes the
// window's size).
void guiframe(int w, int h);
// Tests add their windows here: called after the owners' hooks each frame.
extern void (*guitestwindows)();

void guiresetcursor();
void guicursorpos(float &x, float &y);
void guilimitscale(float limit);
// The frame has a window that takes the mouse (a 2D one accepting input, or
// a hovered 3D one).
bool guihittest();
// The mouse-button and wheel steps of the key handler; true when consumed.
bool guimousebutton(int code, bool pressed);
bool guiwheel(int code, bool pressed);

// Frame state.
struct gui;
extern gui *hoveredwindow;
extern int guiactions;
extern bool guibuttonheld, screeninput, measuring;
extern float guipresspos[2], guihitpos[2], guicursor[2], guiscalelimit;
extern float guisens;
extern int guiautotab, guiclicktab, guifadein, guipushdist, guifollow, gui2d;
// Where the windows of the last frame were placed (tests and the key handler).
int numguiwindows(bool twod);
vec3 guiwindoworigin(bool twod, int i);
vec3 guiwindowscale(bool twod, int i);
bool guiwindowhovered(bool twod, int i);

// Drawing of the GUI, recorded for tests while guirecord is set: quads in
// window units before the window's transform, and texts.
struct guidrawnquad
{
    float x, y, w, h;
    float tc[4][2];   // top left, top right, bottom right, bottom left
    bool textured;
    const gltexture *tex;
    float colour[4];
};
struct guidrawntext
{
    char text[64];
    int x, y, colour, alpha;
};
struct guirecording
{
    growarray<guidrawnquad> quads;
    growarray<guidrawntext> texts;
};
extern guirecording *guirecord;

// The skin: rows 0-8 frame a content rectangle, 10-18 a selected tab, 19-27
// another tab; W x H content with its top left at (cx, cy), skin pixel (px0,
// py0) placed there. Drawn in one pass (2D) or two depth passes (3D).
void drawskinpatches(int first, int last, float cx, float cy, float w, float h, int px0, int py0, bool twod,
                     float alpha, const float light[3]);
// The tab-row filler: a strip from x1 to x2 between y1 and y1 + 56.
void drawskinfiller(float x1, float x2, float y1, bool twod, float alpha, const float light[3]);
// A quad through (x, y) and (x + w, y + h); rotation >= 0 puts texture
// corner `rotation` of (0,0), (1,0), (1,1), (0,1) at the top left; < 0 no texture.
void drawguiquad(float x, float y, float w, float h, int rotation = 0, bool outline = false);
// A textured quad with its own texture coordinates at the corners top left,
// top right, bottom right, bottom left.
void drawguiquadtc(float x, float y, float w, float h, const float (*tc)[2]);
// The GUI's textures, loaded on first use.
gltexture *guiskintex();
gltexture *guioverlaytex();
gltexture *guislidertex();
// Binds a texture for the GUI's quads (recorded with them).
void bindguitexture(gltexture *t);
// The colour of the next quads.
void guicolour(float r, float g, float b, float a);
// Text of the GUI: drawn and recorded.
void guistring(const char *text, int x, int y, int colour, int alpha, int cursor = -1, int maxwidth = -1);
