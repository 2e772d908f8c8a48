// Script-defined menus: the table of menus, the stack of open ones, the
// update queue that widgets fill while drawing and updatemenus carries out
// once per frame, and the rules by which menus open and close.
#include "engine/gui/menusimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/net/net.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"

#include <algorithm>
#include <cmath>

// Compiles menus from script and takes them from definition to screen and back. newgui fills a
// record, showgui puts it on menustack, addmenuwindow hands the top one to the GUI, and drawwindow
// runs its contents while menugui gives the widget commands their target. Values and scripts
// queued during drawing wait in updatequeue until updatemenus applies them in order; only then
// does it act on closemenuslater or on a main menu that was left. Compiled code is held by
// reference, so a menu can be redefined while its own script runs.
INTVARF(menudistance, 16, 40, 256, IDF_PERSISTENT);
INTVARF(menuautoclose, 32, 120, 4096, IDF_PERSISTENT);
INTVARF(applydialog, 0, 1, 1, IDF_PERSISTENT);

// Every menu ever defined, by name; menus live until the program ends.
static chaintable<const char *, menu *> menutable(1024);
// Owner of the menu records: menutable and menustack hold plain pointers to them, so closing a
// menu frees no record.
static struct menuowner
{
    growarray<menu *> menus;
    ~menuowner();
} allmenus;
growarray<menu *> menustack;
int menutab = 1, menustart = 0;
// Set when the first menu opens on an empty stack and kept for those opened over it, so
// addmenuwindow can measure how far the camera has moved away since.
vec3 menuorigin(0, 0, 0);
g3d_gui *menugui = nullptr;
// closemenuslater is a request left for updatemenus; clickcloses is false only while a guistayopen
// block runs; inupdatemenus tells leavemainmenu that updatemenus will do the closing.
bool closemenuslater = false, clickcloses = true, inupdatemenus = false;
menu *servermenu = nullptr;
static growarray<menuupdate> updatequeue;

// Gives up one reference and clears the caller's pointer, so a repeated call does nothing. Code
// that runmenucode is running survives through its own reference.
static void freecode(uint *&code)
{
    if(code) releasecode(code);
    code = nullptr;
}

menuowner::~menuowner()
{
    for(menu *m : menus)
    {
        free(m->header);
        freecode(m->contents);
        freecode(m->init);
        freecode(m->onclear);
        free(const_cast<char *>(m->name));
        delete m;
    }
}

menu *findmenu(const char *name) { return menutable.find(name, nullptr); }

int stackindex(const menu *m)
{
    for(int i = 0; i < menustack.length(); i++) if(menustack[i] == m) return i;
    return -1;
}

int runmenucode(const uint *code)
{
    // The script may redefine the menu that owns the code (newgui from its
    // own contents): the reference keeps the running code alive.
    addcoderef(code);
    int result = runcodeint(code);
    releasecode(code);
    return result;
}

// The on-clear script is dropped here without being run. clearmenus runs it beforehand, whereas
// cleargui and hidegui close a menu without running it.
void menu::leavestack() { freecode(onclear); }

void menu::drawwindow(g3d_gui &g, bool)
{
    // Valid only until endwindow: widget commands test this pointer, so outside a window they find
    // null and return.
    menugui = &g;
    g.beginwindow(menustart, 0.03f, showtab ? &menutab : nullptr, true);
    if(showtab) g.tab(header ? header : name, 0xFFDD88);
    if(contents) runmenucode(contents);
    g.endwindow();
    menugui = nullptr;
}

// Steps menudistance from the camera along its yaw. With a distance of 40, yaw 0 adds 40 to y and
// yaw 90 takes 40 from x. Without a camera the result is the origin.
vec3 menuposition()
{
    physbody *cam = viewcamera;
    if(!cam) return vec3(0, 0, 0);
    float yaw = cam->yaw * RAD;
    vec3 pos = cam->position;
    pos.x -= sinf(yaw) * menudistance;
    pos.y += cosf(yaw) * menudistance;
    physbody *player = localplayer();
    // An eye height of 14 lowers the menu by 13 from the camera's height.
    if(player) pos.z -= player->eyeheight - 1;
    return pos;
}

// Tab and start time are shared by the whole stack, so they are reset when another menu comes to
// the top.
static void startafresh()
{
    menutab = 1;
    menustart = elapsedmillis;
}

