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
