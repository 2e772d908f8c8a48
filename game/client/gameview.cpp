// The game's view: the drawing of its models and gun, the bodies that linger
// as ragdolls and the gun's sway, and whether the mode shows a radar. No
// player model is drawn yet; the drawing hooks mark the frame's pass trace.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/model/model.h"
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

INTVARF(playermodel, 0, 0, 4, IDF_PERSISTENT);
INTVARF(hudgun, 0, 1, 1, IDF_PERSISTENT);
INTVARF(chainsawhudgun, 0, 1, 1, IDF_PERSISTENT);

void drawgamemodels(bool mainpass)
{
    notepass(mainpass ? "drawgamemodels" : "drawgamemodels:shadow");
    if(!mainpass) return;
    beginmodelbatches();
    renderentities();
    drawprojectiles();
    drawbouncers();
    flushmodelbatches();
}

void drawviewgun() { notepass("drawviewgun"); }

// Until player models are drawn, the preview shows a flat upright figure in
// the team's colour (1 blue, 2 red, else grey) one unit ahead, over the
// middle half of the picture.
void drawplayerpreview(int, int team, int)
{
    notepass("drawplayerpreview");
    static const float colours[3][3] = { { 0.75f, 0.75f, 0.75f }, { 0.25f, 0.25f, 1 }, { 1, 0.25f, 0.25f } };
    const float *c = colours[team == 1 || team == 2 ? team : 0];
    glDisable(GL_TEXTURE_2D);
    if(renderpath != RENDER_FIXED && notextureshader) useshader(notextureshader);
    glColor4f(c[0], c[1], c[2], 1);
    const float corners[4][3] = { { -0.5f, 1, -0.5f }, { 0.5f, 1, -0.5f }, { -0.5f, 1, 0.5f }, { 0.5f, 1, 0.5f } };
    resetvertexbuilder();
    defvertexattrib(VATTRIB_POSITION, 3, GL_FLOAT);
    beginvertices(GL_TRIANGLE_STRIP);
    vertexbuilder.data.put(reinterpret_cast<const uchar *>(corners), int(sizeof(corners)));
    drawvertices();
    disablevertexattribs();
    glEnable(GL_TEXTURE_2D);
}

// The modes with bases or flags show a radar.
bool wantsminimap() { return m_capture(currentmode) || m_ctf(currentmode) || m_collect(currentmode); }

void clearragdolls() {}
void moveragdolls() {}
void swayhudgun(int) {}

vec3 muzzleorigin(int, const vec3 &from, const vec3 &to, const playerent *d)
{
    if(d->muzzle.x >= 0) return d->muzzle;
    if(d != viewedplayer() || externalview())
    {
        // Seen from outside: ahead of the body, and for a player at the
        // height and side where it holds its gun.
        vec3 front, right;
        anglestodir(d->yaw, d->pitch, 1, 0, front);
        vec3 o = from + front * d->radius;
        if(d->type == ENT_MONSTER) return o;
        o.z += (d->aboveeye + d->eyeheight) * 0.75f - d->eyeheight;
        anglestodir(d->yaw, 0, 0, -1, right);
        return o + right * (0.5f * d->radius) + front * d->radius;
    }
    // The first-person view: just ahead of the eye, below it and to the
    // right where the gun is drawn.
    vec3 o = from + (to - from).normalize() * 2;
    if(hudgun) return o - viewup + viewright * 0.8f;
    return o - viewup * 0.8f;
}

// This game leaves the light of its bodies as computed.
void adjustactorlight(physbody *, vec3 &, vec3 &) {}