void pushmenu(menu *m, int position)
{
    if(menustack.empty())
    {
        menuorigin = menuposition();
        guiresetcursor();
    }
    // A position equal to the stack's length also means the top. Inserting lower down leaves the
    // shown menu's tab and start time alone.
    if(position < 0 || position >= menustack.length())
    {
        menustack.add(m);
        startafresh();
    }
    else menustack.insert(position, m);
    // Runs once the menu is on the stack, so that an init script calling guionclear finds it
    // through topmenu.
    if(m->init) runmenucode(m->init);
}

// With four menus open and i = 1, two are popped and indexes 0 and 1 stay. The tab is reset even
// when i was already the top.
void popmenusabove(int i)
{
    while(menustack.length() > i + 1) menustack.pop()->leavestack();
    startafresh();
}

void removemenu(menu *m)
{
    int i = stackindex(m);
    if(i < 0) return;
    menustack.remove(i);
    m->leavestack();
}

// Whether the bottom "main" stays open: the main-menu state with no game.
static bool keepsmain()
{
    return mainmenu && !isonline(true, true) && !menustack.empty() && !strcmp(menustack[0]->name, "main");
}

// Closes up to n menus, or all for n <= 0, and returns how many. With three open and "main" kept
// at the bottom, n = 0 closes two and n = 1 closes one. When only the kept "main" is left, nothing
// closes but the result is still 1.
static int closemenucount(int n)
{
    int count = menustack.length();
    if(keepsmain() && --count <= 0) return 1;
    if(n > 0) count = std::min(count, n);
    for(int i = 0; i < count; i++) menustack.pop()->leavestack();
    if(!menustack.empty()) startafresh();
    return count;
}

void closemenus(int count) { closemenucount(count); }

void clearmenus(int n)
{
    for(int i = menustack.length() - 1; i >= 0; i--)
    {
        if(i >= menustack.length()) continue; // an on-clear script closed menus
        menu *m = menustack[i];
        uint *code = m->onclear;
        if(!code) continue;
        // Detached before it runs: the script may close this menu or set a new on-clear script,
        // and neither must release the code being run. The reference now belongs to this loop,
        // which releases it afterwards.
        m->onclear = nullptr;
        runcodeint(code);
        releasecode(code);
    }
    // 0 closes everything as well, because closemenucount limits the count only for n above 0.
    closemenucount(n < 0 ? 0 : n);
}

// --- Reading values --------------------------------------------------------------

float menutexttofloat(const char *text)
{
    char *end = nullptr;
    double f = strtod(text, &end);
    // A strtod that knows hexadecimal gives 16 for "0x10" directly. This second reading serves one
    // that returns 0 and stops just behind the x.
    if(f == 0 && end > text && (end[-1] == 'x' || end[-1] == 'X')) return float(strtol(text, nullptr, 0));
    return float(f);
}

const char *menuvaluetext(const char *name)
{
    identifier *id = identforread(name);
    if(!id) return "";
    switch(id->kind)
    {
        case ID_VAR: return inttext(*id->intstore);
        case ID_FVAR: return floattext(*id->floatstore);
        // This is the variable's own text, not a copy, so it must not be freed.
        case ID_SVAR: return *id->strstore;
        case ID_ALIAS:
            switch(id->value.type)
            {
                case VAL_INT: return inttext(id->value.i);
                case VAL_FLOAT: return floattext(id->value.f);
                case VAL_STR: case VAL_MACRO: return id->value.cstr;
            }
            return "";
    }
    return "";
}

// Floats lose their fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. Texts are read in
// base 0, so "0x10" gives 16 and "010" gives 8.
int menuvalueint(const char *name)
{
    identifier *id = identforread(name);
    if(!id) return 0;
    switch(id->kind)
    {
        case ID_VAR: return *id->intstore;
        case ID_FVAR: return int(*id->floatstore);
        case ID_SVAR: return int(strtol(*id->strstore, nullptr, 0));
        case ID_ALIAS:
            switch(id->value.type)
            {
                case VAL_INT: return id->value.i;
                case VAL_FLOAT: return int(id->value.f);
                case VAL_STR: case VAL_MACRO: return int(strtol(id->value.cstr, nullptr, 0));
            }
            return 0;
    }
    return 0;
}

