// Fonts and text drawing as the rest of the engine sees them.
#pragma once

#include "foundation/tools.h"


// Makes the font of that name current; false when there is none.
bool selectfont(const char *name);
// Pushes the current font; restorefont pops it (false when none is saved).
void savefont();
bool restorefont();
// Gives every font's texture a new GL object after a GL reset.
void reloadfonts();
// Line height of the current font: the unit of screen-text layout.
int fontheight();
// Width in pixels of text in the current font.
float textwidth(const char *text);
// Measures text in the current font, wrapping at maxwidth (-1: no wrapping).
void textbounds(const char *text, float &width, float &height, int maxwidth = -1);
// Index of the character at (x, y) relative to the text's top left; the
// text's length when the point lies past its end.
int textindexat(const char *text, float x, float y, int maxwidth = -1);
// Pen position at the character of that index (the end for an index past it).
void textcursorpos(const char *text, int index, float &x, float &y, int maxwidth = -1);
// Draws text at (x, y), top left, with colour codes "\f0".."\f7", "\fs"
// (save) and "\fr" (restore); a negative alpha ignores the codes. cursor -1
// draws no cursor mark.
void drawstring(const char *text, int x, int y, int r, int g, int b, int a = 255, int cursor = -1, int maxwidth = -1);
// Formats (at most 259 characters) and draws in white.
void drawtextf(const char *fmt, int x, int y, ...) __attribute__((format(printf, 1, 4)));

// The 3D GUI and menus as the rest of the engine sees them.

// Whether settings that need a restart are queued for the apply dialog.
extern int applydialog;

// Offers a key or mouse-button event to the GUI; true when it took it.
bool guikeypress(int code, bool pressed, int character);
// Moves the GUI cursor when a GUI window takes the mouse; false otherwise.
bool guimovecursor(int dx, int dy);
// Per frame: applies queued GUI values and keeps the menu stack.
void updatemenus();
// Leaves the main menu when a game is running.
void leavemainmenu();
// Per GUI frame: adds the top menu's window.
void addmenuwindow();
// Closes that many menus of the top of the stack (0: all), without their
// on-clear scripts; the main menu stays while no game runs.
void closemenus(int count);
// The server's welcome: closes the menus from which the server was chosen.
void clearconnectmenus();

// Pending changes of settings that need a restart: kind 1 graphics, 2 sound.
// Queued once per text while applydialog is on.
void queuechange(const char *text, int kind);
// Drops the queued changes of those kinds (a mask of kinds).
void clearchanges(int kinds);
// The queued changes, oldest first.
int numchanges();
const char *changetext(int i);
int changekind(int i);

// Draws the skin's box (the console's background) from (x1, y1) to (x2, y2).
void drawskinbox(int x1, int y1, int x2, int y2);

// Enlarges a 2D canvas to at least 640 x 480, keeping its ratio.
void fitminscreen(int &w, int &h);

// The GUI frame: collects, lays out and draws the windows of this frame.
void drawguiwindows();

// --- Text editors ------------------------------------------------------------
// Named multi-line editors behind the GUI's text fields and the text*
// commands. editorlist owns them; its last entry has the keyboard focus.

// One line without its newline. The buffer grows in steps of 256 bytes and
// never shrinks while the line exists.
struct editorline
{
    char *text = nullptr;
    int length = 0, capacity = 0;

    const char *str() const { return text ? text : ""; }
    // Room for total characters and the terminator, keeping the text;
    // false when there was room already.
    bool grow(int total);
    // The whole of str (count < 0) or exactly count bytes of it.
    void set(const char *str, int count = -1);
    void append(const char *str);
    // count <= 0 inserts the whole of str; pos is clamped into the line.
    void insert(const char *str, int pos, int count = 0);
    // Callers keep 0 <= pos and pos + count <= length.
    void erase(int pos, int count);
    void truncate(int pos);
    void release();
};

