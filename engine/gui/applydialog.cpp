// Settings that take effect only after a GL or sound restart: the list of
// pending changes and the dialog on the menu stack that offers to apply them.
#include "engine/gui/menusimpl.h"
#include "engine/platform/platform.h"

#include <algorithm>

struct pendingchange
{
    const char *text; // the callers' constant texts, never copied
    int kinds;        // 1 graphics ("resetgl"), 2 sound ("resetsound")
};
static growarray<pendingchange> changes;

// The dialog: a menu without a name, so showgui and hidegui cannot reach it.
struct applymenu : menu
{
    void drawwindow(g3d_gui &g, bool layoutpass) override;
    void leavestack() override
    {
        menu::leavestack();
        changes.clear();
    }
};
static applymenu dialog;

menu *applydialogmenu() { return &dialog; }

void applymenu::drawwindow(g3d_gui &g, bool)
{
    if(menustack.empty()) return;
    g.beginwindow(menustart, 0.03f, nullptr, true);
    g.text("the following settings have changed:", 0xDDFFDD, "info");
    for(const pendingchange &c : changes) g.text(c.text, 0xDDFFDD, "info");
    g.bar();
    g.text("apply changes now?", 0xDDFFDD, "info");
    if(g.button("yes", 0xFFFFFF, "action") & GUI_UP)
    {
        int kinds = 0;
        for(const pendingchange &c : changes) kinds |= c.kinds;
        if(kinds & 1) queuescript("resetgl");
        if(kinds & 2) queuescript("resetsound");
        closemenuslater = true;
    }
    if(g.button("no", 0xFFFFFF, "action") & GUI_UP) closemenuslater = true;
    g.endwindow();
}

void queuechange(const char *text, int kinds)
{
    if(!applydialog) return;
    for(const pendingchange &c : changes) if(!strcmp(c.text, text)) return;
    changes.add({ text, kinds });
    if(stackindex(&dialog) >= 0) return;
    // From a menu's queued work the dialog goes just below the menu on top,
    // which stays where the setting was changed; it shows when that closes.
    pushmenu(&dialog, inupdatemenus ? std::max(menustack.length() - 1, 0) : -1);
}

void clearchanges(int kinds)
{
    for(int i = changes.length() - 1; i >= 0; i--)
    {
        changes[i].kinds &= ~kinds;
        if(!changes[i].kinds) changes.remove(i);
    }
    if(changes.empty()) removemenu(&dialog);
}

int numchanges() { return changes.length(); }
const char *changetext(int i) { return changes.inrange(i) ? changes[i].text : nullptr; }
int changekind(int i) { return changes.inrange(i) ? changes[i].kinds : 0; }

// Settings that wait for a restart (deferchange) queue here.
static bool hookchanges()
{
    queuechangehook = queuechange;
    return true;
}
[[maybe_unused]] static bool changeshooked = hookchanges();
