// The game's part of the HUD: the spectator banner, the status bar of the
// viewed player, the three rows of ammo icons, the choice and tint of the
// crosshair, and how much of the screen the HUD leaves to the world.
//
// The HUD is laid out in units of 1/1800 of the screen height. The status
// bar's numbers use twice that unit, the ammo rows 0.3125 of it; the layout
// functions give places in the unit of their own part.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <algorithm>
#include <cmath>

INTVARF(ammohud, 0, 1, 1, IDF_PERSISTENT);
INTVARF(teamcrosshair, 0, 1, 1, IDF_PERSISTENT);
INTVARF(hitcrosshair, 0, 425, 1000, IDF_PERSISTENT);

enum { HUDHEIGHT = 1800, STATUSY = 1650, ICONSIZE = 120 };
static const float AMMOROWSCALE = 0.3125f;

// The icons of the sheet "packages/hud/items.png": 4 x 4 cells, row by row.
enum { HICON_HEALTH = 3, HICON_GUN0 = 4, HICON_QUAD = 11 };

int ammorowupper[AMMOROWUPPER] = { GUN_CG, GUN_RL, GUN_GL };
int ammorowlower[AMMOROWLOWER] = { GUN_RIFLE, GUN_SG, GUN_PISTOL };
int ammorowcycle[AMMOROWCYCLE] = { -1, -1, -1, -1, -1, -1, -1 };

// Each argument as text (numbers turned into text, anything else empty)
// read as a gun name; the entries past the arguments become -1.
static void setammorow(int *row, int size, const scriptvalue *args, int numargs)
{
    for(int i = 0; i < size; i++) row[i] = i < numargs ? parsegunname(args[i].gettext()) : -1;
}
static void ammohudupcmd(scriptvalue *args, int numargs) { setammorow(ammorowupper, AMMOROWUPPER, args, numargs); }
static void ammohuddowncmd(scriptvalue *args, int numargs) { setammorow(ammorowlower, AMMOROWLOWER, args, numargs); }
static void ammohudcyclecmd(scriptvalue *args, int numargs) { setammorow(ammorowcycle, AMMOROWCYCLE, args, numargs); }
SCRIPTCOMMAND("ammohudup", "V", ammohudupcmd);
SCRIPTCOMMAND("ammohuddown", "V", ammohuddowncmd);
SCRIPTCOMMAND("ammohudcycle", "V", ammohudcyclecmd);

// --- Layout ------------------------------------------------------------------------
void statusbarlayout(const playerent *d, growarray<hudnumber> &numbers, growarray<hudicon> &icons)
{
    numbers.setsize(0);
    icons.setsize(0);
    bool dead = d->state == CS_DEAD;
    numbers.add({ dead ? 0 : d->health, 90, 822 });
    icons.add({ HICON_HEALTH, 20, STATUSY, ICONSIZE });
    if(dead) return;
    if(d->armour)
    {
        numbers.add({ d->armour, 335, 822 });
        icons.add({ clampvalue(d->armourkind, 0, 2), 510, STATUSY, ICONSIZE });
    }
    int gun = d->currentgun;
    numbers.add({ gun >= 0 && gun < NUMGUNS ? d->ammo[gun] : 0, 580, 822 });
    // The guns beyond the players' own have no icon of their own: the cells
    // after them hold the quad and the flags.
    if(gun >= 0 && gun < NUMPLAYERGUNS) icons.add({ HICON_GUN0 + gun, 1000, STATUSY, ICONSIZE });
    if(d->quadleft) icons.add({ HICON_QUAD, 1490, STATUSY, ICONSIZE });
}

// A row entry shows when it names one of the players' guns that d has
// ammunition for and does not hold.
static bool ammoshown(const playerent *d, int gun)
{
    return gun >= 0 && gun < NUMPLAYERGUNS && gun != d->currentgun && d->ammo[gun] != 0;
}

void ammorowslayout(const playerent *d, growarray<hudicon> &icons)
{
    icons.setsize(0);
    // Upper row: downwards from its first entry.
    float y = 5292;
    for(int gun : ammorowupper)
    {
        if(!ammoshown(d, gun)) continue;
        icons.add({ HICON_GUN0 + gun, 3584, y, ICONSIZE });
        y += ICONSIZE;
    }
    // Lower row: upwards from its last entry.
    y = 5532;
    for(int i = AMMOROWLOWER - 1; i >= 0; i--)
    {
        if(!ammoshown(d, ammorowlower[i])) continue;
        icons.add({ HICON_GUN0 + ammorowlower[i], 3080, y, ICONSIZE });
        y -= ICONSIZE;
    }
    // Cycle row: right to left, the guns that follow the current one in
    // the list (after its last mention), centred on x 3392.
    int shown = 0, next = 0;
    for(int i = 0; i < AMMOROWCYCLE; i++)
    {
        if(ammoshown(d, ammorowcycle[i])) shown++;
        if(ammorowcycle[i] == d->currentgun) next = i + 1;
    }
    float x = 3392 + shown * ICONSIZE / 2;
    for(int k = 0; k < AMMOROWCYCLE; k++)
    {
        int gun = ammorowcycle[(next + k) % AMMOROWCYCLE];
        if(!ammoshown(d, gun)) continue;
        x -= ICONSIZE;
        icons.add({ HICON_GUN0 + gun, x, 5160, ICONSIZE });
    }
}

