// Fonts and text drawing as the rest of the engine sees them.
#pragma once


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

// Non-zero while the main menu is shown.
extern int mainmenu;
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

// Draws the 3D GUI windows of the frame.
void drawguiwindows();