float menuvaluefloat(const char *name)
{
    identifier *id = identforread(name);
    if(!id) return 0;
    switch(id->kind)
    {
        case ID_VAR: return float(*id->intstore);
        case ID_FVAR: return *id->floatstore;
        case ID_SVAR: return menutexttofloat(*id->strstore);
        case ID_ALIAS:
            switch(id->value.type)
            {
                case VAL_INT: return float(id->value.i);
                case VAL_FLOAT: return id->value.f;
                case VAL_STR: case VAL_MACRO: return menutexttofloat(id->value.cstr);
            }
            return 0;
    }
    return 0;
}

// --- The update queue ---------------------------------------------------------------

static menuupdate &queueentry(int kind, const char *name)
{
    menuupdate &u = updatequeue.add();
    u.kind = kind;
    // The name is resolved when queuing, so the entry needn't keep the caller's string. Scripts
    // have no identifier and carry null.
    u.id = name ? identforwrite(name, 0) : nullptr;
    u.s = nullptr;
    return u;
}

void queueint(const char *name, int value) { queueentry(MENUINT, name).i = value; }
void queuefloat(const char *name, float value) { queueentry(MENUFLOAT, name).f = value; }
// The queue owns a copy, since the widget's text need not last until updatemenus runs.
void queuetext(const char *name, const char *value) { queueentry(MENUTEXT, name).s = dupstring(value); }
void queuescript(const char *text) { queueentry(MENUSCRIPT, nullptr).s = dupstring(text); }
void queuechangescript(const char *onchange)
{
    if(onchange && onchange[0]) queuescript(onchange);
}
int queuedupdates() { return updatequeue.length(); }
void dropqueuedupdates()
{
    // MENUTEXT and MENUSCRIPT come last in the enum, so this test picks exactly the entries whose
    // union holds an owned string. A new kind must keep that order.
    for(menuupdate &u : updatequeue) if(u.kind >= MENUTEXT) free(u.s);
    updatequeue.clear();
}
const char *queuedtext(int i)
{
    return updatequeue.inrange(i) && updatequeue[i].kind >= MENUTEXT ? updatequeue[i].s : nullptr;
}

static int updateint(const menuupdate &u)
{
    switch(u.kind)
    {
        case MENUINT: return u.i;
        case MENUFLOAT: return int(u.f);
        default: return int(strtol(u.s, nullptr, 0));
    }
}

static float updatefloat(const menuupdate &u)
{
    switch(u.kind)
    {
        case MENUINT: return float(u.i);
        case MENUFLOAT: return u.f;
        default: return menutexttofloat(u.s);
    }
}

static const char *updatetext(const menuupdate &u)
{
    switch(u.kind)
    {
        case MENUINT: return inttext(u.i);
        // Rounds down to a whole number before making text: 2.7 gives "2" and -0.5 gives "-1".
        case MENUFLOAT: return inttext(int(floorf(u.f)));
        default: return u.s;
    }
}

static void carryout(const menuupdate &u)
{
    // Must come before the null check below, because script entries have no identifier.
    if(u.kind == MENUSCRIPT) { evalint(u.s); return; }
    identifier *id = u.id;
    if(!id) return;
    // The target's kind decides the conversion: a queued float 2.5 reaches an integer variable as
    // 2. Identifiers of other kinds are left alone.
    switch(id->kind)
    {
        case ID_VAR: setintvarchecked(id, updateint(u)); break;
        case ID_FVAR: setfloatvarchecked(id, updatefloat(u)); break;
        case ID_SVAR: setstringvarchecked(id, updatetext(u)); break;
        case ID_ALIAS: setaliasstring(id->name, updatetext(u)); break;
    }
}

void updatemenus()
{
    inupdatemenus = true;
    // State before the queue runs, compared afterwards to see what the scripts did to the stack.
    int wasmain = mainmenu, open = menustack.length();
    // Entries queued by the scripts that run here are carried out too; the
    // array may move meanwhile, so each entry is copied out first.
    for(int i = 0; i < updatequeue.length(); i++)
    {
        menuupdate u = updatequeue[i];
        carryout(u);
    }
    dropqueuedupdates();
    // Leaving the main menu closes menus whatever the scripts did. A click's request counts only
    // if the depth is unchanged: a button whose action is a showgui takes the stack from 1 to 2,
    // and the new menu stays open.
    if(wasmain && !mainmenu) clearmenus(open);
    else if(closemenuslater && menustack.length() == open) clearmenus(open);
    closemenuslater = false;
    if(mainmenu && !isonline(true, true) && menustack.empty())
    {
        menu *m = findmenu("main");
        if(m) pushmenu(m, -1);
    }
    inupdatemenus = false;
}

