// The "Textures" page: every texture slot as a picture to click, in tabs of
// texguiwidth x texguiheight. Only the current tab is filled, and pictures
// of slots not loaded yet get their thumbnails one at a time.
#include "engine/editor/editor.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"
#include "engine/gui/gui.h"

#include <algorithm>

INTVARF(texguiwidth, 1, 12, 1000, IDF_PERSISTENT);
INTVARF(texguiheight, 1, 8, 1000, IDF_PERSISTENT);
INTVARF(texguitime, 0, 25, 1000, IDF_PERSISTENT);
INTVARF(texgui2d, 0, 1, 1, IDF_PERSISTENT);

// The empty picture of places past the last slot.
static vslot dummyvslot;
static int lastthumbnail = 0;

struct texturegui : g3d_callback
{
    bool shown = false;
    vec3 position = vec3(0, 0, 0);
    int starttime = -1, tab = 0;

    void drawwindow(g3d_gui &g, bool layoutpass) override
    {
        (void)layoutpass;
        int perpage = texguiwidth * texguiheight;
        int tabs = std::max(1, (slots.length() + perpage - 1) / perpage);
        int current = tab;
        g.beginwindow(starttime, 0.04f, &tab, true);
        for(int i = 0; i < tabs; i++)
        {
            g.tab(i ? nullptr : "Textures", 0xAAFFAA);
            if(i + 1 != current) continue;
            for(int row = 0; row < texguiheight; row++)
            {
                g.beginlist();
                for(int col = 0; col < texguiwidth; col++) picture(g, (i * texguiheight + row) * texguiwidth + col);
                g.endlist();
            }
        }
        g.endwindow();
    }

    void picture(g3d_gui &g, int ti)
    {
        if(ti >= slots.length())
        {
            g.vslotpreview(dummyvslot, 1, false);
            return;
        }
        slot &s = *slots[ti];
        if(s.textures.empty() || !s.variants) return;
        if(!s.loaded && !s.thumbnail)
        {
            if(elapsedmillis - lastthumbnail < texguitime)
            {
                g.vslotpreview(dummyvslot, 1, false);
                return;
            }
            slotthumbnail(s);
            lastthumbnail = elapsedmillis;
        }
        vslot &vs = *s.variants;
        if(g.vslotpreview(vs, 1, false) & GUI_UP && (s.loaded || s.thumbnail != notexture)) selecttexture(vs.index, true);
    }

    void show(bool on)
    {
        if(on == shown) return;
        shown = on;
        if(!on) return;
        if(starttime <= lasttexturetime)
        {
            int si = clampvalue(vslotat(lasttexture).slot ? vslotat(lasttexture).slot->index : 0, 0, std::max(slots.length() - 1, 0));
            tab = 1 + si / (texguiwidth * texguiheight);
        }
        position = menuposition();
        starttime = elapsedmillis;
    }
};
static texturegui page;

g3d_callback &texturepage() { return page; }
bool texguishown() { return page.shown; }

void showtexgui(int n)
{
    if(!editing)
    {
        consoleprint(CON_ERROR, "operation only allowed in edit mode");
        return;
    }
    page.show(n == 0 ? !page.shown : n == 1);
}
// Gives whether the page was shown before: the menu key closes it first
// ("showtexgui 2") and opens the main menu only when nothing was shown.
static void showtexguicmd(int *n)
{
    bool was = page.shown;
    showtexgui(*n);
    resultint(was && editing ? 1 : 0);
}
SCRIPTCOMMAND("showtexgui", "i", showtexguicmd);

void addtexturegui()
{
    if(!page.shown) return;
    refreshtexturelist();
    if(!editing)
    {
        page.shown = false;
        return;
    }
    if(texgui2d && gui2d)
    {
        addguiwindow(&page, &page.position, GUI_ALWAYS2D);
        return;
    }
    vec3 cam = viewcamera ? viewcamera->position : vec3(0, 0, 0);
    if(cam.dist(page.position) > intvarvalue("menuautoclose"))
    {
        page.shown = false;
        return;
    }
    addguiwindow(&page, &page.position, texgui2d ? GUI_2DIFENABLED : 0);
}

// The GUI adds the texture browser's window through this hook.
static bool hooktexturegui()
{
    texturewindowhook = addtexturegui;
    return true;
}
[[maybe_unused]] static bool texturehooked = hooktexturegui();
