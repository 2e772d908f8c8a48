// The script-defined menus inside the GUI: the menu record, the stack of open
// menus and the queue of work that widgets leave for the next updatemenus.
// The widget commands (menuwidgets.cpp) and the apply dialog share them.
#pragma once

#include "engine/gui/gui.h"
#include "engine/script/script.h"

// A named menu: its contents lay it out through the gui* commands.
struct menu : g3d_callback
{
    const char *name = "";      // the table's key (a heap copy, kept for good)
    char *header = nullptr;     // title of the first tab; null: the name
    uint *contents = nullptr, *init = nullptr, *onclear = nullptr;
    bool showtab = true;

    void drawwindow(g3d_gui &g, bool layoutpass) override;
    // Called whenever the menu leaves the stack: drops the on-clear script.
    virtual void leavestack();
};

// One entry of the update queue: a value for an identifier, or a script.
enum { MENUINT = 0, MENUFLOAT, MENUTEXT, MENUSCRIPT };
struct menuupdate
{
    int kind;
    identifier *id;
    union { int i; float f; char *s; };
};

extern growarray<menu *> menustack;
extern int menutab, menustart;
extern vec3 menuorigin;
extern g3d_gui *menugui;
extern bool closemenuslater, clickcloses, inupdatemenus;
extern menu *servermenu;
extern int menudistance, menuautoclose;

// The menu of that name, null when none was defined.
menu *findmenu(const char *name);
// The menu on top of the stack, null when none is open.
static inline menu *topmenu() { return menustack.empty() ? nullptr : menustack.last(); }
// Index of the menu on the stack, -1 when it is not open.
int stackindex(const menu *m);
// Puts the menu on the stack at position (< 0: on top) and runs its init.
void pushmenu(menu *m, int position);
// Takes the menus above index i off the stack.
void popmenusabove(int i);
// Takes the menu off the stack wherever it is (the menus above move down).
void removemenu(menu *m);
// Runs every on-clear script from the top down, then closes n menus (< 0: all).
void clearmenus(int n);
// Runs a menu's script, keeping the code alive while it runs.
int runmenucode(const uint *code);

// Reading a variable's or alias's value by name (absent: 0 or "").
const char *menuvaluetext(const char *name);
int menuvalueint(const char *name);
float menuvaluefloat(const char *name);
// Text to float, with the base-0 integer reading for "0x..." texts.
float menutexttofloat(const char *text);

// The update queue.
void queueint(const char *name, int value);
void queuefloat(const char *name, float value);
void queuetext(const char *name, const char *value);
void queuescript(const char *text);
// Queues the text as a script when it is not empty.
void queuechangescript(const char *onchange);
int queuedupdates();
// Empties the queue without carrying anything out.
void dropqueuedupdates();

// The apply dialog's menu (never in the table of named menus).
menu *applydialogmenu();
// The text of queued entry i (scripts and text values), null otherwise.
const char *queuedtext(int i);
