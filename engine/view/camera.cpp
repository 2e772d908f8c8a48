// The camera: which body the view is drawn from (the player, a third-person
// camera pushed back from it, or a detached camera while the viewed player is
// dead), the zoom that sets the field of view, and mouse look.
#include "engine/view/view.h"
#include "engine/view/viewimpl.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"

#include <cmath>
#include <cstdlib>

void (*cameraplacedhook)(const vec3 &position) = nullptr;

bool cameradetached = false;
float currentfov = 100, curavatarfov = 65;
int zoomstart = 0;

INTVARF(fov, 10, 100, 150, IDF_PERSISTENT);
INTVAR(avatarfov, 10, 65, 150);
INTVARF(zoomfov, 10, 35, 60, IDF_PERSISTENT);
INTVAR(avatarzoomfov, 10, 25, 60);
INTVARF(zoominvel, 0, 250, 5000, IDF_PERSISTENT);
INTVARF(zoomoutvel, 0, 100, 5000, IDF_PERSISTENT);
// -1 zooms out, 0 is no zoom and 1 zooms in; setting either direction restarts the clock that
// updatezoom blends by.
INTVARFN(zoom, -1, 0, 1, 0, { if(zoom) zoomstart = elapsedmillis; });
FLOATVARF(zoomsens, 1e-3f, 1, 1000, IDF_PERSISTENT);
FLOATVARF(zoomaccel, 0, 0, 1000, IDF_PERSISTENT);
INTVARF(zoomautosens, 0, 1, 1, IDF_PERSISTENT);
FLOATVARF(sensitivity, 1e-3f, 3, 1000, IDF_PERSISTENT);
FLOATVARF(sensitivityscale, 1e-3f, 1, 1000, IDF_PERSISTENT);
FLOATVARF(mouseaccel, 0, 0, 1000, IDF_PERSISTENT);
INTVARF(invmouse, 0, 0, 1, IDF_PERSISTENT);
INTVAR(thirdperson, 0, 0, 2);
FLOATVAR(thirdpersondistance, 0, 20, 50);
FLOATVAR(thirdpersonup, -25, 0, 25);
FLOATVAR(thirdpersonside, -25, 0, 25);

void resetzoom()
{
    zoom = 0;
    zoomstart = elapsedmillis;
}

// Moves the field of view in a straight line over zoominvel or zoomoutvel milliseconds. A finished
// zoom out resets zoom to 0, while a finished zoom in leaves it at 1 and holds the zoomed view.
static void updatezoom()
{
    if(!zoom || (zoom < 0 && currentfov >= fov))
    {
        zoom = 0;
        currentfov = float(fov);
        curavatarfov = float(avatarfov);
        return;
    }
    bool in = zoom > 0;
    float from = float(in ? fov : zoomfov), to = float(in ? zoomfov : fov);
    float avatarfrom = float(in ? avatarfov : avatarzoomfov), avatarto = float(in ? avatarzoomfov : avatarfov);
    int vel = in ? zoominvel : zoomoutvel;
    if(vel > 0)
    {
        // t is the share of time left: 100 ms into a zoominvel of 250 it is 0.6, and going from
        // 100 to 35 the field of view is 60 + 14 = 74.
        float t = float(vel + zoomstart - elapsedmillis) / vel;
        if(t > 0)
        {
            currentfov = from * t + to * (1 - t);
            curavatarfov = avatarfrom * t + avatarto * (1 - t);
            return;
        }
    }
    else if(fabsf(to - currentfov) < 1)
    {
        if(zoom < 0) zoom = 0;
        return;
    }
    currentfov = to;
    curavatarfov = avatarto;
    if(zoom < 0) zoom = 0;
}

void fixcamerarange(physbody &d)
{
    const float maxpitch = 90;
    if(d.pitch > maxpitch) d.pitch = maxpitch;
    if(d.pitch < -maxpitch) d.pitch = -maxpitch;
    // A remainder, not a loop of +-360: with a high sensitivity and
    // acceleration the yaw can grow past where adding 360 changes it at all.
    if(!std::isfinite(d.yaw)) d.yaw = 0;
    // The remainder keeps the sign of the yaw, hence the addition below: 725 gives 5, and -30
    // stays -30 and then becomes 330.
    d.yaw = fmodf(d.yaw, 360.0f);
    if(d.yaw < 0)
    {
        d.yaw += 360;
        if(d.yaw >= 360) d.yaw = 0; // a tiny negative remainder rounds up to 360
    }
}

void fixcamerarange()
{
    if(viewcamera) fixcamerarange(*viewcamera);
}

// Without a player the camera starts from a default body. Type, shape and sizes are set after the
// copy, which would otherwise overwrite them with the player's.
void makecamerabody(physbody &cam, const physbody *player)
{
    cam = player ? *player : physbody();
    resetbody(cam);
    cam.type = ENT_CAMERA;
    cam.shape = COLLIDE_BOX;
    cam.move = -1;
    cam.radius = cam.eyeheight = cam.aboveeye = 2;
    cam.xradius = cam.yradius = 2;
}

// The one camera body: a copy of the player's body made into a small
// falling camera each time it is attached.
static physbody camerabody;