void leavemainmenu()
{
    if(!mainmenu || !isonline(false, true)) return;
    mainmenu = 0;
    // Inside updatemenus the change of mainmenu is noticed after the queue has run, and the menus
    // close there with their on-clear scripts.
    if(!inupdatemenus) closemenus(0);
}

void addmenuwindow()
{
    menu *m = topmenu();
    if(!m) return;
    vec3 cam = viewcamera ? viewcamera->position : vec3(0, 0, 0);
    // In the world, moving further than menuautoclose from where the first menu opened closes all
    // menus, without their on-clear scripts.
    if(!mainmenu && !gui2d && cam.dist(menuorigin) > menuautoclose)
    {
        closemenus(0);
        return;
    }
    addguiwindow(m, &menuorigin, GUI_2DIFENABLED | GUI_FOLLOW);
}

void clearconnectmenus()
{
    // Closes everything only if the remembered menu is still on top; once another covers it, just
    // the memory of it is dropped.
    if(servermenu && topmenu() == servermenu) clearmenus(-1);
    servermenu = nullptr;
}

// --- The menu commands ------------------------------------------------------------

static void newgui(char *name, char *contents, char *header, char *init)
{
    menu *m = findmenu(name);
    if(m)
    {
        // A redefinition reuses the record and its name, so pointers on the stack and in the table
        // stay valid. The on-clear script is kept.
        free(m->header);
        m->header = nullptr;
        freecode(m->contents);
        freecode(m->init);
    }
    else
    {
        m = new menu;
        m->name = dupstring(name);
        menutable[m->name] = m;
        allmenus.menus.add(m);
    }
    m->showtab = true;
    if(header[0])
    {
        char *end = nullptr;
        long n = strtol(header, &end, 0);
        // A header that is wholly a number is a switch, not a title: "0" hides the first tab and
        // "1" shows it, while "2 players" stops at the space and becomes the title.
        if(!*end) m->showtab = n != 0;
        else m->header = dupstring(header);
    }
    m->contents = compilescript(contents);
    if(init[0]) m->init = compilescript(init);
}
SCRIPTCOMMAND("newgui", "ssss", newgui);

static void showgui(char *name)
{
    menu *m = findmenu(name);
    if(!m) return;
    // A menu already open is uncovered rather than pushed again, so it isn't on the stack twice
    // and its init does not rerun.
    int i = stackindex(m);
    if(i >= 0) popmenusabove(i);
    else pushmenu(m, -1);
}
SCRIPTCOMMAND("showgui", "s", showgui);

static void hidegui(char *name)
{
    menu *m = findmenu(name);
    if(m) removemenu(m);
}
SCRIPTCOMMAND("hidegui", "s", hidegui);

DEFCOMMAND("cleargui", "i", (int *n), resultint(closemenucount(*n)));

static void guionclear(char *script)
{
    menu *m = topmenu();
    if(!m) return;
    freecode(m->onclear);
    if(script[0]) m->onclear = compilescript(script);
}
SCRIPTCOMMAND("guionclear", "s", guionclear);

static void guistayopen(const uint *block)
{
    // Saved and put back rather than set to true, so that an inner block does not end the effect
    // of an outer one.
    bool was = clickcloses;
    clickcloses = false;
    runcodeint(block);
    clickcloses = was;
}
SCRIPTCOMMAND("guistayopen", "e", guistayopen);

// Scales a size below 640x480 up in proportion until both minimums hold. 320x200 gives a width of
// 768 at height 480; 300x400 would be only 360 wide, so it becomes 640x853. Zero or negative sizes
// are left alone, which also keeps the divisions valid.
void fitminscreen(int &w, int &h)
{
    if((w >= 640 && h >= 480) || w <= 0 || h <= 0) return;
    int wide = w * 480 / h;
    if(wide >= 640) { w = wide; h = 480; }
    else { h = h * 640 / w; w = 640; }
}
