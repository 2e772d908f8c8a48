// The GUI frame: the windows of a frame, their placement on the screen or in
// the world, the hover test, the GUI cursor and the mouse's buttons and wheel.
#include "engine/gui/guiimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

// Runs the GUI frame and feeds it the mouse. guiframe empties the window lists, lets the menus,
// scoreboard and hooks add windows through addguiwindow, sorts them by distance and calls each
// window's callback twice. In the measuring run endwindow settles size, placement and the hovered
// window; in the drawing run beginwindow paints the skin at that size and the items follow. Mouse
// calls between frames gather flags in guiactions, which both runs see and guiframe then clears.
// The wheel changes the origins owned by the callers, so its effect shows in the next frame.
void (*texturewindowhook)() = nullptr;

FLOATVARF(guisens, 0.001f, 1, 1000, IDF_PERSISTENT);
INTVARF(guiautotab, 6, 16, 40, IDF_PERSISTENT);
INTVARF(guiclicktab, 0, 0, 1, IDF_PERSISTENT);
INTVARF(guifadein, 0, 1, 1, IDF_PERSISTENT);
INTVARF(guipushdist, 1, 4, 64, IDF_PERSISTENT);
INTVARF(guifollow, 0, 1, 1, IDF_PERSISTENT);
INTVARF(gui2d, 0, 1, 1, IDF_PERSISTENT);

// Points into one of the window lists, so it is valid only until guiframe clears it and refills
// them.
gui *hoveredwindow = nullptr;
int guiactions = 0;
bool guibuttonheld = false, screeninput = false, measuring = false;
// The press and hit positions are in the hit window's own units; the cursor is a fraction of the
// screen, with y downwards.
float guipresspos[2] = { 0, 0 }, guihitpos[2] = { 0, 0 }, guicursor[2] = { 0.5f, 0.5f }, guiscalelimit = 1;
// windowscale is the full size asked for, without the fade-in that guiscale includes.
float windowscale = 1, windowalpha = 1, windowlight[3] = { 1, 1, 1 };
bool windowinputblocked = false;
gui *currentwindow = nullptr;
void (*guitestwindows)() = nullptr;

static growarray<gui> worldwindows, screenwindows;
// Whether a window of this frame's main menu could not lie below the
// logo's lettering (menulogocovered once the frame is done).
static bool logocovered = false;

// Kept at 1 or more, because both are divisors in the placement and cursor sums.
int guiscreenw = 1, guiscreenh = 1;

// Where the camera is: the camera entity's position, or the origin before there is one.
static vec3 camerapos() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }

bool addguiwindow(g3d_callback *cb, vec3 *origin, int flags)
{
    bool twod = (flags & GUI_ALWAYS2D) || ((flags & GUI_2DIFENABLED) && gui2d) || mainmenu;
    if(!twod && (flags & GUI_FOLLOW) && guifollow)
    {
        physbody *p = localplayer();
        // Writes into the caller's origin, so the height it follows stays there after the frame.
        if(p) origin->z = p->position.z - p->eyeheight + 1;
    }
    gui &g = (twod ? screenwindows : worldwindows).add();
    g.guicallback = cb;
    g.guiorigin = *origin;
    // The pointer is kept, not only the value: guiwheel moves windows through it, so the caller's
    // origin must outlive the window's stay in the list.
    g.originref = origin;
    // The huge distance sorts a GUI_BEHIND window last, which means drawn first and under the
    // others.
    g.guidistance = twod && (flags & GUI_BEHIND) ? 1e16f : camerapos().dist(*origin);
    g.is2d = twod;
    return twod;
}

static bool nearerwindow(const gui &a, const gui &b) { return a.guidistance < b.guidistance; }

// Whole-program tests read a window's texts from the log: dbgguitexts prints
// every text that the next GUI frame draws as a "guitext: " line.
static bool printnextframe = false;
static void dbgguitexts() { printnextframe = true; }
SCRIPTCOMMAND("dbgguitexts", "", dbgguitexts);

