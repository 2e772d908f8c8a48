// The game's view: the first-person gun and its sway, where shots visibly
// start, and whether the mode shows a radar.
#include "game/client/client.h"
#include "engine/world/world.h"
#include "game/protocol/protocol.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/view/view.h"
#include "engine/script/script.h"

#include <algorithm>
#include <cmath>

INTVARF(hudgun, 0, 1, 1, IDF_PERSISTENT);
INTVARF(hudgunsway, 0, 1, 1, IDF_PERSISTENT);
INTVARF(teamhudguns, 0, 1, 1, IDF_PERSISTENT);
INTVARF(chainsawhudgun, 0, 1, 1, IDF_PERSISTENT);
INTVAR(testhudgun, 0, 0, 1);
FLOATVAR(swaystep, 1, 35, 100);
FLOATVAR(swayside, 0, 0.04f, 1);
FLOATVAR(swayup, -1, 0.05f, 1);
STRINGVARF(hudgunsdir, "", IDF_PERSISTENT);

// The sway: distance walked (wrapped to two half cycles), how much of it
// still runs in the air, the speed last seen on ground and the lag of the
// gun behind the motion.
float swaydist = 0, swayfade = 0, swayspeed = 0;
vec3 swaydir(0, 0, 0);
// Carries the animation of the looping first-person fist; never drawn itself.
dynent guninterp;

namespace
{
// Lit, with the cheap dynamic lights: the first-person gun's model flags.
enum { MDL_HUDGUN = MDL_LIGHT | MDL_DYNLIGHT_FAST };
}

void hudgunname(const playerent *d, textbuf &name)
{
    const char *folder = *hudgunsdir ? hudgunsdir : playermodelof(d)->hudguns;
    const char *suffix = "";
    bool teams = m_teammode(currentmode);
    if((teams || teamskins) && teamhudguns)
        suffix = d == player1 || (teams && !strcmp(d->team, player1->team)) ? "/blue" : "/red";
    else if(testteam == 2 || testteam == 3) suffix = testteam == 2 ? "/blue" : "/red";
    formatbuf(name, "%s/%s%s", folder, guns[d->currentgun].modelfolder, suffix);
}

// The gun of d in the first-person view, swaying, with its muzzle placed
// where it lines up with the drawn gun.
static void drawhudmodel(playerent *d, int anim, float speed, int basetime)
{
    int gun = d->currentgun;
    if(gun < 0 || gun >= NUMPLAYERGUNS) return;
    vec3 pos = d->position;
    if(hudgunsway)
    {
        vec3 side;
        anglestodir(d->yaw, 0, 0, 1, side);
        float steps = swaydist / swaystep * float(M_PI);
        side *= swayside * cosf(steps);
        pos += side + vec3(0, 0, swayup * (fabsf(sinf(steps)) - 1)) + swaydir;
    }
    textbuf name;
    hudgunname(d, name);
    d->muzzle = vec3(-1, -1, -1);
    modelattach attached[2];
    attached[0].tag = "tag_muzzle";
    attached[0].pos = &d->muzzle;
    dynent *interp = nullptr;
    if(gun == GUN_FIST && chainsawhudgun)
    {
        anim |= ANIM_LOOP;
        basetime = 0;
        interp = &guninterp;
    }
    float yaw = testhudgun ? 0 : d->yaw + 90, pitch = testhudgun ? 0 : d->pitch;
    drawmodelinstance(nullptr, name, anim, pos, yaw, pitch, MDL_HUDGUN, interp, attached, basetime, int(ceilf(speed)), 1);
    if(d->muzzle.x >= 0) d->muzzle = avatarpoint(d->muzzle, 12);
}

void drawviewgun()
{
    notepass("drawviewgun");
    playerent *d = viewedplayer();
    if(d->state == CS_EDITING || d->state == CS_SPECTATOR || !hudgun || editing)
    {
        player1->muzzle = d->muzzle = vec3(-1, -1, -1);
        return;
    }
    if(d->currentgun < 0 || d->currentgun >= NUMPLAYERGUNS) return;
    int delay = guns[d->currentgun].attackdelay;
    if(d->lastshottime && d->lastshotgun == d->currentgun && gamemillis - d->lastshottime < delay)
        drawhudmodel(d, ANIM_GUN_SHOOT | ANIM_SETSPEED, delay / 17.0f, d->lastshottime);
    else drawhudmodel(d, ANIM_GUN_IDLE | ANIM_LOOP, 0, 0);
}

void swayhudgun(int curtime)
{
    playerent *d = viewedplayer();
    if(d->state == CS_SPECTATOR) return;
    if(d->physstate > PHYS_SLIDE)
    {
        swayspeed = std::min(sqrtf(d->velocity.x * d->velocity.x + d->velocity.y * d->velocity.y), d->maxspeed);
        swaydist = fmodf(swaydist + swayspeed * curtime / 1000, 2 * swaystep);
        swayfade = 1;
    }
    else if(swayfade > 0)
    {
        swaydist = fmodf(swaydist + swayspeed * swayfade * curtime / 1000, 2 * swaystep);
        swayfade -= 0.5f * (curtime * d->maxspeed) / (swaystep * 1000);
    }
    float k = float(pow(0.7f, curtime / 10.0));
    swaydir *= k;
    vec3 v = d->velocity + d->fallvelocity;
    swaydir += v * ((1 - k) / (15 * std::max(v.magnitude(), d->maxspeed)));
}

// The modes with bases or flags show a radar.
bool wantsminimap() { return m_capture(currentmode) || m_ctf(currentmode) || m_collect(currentmode); }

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