static void attachcamera(const physbody &player) { makecamerabody(camerabody, &player); }

// Moves the camera dist along dir, stopping at the world, then the last
// part of a unit in finer steps.
static void movecamera(const vec3 &dir, float dist)
{
    vec3 start = camerabody.position;
    stepwisemove(camerabody, dir, dist, 1);
    // What the whole steps left, at most 1: stopped after 7 of 20 units, rest is 1 and the camera
    // creeps closer to the obstacle by tenths.
    float rest = clampvalue(dist - camerabody.position.dist(start), 0.0f, 1.0f);
    stepwisemove(camerabody, dir, rest, 0.1f);
}

void updatecamera()
{
    followcamera();
    updatezoom();
    physbody *player = localplayer();
    if(!player) return;
    // Mode 2 and a dead viewer detach the camera; mode 1 keeps it turning with the player.
    bool detach = thirdperson > 1 || viewerdead();
    if(!thirdperson && !detach)
    {
        viewcamera = player;
        cameradetached = false;
    }
    else
    {
        viewcamera = &camerabody;
        // A camera already detached takes just the player's position and keeps its own angles,
        // which the mouse turns. Otherwise the body is copied from the player afresh. Both start
        // again at the player, so the offsets below do not add up over frames.
        if(cameradetached && detach) camerabody.position = player->position;
        else
        {
            attachcamera(*player);
            cameradetached = detach;
        }
        vec3 back, up, side;
        anglestodir(camerabody.yaw, camerabody.pitch, -1, 0, back);
        anglestodir(camerabody.yaw, camerabody.pitch + 90, 1, 0, up);
        anglestodir(camerabody.yaw, 0, 0, -1, side);
        if(cameracollides())
        {
            stepwisemove(camerabody, back, thirdpersondistance, 1);
            float rest = clampvalue(thirdpersondistance - camerabody.position.dist(player->position), 0.0f, 1.0f);
            stepwisemove(camerabody, back, rest, 0.1f);
            // The distance passed on is positive, so a negative setting flips the direction
            // instead.
            if(thirdpersonup) movecamera(thirdpersonup < 0 ? -up : up, fabsf(thirdpersonup));
            if(thirdpersonside) movecamera(thirdpersonside < 0 ? -side : side, fabsf(thirdpersonside));
        }
        else
        {
            camerabody.position += back * thirdpersondistance;
            camerabody.position += up * thirdpersonup;
            camerabody.position += side * thirdpersonside;
        }
    }
    if(cameraplacedhook) cameraplacedhook(viewcamera->position);
}

void applymouselook(int dx, int dy)
{
    if(!viewcamera || !lookallowed()) return;
    float sens = sensitivity, accel = mouseaccel;
    if(zoom)
    {
        if(zoomautosens)
        {
            // Slows the mouse in step with the zoomed view: sensitivity 3 with zoomfov 35 and fov
            // 100 gives 1.05.
            sens = sens * zoomfov / fov;
            accel = accel * zoomfov / fov;
        }
        else
        {
            sens = zoomsens;
            accel = zoomaccel;
        }
    }
    // Adds the mouse speed in counts per millisecond times accel: a move of (3, 4) is 5 long, so
    // with accel 2 in a 10 ms frame sens grows by 1. framemillis is tested first because it
    // divides.
    if(accel && framemillis && (dx || dy)) sens += sqrtf(float(dx * dx + dy * dy)) * accel / framemillis;
    // At sensitivity 3 and scale 1 a count turns 3/33 of a degree, so 11 counts make one degree.
    sens /= 33.0f * sensitivityscale;
    viewcamera->yaw += dx * sens;
    viewcamera->pitch -= dy * sens * (invmouse ? -1 : 1);
    fixcamerarange();
    if(localplayer() && viewcamera != localplayer() && !cameradetached)
    {
        // An attached third-person camera is copied from the player again by the next
        // updatecamera, so the turn would be lost if the player did not get it too.
        localplayer()->yaw = viewcamera->yaw;
        localplayer()->pitch = viewcamera->pitch;
    }
}

// Also true while inreflection is set, even when the camera is the player's own body.
bool externalview()
{
    return viewcamera != localplayer() || cameradetached || inreflection;
}

// The script getters answer with zeros while no camera has been set.
static void getcamyaw() { resultfloat(viewcamera ? viewcamera->yaw : 0); }
static void getcampitch() { resultfloat(viewcamera ? viewcamera->pitch : 0); }
static void getcamroll() { resultfloat(viewcamera ? viewcamera->roll : 0); }
static void getcampos()
{
    vec3 o = viewcamera ? viewcamera->position : vec3(0, 0, 0);
    char text[64];
    formatbuf(text, "%s %s %s", floattext(o.x), floattext(o.y), floattext(o.z));
    resultcopy(text);
}
SCRIPTCOMMAND("getcamyaw", "", getcamyaw);
SCRIPTCOMMAND("getcampitch", "", getcampitch);
SCRIPTCOMMAND("getcamroll", "", getcamroll);
SCRIPTCOMMAND("getcampos", "", getcampos);