void guiframe(int w, int h)
{
    guirecording printed;
    // A recording that is already installed wins; the request then stays pending until a frame
    // without one.
    const bool printing = printnextframe && !guirecord;
    if(printing)
    {
        guirecord = &printed;
        printnextframe = false;
    }
    guiscreenw = w > 0 ? w : 1;
    guiscreenh = h > 0 ? h : 1;
    hoveredwindow = nullptr;
    logocovered = false;
    // A button still held counts as pressed in every frame, while GUI_DOWN and GUI_UP appear only
    // in the frame after the event.
    if(guibuttonheld) guiactions |= GUI_PRESSED;
    layoutlists.setsize(0);
    screenwindows.shrink(0);
    worldwindows.shrink(0);

    if(!mainmenu && texturewindowhook) texturewindowhook();
    addmenuwindow();
    if(!mainmenu) addscoreboardgui();
    if(guitestwindows) guitestwindows();

    // Nearest first: the measuring run gives the hover to the first window that is hit, and the
    // drawing loops go backwards so that near windows cover far ones. The lists must not change
    // after this, since hoveredwindow and currentwindow point into them.
    sortrange(screenwindows, nearerwindow);
    sortrange(worldwindows, nearerwindow);

    starteditorframe();
    startfieldframe();
    screeninput = false;
    measuring = true;
    // Screen windows are measured before world windows, so they win the hover wherever both are
    // hit.
    for(gui &g : screenwindows) g.guicallback->drawwindow(g, true);
    for(gui &g : worldwindows) g.guicallback->drawwindow(g, true);
    measuring = false;

    bool any = screenwindows.length() || worldwindows.length();
    if(any)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if(worldwindows.length())
    {
        glEnable(GL_DEPTH_TEST);
        // Contents pass the depth test everywhere and write no depth; only the skin switches the
        // function for its two passes.
        glDepthFunc(GL_ALWAYS);
        glDepthMask(GL_FALSE);
        for(int i = worldwindows.length() - 1; i >= 0; i--) worldwindows[i].guicallback->drawwindow(worldwindows[i], false);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    }
    if(screenwindows.length())
    {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Puts (0, 0) at the top left and (1, 1) at the bottom right, the same fractions that
        // guicursor and a screen window's guiorigin use.
        glOrtho(0, 1, 1, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        for(int i = screenwindows.length() - 1; i >= 0; i--) screenwindows[i].guicallback->drawwindow(screenwindows[i], false);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    if(any) glDisable(GL_BLEND);
    currentwindow = nullptr;

    endeditorframe();
    endfieldframe();
    // Cleared only after both runs, so that measuring and drawing see the same clicks.
    guiactions = 0;
    menulogocovered = logocovered;
    if(printing)
    {
        // The recording is a local of this call, so the global pointer has to be dropped before it
        // goes.
        guirecord = nullptr;
        for(const guidrawntext &t : printed.texts) consoleinfo("guitext: %s", t.text);
    }
}

void drawguiwindows()
{
    notepass("drawguiwindows");
    guiframe(screenw(), screenh());
}

// Opens a window in either run. The measuring run sets the scale and starts the root list; the
// drawing run pushes a matrix, which endwindow pops, and paints the skin.
void gui::beginwindow(int starttime, float scale, int *selection, bool allowinput)
{
    currentwindow = this;
    if(is2d)
    {
        scale *= 0.025f;
        if(allowinput) screeninput = true;
    }
    windowscale = scale;
    if(measuring)
    {
        if(guifadein)
        {
            // The window grows from nothing to full size in 300 ms: 150 ms after starttime its
            // scale is half.
            float grown = (elapsedmillis - starttime) / 300.0f;
            scale *= grown < 1 ? (grown > 0 ? grown : 0) : 1;
        }
        guiscale = vec3(scale, scale, scale);
    }
    windowalpha = allowinput ? 0.8f : 0.6f;
    // In the measuring run guiscale.x is still the plain scale, so a window that is still growing,
    // like one that allows no input, cannot become the hovered one.
    windowinputblocked = windowscale > guiscale.x || !allowinput;
    resetlayout(selection);
    beginlist();
    if(measuring)
    {
        // endwindow finds the root list's size through firstlist in the drawing run.
        firstlist = nextlist = curlist;
        memset(columnsizes, 0, sizeof(columnsizes));
        return;
    }
    if(tabselection && !*tabselection) tabselection = nullptr;
    const layoutlist &root = layoutlists[curlist];
    // The window's zero point is the middle of its contents' bottom edge: x runs from -w / 2 to w
    // / 2 and y from -h up to 0.
    penx = -(root.w / 2);
    peny = -root.h;
    glPushMatrix();
    if(is2d)
    {
        glTranslatef(guiorigin.x, guiorigin.y, guiorigin.z);
        glScalef(guiscale.x, guiscale.y, guiscale.z);
        windowlight[0] = windowlight[1] = windowlight[2] = 1;
    }
    else
    {
        vec3 cam = camerapos();
        float yaw = atan2f(guiorigin.y - cam.y, guiorigin.x - cam.x);
        glTranslatef(guiorigin.x, guiorigin.y, guiorigin.z);
        // Turns the window about the vertical to face the camera, then stands it upright.
        // windowhitpos reverses this mapping, so a change to these turns or to the mirrored x has
        // to be made there too.
        glRotatef(yaw / RAD - 90, 0, 0, 1);
        glRotatef(-90, 1, 0, 0);
        glScalef(-guiscale.x, guiscale.y, guiscale.z);
        // A world without computed light leaves the windows in full white.
        vec3 light(1, 1, 1), dir(0, 0, 1);
        if(!flatworldlight()) lightatpoint(guiorigin, light, dir);
        float w = -sinf(yaw) * dir.x + cosf(yaw) * dir.y;
        for(int i = 0; i < 3; i++)
        {
            // Each channel is at least 0.5, then raised by the light direction's part along the
            // window's width: light 0.2 with w = 0.5 becomes 0.5 * 1.5 = 0.75.
            windowlight[i] = light[i] < 0.5f ? 0.5f : light[i];
            if(w > 0) windowlight[i] *= 1 + w;
        }
    }
    drawskinpatches(0, 8, float(penx), float(peny), float(root.w), float(root.h), 23, 56, is2d, windowalpha, windowlight);
    // Without tabs the whole band above the frame is filled here; with tabs endwindow fills only
    // what the headers leave free.
    if(!tabselection)
        drawskinfiller(float(penx), float(penx + root.w), float(peny - 88), is2d, windowalpha, windowlight);
}

// Places a window that lies on the screen: centred, shrunk to fit the
// screen's width and the height limit. In the main menu it stays clear of
// the logo: moved down below the lettering when it fits there between the
// lettering and the height limit's bottom; a taller window stays centred
// and the logo is not drawn behind it.
static void placescreenwindow(gui &g, int width, int height, bool tabbed)
{
    // The skin reaches 88 units above the contents and 52 below, together 140; sideways it is 48
    // and 68, the 116 used below.
    float h = float(height + 140 + (tabbed ? guilineheight() : 0));
    // Scales are fractions of the screen's height; ratio turns them into fractions of its width,
    // 0.625 for an aspect of 1.6. An aspect of 0 means the screen's own shape.
    float ratio = aspect ? 1 / aspect : float(guiscreenh) / guiscreenw;
    float fit = 1;
    // Fitted with the full windowscale, so that fit stays the same while the window grows. A width
    // of 884 gives 1000 units; with ratio 0.625 and scale 0.002 that is 1.25 screens, so fit
    // becomes 0.8.
    if((width + 116) * ratio * windowscale > 1) fit = 1 / ((width + 116) * ratio * windowscale);
    if(windowscale * h * fit > guiscalelimit) fit *= guiscalelimit / (windowscale * h * fit);
    // The tab headers rise 32 units above the frame: the window reaches
    // from h / 2 + rise above its middle to h / 2 below it.
    float middle = 0.5f, rise = tabbed ? 32 : 0, extent = windowscale * fit;
    int logow = aspect ? int(ceilf(guiscreenh * aspect)) : guiscreenw;
    float top = mainmenu && menulogobottom ? menulogobottom(logow, guiscreenh) : 0;
    if(top > 0.5f - extent * (h / 2 + rise))
    {
        // With h = 400, no tabs, extent 0.001 and a limit of 1, a centred window starts at 0.3.
        // Lettering that ends at 0.35 leaves 0.65, enough for its 0.4, so the middle moves to
        // 0.55.
        if(extent * (h + rise) <= 0.5f + guiscalelimit / 2 - top) middle = top + extent * (h / 2 + rise);
        else logocovered = true;
    }
    // The right border is 20 units wider than the left, so the origin goes 10 units left of the
    // middle to centre the whole skin.
    g.guiorigin.x = 0.5f - ((width + 116 - width) / 2 - 48) * ratio * g.guiscale.x * fit;
    g.guiorigin.y = middle + (h * 0.5f - 52) * g.guiscale.y * fit;
    g.guiorigin.z = 0;
    // Has to come last: the origin above is worked out from the scale this line replaces.
    g.guiscale = vec3(ratio * g.guiscale.x * fit, g.guiscale.y * fit, 1);
}

// Where the cursor (2D) or the view ray (3D) meets the window, in its units;
// false when the ray cannot meet it.
static bool windowhitpos(const gui &g, float &x, float &y)
{
    if(g.is2d)
    {
        x = (guicursor[0] - g.guiorigin.x) / g.guiscale.x;
        y = (guicursor[1] - g.guiorigin.y) / g.guiscale.y;
        return true;
    }
    vec3 cam = camerapos(), n(g.guiorigin.x - cam.x, g.guiorigin.y - cam.y, 0);
    // Straight above or below the camera the window's plane has no normal.
    if(n.squaredlen() <= 0) return false;
    n.normalize();
    float d = viewdir.dot(n);
    // Zero is a view ray parallel to the plane; a negative t below is a plane behind the camera.
    if(d == 0) return false;
    float t = (g.guiorigin.dot(n) - cam.dot(n)) / d;
    if(t < 0) return false;
    vec3 p = cam + viewdir * t;
    x = (n.x * (p.y - g.guiorigin.y) - n.y * (p.x - g.guiorigin.x)) / g.guiscale.x;
    y = -(p.z - g.guiorigin.z) / g.guiscale.y;
    return true;
}

void gui::endwindow()
{
    if(!measuring)
    {
        const layoutlist &root = layoutlists[firstlist];
        int cx = -(root.w / 2), cy = -root.h;
        if(tabselection && tabrowwidth < root.w)
            drawskinfiller(float(cx + tabrowwidth), float(cx + root.w), float(cy - 88), is2d, windowalpha, windowlight);
        glPopMatrix();
        endlist();
        return;
    }
    columnpass();
    // A window is at least as wide as its tab headers, at least 192 units high, the unstretched
    // height of the skin's middle, and as high as its tallest tab, so changing tabs does not
    // resize it.
    if(listw < tabrowwidth) listw = tabrowwidth;
    listh = max(max(192, listh), tallesttab);
    if(tabselection) *tabselection = clampvalue(*tabselection, 1, max(tabcount, 1));
    // Needs the final size and must precede the hover test, which uses the new origin and scale.
    if(is2d) placescreenwindow(*this, listw, listh, tabselection != nullptr);
    float x, y;
    if(!hoveredwindow && !windowinputblocked && windowhitpos(*this, x, y))
    {
        guihitpos[0] = x;
        guihitpos[1] = y;
        // Moving more than 2 units from the press on either axis makes it a drag.
        if((guiactions & GUI_PRESSED) && (fabsf(x - guipresspos[0]) > 2 || fabsf(y - guipresspos[1]) > 2))
            guiactions |= GUI_DRAGGED;
        int half = listw / 2;
        // Above the contents only the header row counts: with listw 400 and tabrowwidth 150, half
        // is 200 and the hover there ends at x = -50.
        if(x >= -half && x <= half && y <= 0 &&
           (y >= -listh || (tabselection && y >= -listh - guilineheight() - 120 && x <= tabrowwidth - half)))
            hoveredwindow = this;
    }
    endlist();
}

// --- The cursor ------------------------------------------------------------------------

bool guimovecursor(int dx, int dy)
{
    // False means that the GUI did not take the movement: that needs a screen window, and one that
    // allowed input in the last frame.
    if(!screenwindows.length() || !screeninput) return false;
    // At guisens 1, 500 units of movement cross the screen's height. The height over width factor
    // gives equal pixels both ways: on 1920 x 1080, 100 units are 216 pixels in either direction.
    guicursor[0] = clampvalue(guicursor[0] + dx * guisens * guiscreenh / (guiscreenw * 500.0f), 0.0f, 1.0f);
    guicursor[1] = clampvalue(guicursor[1] + dy * guisens / 500.0f, 0.0f, 1.0f);
    return true;
}

void guiresetcursor() { guicursor[0] = guicursor[1] = 0.5f; }

void guicursorpos(float &x, float &y)
{
    if(screenwindows.length()) { x = guicursor[0]; y = guicursor[1]; }
    else x = y = 0.5f;
}

void guilimitscale(float limit) { guiscalelimit = limit; }

bool guihittest()
{
    if(screenwindows.length() && screeninput) return true;
    return hoveredwindow && !hoveredwindow->is2d;
}

// Here and in the three functions below, indices follow the sorted order, nearest first, and hold
// until the next guiframe; i must be below this count.
int numguiwindows(bool twod) { return (twod ? screenwindows : worldwindows).length(); }
vec3 guiwindoworigin(bool twod, int i) { return (twod ? screenwindows : worldwindows)[i].guiorigin; }
vec3 guiwindowscale(bool twod, int i) { return (twod ? screenwindows : worldwindows)[i].guiscale; }
bool guiwindowhovered(bool twod, int i) { return hoveredwindow == &(twod ? screenwindows : worldwindows)[i]; }

// --- The mouse ---------------------------------------------------------------------------

bool guimousebutton(int code, bool pressed)
{
    // A held button is handled even when no window is hovered, so a release outside the windows
    // still ends the press.
    if(code == -1 && (guibuttonheld || hoveredwindow))
    {
        if(pressed)
        {
            // Kept as the start that endwindow measures a drag from.
            guipresspos[0] = guihitpos[0];
            guipresspos[1] = guihitpos[1];
            guibuttonheld = true;
            guiactions |= GUI_DOWN;
        }
        else
        {
            guibuttonheld = false;
            guiactions |= GUI_UP;
        }
    }
    else if(code == -3 && !pressed && hoveredwindow) closemenus(1);
    return (screenwindows.length() && screeninput) || (hoveredwindow && !hoveredwindow->is2d);
}

bool guiwheel(int code, bool pressed)
{
    if((code != -4 && code != -5) || !hoveredwindow) return false;
    // The release of a wheel step is taken as well but moves nothing.
    if(!pressed) return true;
    const bool up = code == -4;
    if(!hoveredwindow->is2d)
    {
        *hoveredwindow->originref += viewdir * float(up ? guipushdist : -guipushdist);
        return true;
    }
    // A window's index is its offset in the list, which works because hoveredwindow points into
    // that same array.
    const int n = screenwindows.length(), h = int(hoveredwindow - screenwindows.data);
    const vec3 cam = camerapos();
    if(up)
    {
        // The hovered window goes to the back.
        vec3 last = *screenwindows[n - 1].originref;
        // Origins change hands, not list entries. With origins at distances 1, 2 and 3 and the
        // first window hovered, it gets 3 and the others get 1 and 2; the next frame sorts by
        // these.
        for(int i = n - 1; i > h; i--) *screenwindows[i].originref = *screenwindows[i - 1].originref;
        *screenwindows[h].originref = last;
        vec3 &hovered = *screenwindows[h].originref;
        // Equal distances would leave the order open, so the hovered window is moved one step
        // along the view direction unless it is already farther than the last one.
        if(n >= 2 && !(screenwindows[n - 1].originref->dist(cam) < hovered.dist(cam))) hovered += viewdir;
    }
    else
    {
        // The back-most window comes to the front.
        vec3 first = *screenwindows[0].originref;
        // Distances 1, 2 and 3 become 2, 3 and 1: each window takes the origin behind it and the
        // last takes the nearest.
        for(int i = 0; i < n - 1; i++) *screenwindows[i].originref = *screenwindows[i + 1].originref;
        *screenwindows[n - 1].originref = first;
        vec3 &last = *screenwindows[n - 1].originref;
        // The same tie-break the other way: one step back against the view direction unless it is
        // already nearer than the first window.
        if(n >= 2 && !(last.dist(cam) < screenwindows[0].originref->dist(cam))) last -= viewdir;
    }
    return true;
}
