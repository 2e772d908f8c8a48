// The HUD overlay's parts inside the renderer: the text lines and where they
// go, the numbers they show (held for a while so they can be read), the
// clock, the crosshair slots, the damage flash and compass, and motion blur.
#pragma once

#include "engine/gl/gl.h"
#include "engine/hud/hud.h"

#include <ctime>

struct gltexture;

// --- Text lines (hud.cpp) ----------------------------------------------------
extern int hidestats, showfps, showfpsrange, statrate, showeditstats;
extern int wallclock, wallclock24, wallclocksecs;
extern float conscale;

// Numbers refreshed at most once per statrate period: when the period is
// over, previous = shown, and every shown value still equal to its previous
// value takes the new one.
struct latchedvalues
{
    enum { MAXVALUES = 8 };
    int shown[MAXVALUES] = {}, prev[MAXVALUES] = {};
    int lastrefresh = 0;
};
void refreshlatched(latchedvalues &l, const int *next, int count, int now, int rate);
// The fps triple (fps, best, worst) and the eight frame statistics as shown.
extern latchedvalues latchedfps, latchedstats;

// The clock's text for a local time: "9:05am", "9:05:07am", "09:05",
// "09:05:07". 12-hour forms drop a leading zero; all in lower case.
void clocktext(const tm &t, bool h24, bool secs, char *out, size_t len);

// One line of HUD text in the frame scaled by conscale.
struct hudline
{
    textbuf text;
    int x, y;
};
// What drawoverlay shows for a canvas of conw x conh text units (the text
// frame), computed before anything is drawn.
struct hudlayout
{
    int conw = 0, conh = 0;
    growarray<hudline> lines;
    int abovehud = 0;        // the top of the HUD: the command line and console go above it
    bool statslines = false; // the two statistics lines were laid out
    bool editpanel = false;  // edit mode or showeditstats: the texture panel instead of the game's HUD
    bool gamehud = false;    // the game's HUD and the texture panel follow the text
};
// The text part of the overlay for a w x h canvas (w already widened by the
// aspect setting, not yet by fitminscreen): refreshes the latched numbers.
void layouthud(int w, int h, hudlayout &out);

// --- Crosshairs and the GUI cursor (crosshairs.cpp) -------------------------------
enum { MAXCROSSHAIRS = 4 };
extern gltexture *crosshairs[MAXCROSSHAIRS];
extern int crosshairsize, cursorsize, crosshairfx, crosshaircolors;
// Loads a crosshair into a slot 0..3 (others are ignored); a missing or
// unreadable file, or no name, gives the slot its default file.
void loadcrosshair(const char *name, int slot);
// The slot's file name; the default file while the slot is empty; "" outside 0..3.
const char *getcrosshair(int slot);
// Where and how the crosshair or GUI cursor goes on a w x h canvas: a square
// of side size with its top left at (x, y); none when nothing is drawn.
struct cursorquad
{
    gltexture *texture = nullptr;
    float x = 0, y = 0, size = 0;
    float color[3] = { 1, 1, 1 };
};
bool placecursor(int w, int h, cursorquad &q);
// The crosshair or GUI cursor: the last step of drawoverlay.
void drawcursor(int w, int h);

// --- Damage flash and compass (damage.cpp) -------------------------------------
extern int damagescreen, damagescreenfactor, damagescreenalpha, damagescreenfade, damagescreenmin, damagescreenmax;
extern int damagecompass, damagecompassfade, damagecompasssize, damagecompassalpha, damagecompassmin,
    damagecompassmax;
// gamemillis until which the flash shows; the arrows' fill per 45-degree
// sector, sector 0 straight ahead, counting clockwise seen from above.
extern int damagescreenuntil;
extern float damagesectors[8];
// The flash's alpha now (0: none).
float damageflashalpha();
void drawdamageflash(int w, int h);
void drawhitarrows(int w, int h);
// Fades every arrow by framemillis.
void fadehitarrows();

// --- Motion blur (motionblur.cpp) ---------------------------------------------------
extern int motionblur, motionblurmillis;
extern float motionblurscale;
// The blur texture: GL name, size, and gamemillis of its last copy (0 none).
extern uint motionblurtex;
extern int motionblurw, motionblurh, lastblurmillis;
// The opacity of the copy blended over this frame.
float motionbluralpha();
