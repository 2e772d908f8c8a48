// Inside the GUI: the window record, the layout cursor and the list records
// that the window frame, the layout engine and the text fields share.
#pragma once

#include "engine/gui/gui.h"

#include <algorithm>

using std::max;
using std::min;

// One list of a window's layout tree; a window's records follow each other
// in layout order in layoutlists, emptied every frame.
struct layoutlist
{
    int parent, w, h, springs, springpos, column;
};

// One window of this frame.
struct gui : g3d_gui
{
    int firstlist = 0, nextlist = 0;
    int columnsizes[16] = {};
    vec3 guiorigin, guiscale = vec3(1, 1, 1);
    vec3 *originref = nullptr;
    float guidistance = 1e16f;
    g3d_callback *guicallback = nullptr;
    bool is2d = false;

    void beginwindow(int starttime, float scale, int *tabselection, bool allowinput) override;
    void endwindow() override;
    int text(const char *label, int colour, const char *icon) override;
    int button(const char *label, int colour, const char *icon) override;
    int title(const char *label, int colour, const char *icon) override;
    void backdrop(int colour, int widthlevels, int heightlevels) override;
    void beginlist() override;
    void endlist() override;
    void setautotab(bool allowed) override;
    bool needstab() override;
    void tab(const char *name, int colour) override;
    int image(gltexture *tex, float scale, bool overlaid) override;
    int vslotpreview(vslot &vs, float scale, bool overlaid) override;
    int playerpreview(int model, int team, int weapon, float scale, bool overlaid) override;
    int modelpreview(const char *name, int anim, float scale, bool overlaid) override;
    void slider(int &value, int min, int max, int colour, const char *label) override;
    void bar() override;
    void fillbar(float fraction) override;
    void strut(float size) override;
    void space(float size) override;
    void spring(int weight) override;
    void column(int index) override;
    const char *keyfield(const char *name, int colour, int length, int height, const char *initval, int mode) override;
    const char *field(const char *name, int colour, int length, int height, const char *initval, int mode) override;
    void textbox(const char *text, int width, int height, int colour) override;
    void axishits(bool on) override;

    // The column pass of the layout: cells of one column line up.
    void columnpass();
    int labelitem(const char *label, int colour, const char *icon, bool clickable, bool centred);
};

extern growarray<layoutlist> layoutlists;
// The layout cursor of the window being filled.
extern int curlist, listdepth, listw, listh, penx, peny;
extern int *tabselection;
extern int tabcount, tabcolour, tabrowwidth, tallesttab;
extern bool autotabon, axishitson;
// The window being filled and its look.
extern gui *currentwindow;
extern float windowscale, windowalpha, windowlight[3];
extern bool windowinputblocked;

// The line height: the current font's, read at each use.
static inline int guilineheight() { return fontheight(); }
// Even depth: a vertical list.
static inline bool horizontallist() { return listdepth & 1; }
// Items draw only when their tab is the selected one (or there are no tabs).
static inline bool tabshown() { return !tabselection || *tabselection == tabcount; }
// Starts the layout of a window (depth -1, no list, no tabs).
void resetlayout(int *selection);
// The side of a square picture item: two lines, times the scale when it is not 0.
static inline int pictureside(float scale) { return scale ? int(guilineheight() * 2 * scale) : 2 * guilineheight(); }
// Places an item of w x h in the current list.
void placeitem(int w, int h);
// The action bits when the cursor is on a w x h item at the pen (draw pass), else 0.
int itemhit(int w, int h);
// Starts a new tab when the content directly in a window grew too tall.
void autotab();
// The pixel size of the screen the frame draws on.
extern int guiscreenw, guiscreenh;
// Draws a texture slot variant's picture into the square of side size at
// (x, y): tinted when hit, with its shadow while the button is held.
void drawslotpreview(vslot &vs, bool overlaid, int x, int y, int size, bool hit);
// Draws a picture into the square of side s at (x, y), aspect kept.
void drawguipicture(gltexture *t, float x, float y, float s);
// The texture of an icon name ("packages/icons/", ".jpg" when it has no dot).
gltexture *guiicon(const char *name);
// Untextured drawing of the GUI (quads, outlines), back to textured afterwards.
void guiplain(bool on);
// The text field widget behind field and keyfield.
const char *editorfield(gui &g, const char *name, int colour, int length, int height, const char *initial, int mode,
                        int fieldtype);