// Lifetimes: a focus-bound editor goes at the end of the frame in which its
// edit ends; a use-bound one at the end of a frame in which nothing used it;
// a permanent one stays.
enum { EDITORFOCUSED = 1, EDITORUSED = 2, EDITORFOREVER = 3 };

struct texteditor
{
    int mode = EDITORFOREVER;
    bool inuse = true, shown = false;
    char *name = nullptr, *filepath = nullptr;
    int cursorcol = 0, cursorrow = 0;
    int markcol = -1, markrow = 0; // markcol -1: no mark
    int maxcols = -1, maxrows = -1; // -1: no limit
    int toprow = 0;
    bool wrap = false;
    int widthpx = -1, heightpx = -1;
    growarray<editorline> lines;
};

// The selection in reading order; both ends at the cursor when none.
struct editorregion
{
    int startcol, startrow, endcol, endrow;
    bool selected;
};

extern growarray<texteditor *> editorlist;
// Finds the editor of that name (moved to the end with focus) or makes one
// holding initial; either way it is in use this frame.
texteditor *openeditor(const char *name, int mode, bool focus, const char *initial = nullptr);
texteditor *focusededitor();
// The cursor's line, clamping the cursor into the text first.
editorline &currentline(texteditor &e);
editorregion region(texteditor &e);
void setmark(texteditor &e, bool on);
void selectall(texteditor &e);
// Empties the editor; with initial, leaves one line holding it.
void cleareditor(texteditor &e, const char *initial);
bool deleteselection(texteditor &e);
void insertchar(texteditor &e, int c);
void copyselection(texteditor &from, texteditor &to);
void pastefrom(texteditor &from, texteditor &to);
void setfilepath(texteditor &e, const char *path);
void loadeditor(texteditor &e);
void saveeditor(texteditor &e);
// The per-frame lifetime steps around the GUI's windows.
void starteditorframe();
void endeditorframe();
void destroyeditor(texteditor *e);
// The clipboard editor, "#pastebuffer", made on first use.
texteditor &pastebuffer();

// --- Text editor keys and drawing ---------------------------------------------
enum { FIELDCOMMIT = 0, FIELDABORT = 1, FIELDEDIT = 2, FIELDIDLE = 3, FIELDKEYCAPTURE = 4 };
// The editing state of the GUI's text fields, and whether a field was drawn
// this frame without ending its edit.
extern int fieldstate;
extern bool fieldlive;
// One key press in an editor; cooked is the typed character (0: none).
void editorkey(texteditor &e, int code, int cooked);
// Puts the cursor (the mark when drag) at pixel (x, y) of the text area.
void clickeditor(texteditor &e, int x, int y, bool drag);
// The largest useful toprow.
int scrolllimit(texteditor &e);
// Draws the editor with its text area's top left at (x, y); colour 0xRRGGBB.
void draweditor(texteditor &e, int x, int y, int colour, bool showcursor);
// The start and end of a GUI frame for the fields: clears fieldlive, and
// switches typed characters and key repeat when editing starts or stops.
void startfieldframe();
void endfieldframe();

struct g3d_gui;
// The server list in pages of the menu; "connectselected" when a server was
// chosen, else null.
const char *drawserverlist(g3d_gui *g, const uint *header, int first, int limit);

// --- The console on screen (consoledraw.cpp) ----------------------------------------
// Draws the console areas on a w x h screen and returns the height the
// normal or full console took from the top; the mini console stays above abovehud.
int drawconsole(int w, int h, int abovehud);
// Draws the open command line with its bottom at y; returns its height, 0 when closed.
int drawcommandline(int x, int y, int maxwidth);

// Set by the editor: adds the texture browser's window (outside the main menu).
extern void (*texturewindowhook)();

// --- GUI windows ----------------------------------------------------------------
// The GUI windows: the drawing interface that window owners call, the
// interface that they implement, and the frame state that the key handler,
// the cursor drawing and the tests read.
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
