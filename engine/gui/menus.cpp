// GUI and menus: the least the engine needs until the GUI lands. The apply
// dialog is only its list of pending changes; nothing is drawn.
#include "engine/gui/gui.h"
#include "engine/script/script.h"

// Without menus there is no main menu to be in.
int mainmenu = 0;
INTVARF(applydialog, 0, 1, 1, IDF_PERSISTENT);

void updatemenus() {}
// Without a main menu there is nothing to leave.
void leavemainmenu() {}
// Without menus there is no menu window to add, nor one to close.
void addmenuwindow() {}
void closemenus(int count) {}

struct pendingchange
{
    const char *text; // static texts of the callers
    int kind;
};
static growarray<pendingchange> changes;

void queuechange(const char *text, int kind)
{
    if(!applydialog) return;
    for(const pendingchange &c : changes) if(!strcmp(c.text, text)) return;
    changes.add({ text, kind });
}

void clearchanges(int kinds)
{
    for(int i = changes.length() - 1; i >= 0; i--) if(changes[i].kind & kinds) changes.remove(i);
}

int numchanges() { return changes.length(); }
const char *changetext(int i) { return changes.inrange(i) ? changes[i].text : nullptr; }
int changekind(int i) { return changes.inrange(i) ? changes[i].kind : 0; }

void fitminscreen(int &w, int &h)
{
    if((w >= 640 && h >= 480) || w <= 0 || h <= 0) return;
    int wide = w * 480 / h;
    if(wide >= 640) { w = wide; h = 480; }
    else { h = h * 640 / w; w = 640; }
}
