// The crosshair's four slots (default, teammate, hit, spare), their script
// commands and their lines in the saved configuration, and the drawing of the
// crosshair or, over a GUI window, the GUI cursor.
#include "engine/gl/gl.h"
#include "engine/hud/hud.h"
#include "engine/hud/hudimpl.h"
#include "engine/console/console.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"

// Both sizes are in units of a screen 900 wide: 15 on a width of 1800 draws 30 across.
INTVARF(crosshairsize, 0, 15, 50, IDF_PERSISTENT);
INTVARF(cursorsize, 0, 30, 50, IDF_PERSISTENT);
INTVARF(crosshairfx, 0, 1, 1, IDF_PERSISTENT);
INTVARF(crosshaircolors, 0, 1, 1, IDF_PERSISTENT);

// Null means not loaded yet; placecursor loads a slot's default when it first needs it.
gltexture *crosshairs[MAXCROSSHAIRS] = {};
static gltexture *guicursortex = nullptr;

static const char *defaultcrosshair(int slot)
{
    const char *file = crosshairfile(slot);
    return file && file[0] ? file : "data/crosshair.png";
}

// Crosshairs are clamped on both axes and mipmapped.
static gltexture *crosshairtexture(const char *name) { return texturebyname(name, 3, true, true); }

// A null or empty name, or a texture that can't be found, falls back to the slot's default. Slots
// out of range are ignored.
void loadcrosshair(const char *name, int slot)
{
    if(slot < 0 || slot >= MAXCROSSHAIRS) return;
    gltexture *t = name && name[0] ? crosshairtexture(name) : nullptr;
    if(!t || t == notexture) t = crosshairtexture(defaultcrosshair(slot));
    crosshairs[slot] = t;
}

// Names the default for an unloaded slot without loading it.
const char *getcrosshair(int slot)
{
    if(slot < 0 || slot >= MAXCROSSHAIRS) return "";
    return crosshairs[slot] ? crosshairs[slot]->name : defaultcrosshair(slot);
}

static void loadcrosshaircmd(char *name, int *slot) { loadcrosshair(name, *slot); }
SCRIPTCOMMAND("loadcrosshair", "si", loadcrosshaircmd);
static void getcrosshaircmd(int *slot) { resultcopy(getcrosshair(*slot)); }
SCRIPTCOMMAND("getcrosshair", "i", getcrosshaircmd);

void savecrosshairs(stream *f)
{
    for(int i = 0; i < MAXCROSSHAIRS; i++)
    {
        // Slots never loaded, or left without a real texture, are not written, so they take their
        // default again next time.
        const gltexture *t = crosshairs[i];
        // Quoted, so that a name with blanks or quotes reads back as itself.
        if(t && t != notexture) f->writef("loadcrosshair %s %d\n", quotestring(t->name), i);
    }
    f->writef("\n");
}

// Fills q with what is to be drawn, or returns false for nothing. A GUI under the cursor comes
// first, even with the HUD hidden.
bool placecursor(int w, int h, cursorquad &q)
{
    q = cursorquad();
    if(guihittest())
    {
        if(!guicursortex) guicursortex = crosshairtexture("data/guicursor.png");
        float x, y;
        guicursorpos(x, y);
        q.texture = guicursortex;
        // The cursor position is a fraction of the screen and marks the quad's top-left corner,
        // while the crosshair is centred.
        q.x = x * w;
        q.y = y * h;
        q.size = float(w) * cursorsize / 900;
        return true;
    }
    if(hidehud || mainmenu) return false;
    float r = 1, g = 1, b = 1;
    int slot = choosecrosshair(r, g, b);
    if(slot < 0) return false;
    // Also keeps a slot beyond the array from being used as an index. Slot 0 is then drawn white.
    if(!crosshairfx || slot >= MAXCROSSHAIRS)
    {
        slot = 0;
        r = g = b = 1;
    }
    if(!crosshaircolors) r = g = b = 1;
    if(!crosshairs[slot]) loadcrosshair(nullptr, slot);
    q.texture = crosshairs[slot];
    q.size = float(w) * crosshairsize / 900;
    // Half the size is taken off to centre it: 30 on a width of 1800 runs from 885 to 915.
    q.x = w / 2.0f - q.size / 2;
    q.y = h / 2.0f - q.size / 2;
    q.color[0] = r;
    q.color[1] = g;
    q.color[2] = b;
    return true;
}

void drawcursor(int w, int h)
{
    cursorquad q;
    if(!placecursor(w, h, q) || !q.texture) return;
    if(q.texture->type & TEX_ALPHA) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else glBlendFunc(GL_ONE, GL_ONE);
    glColor3fv(q.color);
    glBindTexture(GL_TEXTURE_2D, q.texture->id);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0); glVertex2f(q.x, q.y);
    glTexCoord2f(1, 0); glVertex2f(q.x + q.size, q.y);
    glTexCoord2f(0, 1); glVertex2f(q.x, q.y + q.size);
    glTexCoord2f(1, 1); glVertex2f(q.x + q.size, q.y + q.size);
    glEnd();
}

// The saved configuration takes the crosshair lines.
static bool hooksavecrosshairs()
{
    savecrosshairshook = savecrosshairs;
    return true;
}
// The initializer sets the hook during static initialization; the variable itself is never read.
[[maybe_unused]] static bool savecrosshairshooked = hooksavecrosshairs();