// --- Drawing -----------------------------------------------------------------------
void drawhudicon(int icon, float x, float y, float size)
{
    bindtexture("packages/hud/items.png", 3);
    float u = (icon % 4) * 0.25f, v = (icon / 4) * 0.25f;
    const float quad[16] = { x, y, u, v, x + size, y, u + 0.25f, v,
                             x, y + size, u, v + 0.25f, x + size, y + size, u + 0.25f, v + 0.25f };
    resetvertexbuilder();
    defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
    defvertexattrib(VATTRIB_TEXCOORD0, 2, GL_FLOAT);
    beginvertices(GL_TRIANGLE_STRIP);
    vertexbuilder.data.put(reinterpret_cast<const uchar *>(quad), int(sizeof(quad)));
    drawvertices();
    disablevertexattribs();
}

static void drawicons(const growarray<hudicon> &icons)
{
    glColor4f(1, 1, 1, 1);
    for(const hudicon &i : icons) drawhudicon(i.icon, i.x, i.y, i.size);
}

void drawammohud(const playerent *d)
{
    growarray<hudicon> icons;
    ammorowslayout(d, icons);
    glPushMatrix();
    glScalef(AMMOROWSCALE, AMMOROWSCALE, 1);
    drawicons(icons);
    glPopMatrix();
}

void drawhudstatus(const playerent *d)
{
    growarray<hudnumber> numbers;
    growarray<hudicon> icons;
    statusbarlayout(d, numbers, icons);
    glPushMatrix();
    glScalef(2, 2, 1);
    for(const hudnumber &n : numbers) drawtextf("%d", n.x, n.y, n.value);
    glPopMatrix();
    drawicons(icons);
    if(ammohud) drawammohud(d);
}

// The size of a text in whole HUD units.
static void textsize(const char *text, int &w, int &h)
{
    float fw = 0, fh = 0;
    textbounds(text, fw, fh, -1);
    w = int(ceilf(fw));
    h = int(ceilf(fh));
}

// "SPECTATOR" at the right, with the name of the followed player under it
// in a colour by its privilege (half as bright while it is dead).
static void drawspectatorbanner(int width)
{
    const playerent *target = followedplayer();
    const char *name = target ? colouredname(target) : " ";
    int pw, ph, sw, sh, nw, nh;
    textsize("  ", pw, ph);
    textsize("SPECTATOR", sw, sh);
    textsize(name, nw, nh);
    int nl = std::max(nh, ph);
    drawstring("SPECTATOR", width - sw - pw, STATUSY - std::max(sh, ph) - nl, 255, 255, 255);
    if(!target) return;
    int r = 255, g = 255, b = 255;
    if(target->privilege >= 3) r = 255, g = 128, b = 0;
    else if(target->privilege >= 1) r = 64, g = 255, b = 128;
    if(target->state == CS_DEAD)
    {
        if(target->privilege >= 1) r /= 2, g /= 2, b /= 2;
        else r = g = b = 96;
    }
    drawstring(name, width - nw - pw, STATUSY - nl, r, g, b);
}

// The player whose status bar shows, or null for none; stop when the HUD
// ends there (an editing player shows neither status bar nor mode HUD).
static const playerent *statusplayer(bool &stop)
{
    stop = false;
    const playerent *d = player1;
    if(!intvarvalue("thirdperson") && d->state == CS_SPECTATOR) d = followedplayer();
    else if(d->state == CS_SPECTATOR) return nullptr;
    if(d && d->state == CS_EDITING)
    {
        stop = true;
        return nullptr;
    }
    return d;
}

void drawgamehud(int w, int h)
{
    if(h <= 0) return;
    createlocalplayer();
    glPushMatrix();
    float scale = float(h) / HUDHEIGHT;
    glScalef(scale, scale, 1);
    if(player1->state == CS_SPECTATOR) drawspectatorbanner(w * HUDHEIGHT / h);
    bool stop;
    const playerent *d = statusplayer(stop);
    if(d) drawhudstatus(d);
    // The mode's HUD comes last, in the same space.
    clientmode *m = currentclientmode();
    if(m && !stop) m->drawmodehud(d ? d : player1, w, h);
    glPopMatrix();
}

// --- The crosshair and the screen above the HUD ---------------------------------------
int choosecrosshair(float &r, float &g, float &b)
{
    createlocalplayer();
    const playerent *p = viewedplayer();
    if(p->state == CS_SPECTATOR || p->state == CS_DEAD) return -1;
    if(p->state != CS_ALIVE) return 0;
    int crosshair = 0;
    bool tint = true;
    if(lasthittime && gamemillis - lasthittime < hitcrosshair) crosshair = 2;
    else if(teamcrosshair)
    {
        float t;
        const dynent *o = closestactorhit(p->position, cursorworldpos, p, t);
        if(o && o->type == ENT_PLAYER && m_teammode(currentmode) &&
           !strcmp(static_cast<const playerent *>(o)->team, p->team))
        {
            crosshair = 1;
            r = g = 0;
            tint = false;
        }
    }
    if(tint && !m_edit(currentmode) && !m_insta(currentmode))
    {
        if(p->health <= 25) r = 1, g = 0, b = 0;
        else if(p->health <= 50) r = 1, g = 0.5f, b = 0;
    }
    if(p->shotwait)
    {
        r *= 0.5f;
        g *= 0.5f;
        b *= 0.5f;
    }
    return crosshair;
}

const char *crosshairfile(int slot)
{
    switch(slot)
    {
        case 1: return "data/teammate.png";
        case 2: return "data/hit.png";
        default: return "data/crosshair.png";
    }
}

float abovehudfraction()
{
    createlocalplayer();
    const playerent *d = viewedplayer();
    return d->state == CS_EDITING || d->state == CS_SPECTATOR ? 1 : 11 / 12.0f;
}
