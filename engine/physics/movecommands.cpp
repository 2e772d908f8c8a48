// The movement commands that key bindings run on press and release, and the
// physics test command. The key flags live in the game's record of the local
// player; of two opposite keys held together the one pressed last wins.
#include "engine/physics/physics.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/script/script.h"

#include <cstdio>

enum { KEY_LEFT = 0, KEY_RIGHT, KEY_FORWARD, KEY_BACKWARD };

// Sets the key's flag (making the local player when missing) and returns the input of the pair: the key's own
// direction while it is held, else the other key's while that one is.
static int presskey(int key, int other, int *down, int direction)
{
    localmovementkey(key) = *down ? 1 : 0;
    if(localmovementkey(key)) return direction;
    return localmovementkey(other) ? -direction : 0;
}

static void forward(int *down)
{
    int move = presskey(KEY_FORWARD, KEY_BACKWARD, down, 1);
    localplayer()->move = int8_t(move);
}
static void backward(int *down)
{
    int move = presskey(KEY_BACKWARD, KEY_FORWARD, down, -1);
    localplayer()->move = int8_t(move);
}
static void left(int *down)
{
    int strafe = presskey(KEY_LEFT, KEY_RIGHT, down, 1);
    localplayer()->strafe = int8_t(strafe);
}
static void right(int *down)
{
    int strafe = presskey(KEY_RIGHT, KEY_LEFT, down, -1);
    localplayer()->strafe = int8_t(strafe);
}
SCRIPTCOMMAND("forward", "D", forward);
SCRIPTCOMMAND("backward", "D", backward);
SCRIPTCOMMAND("left", "D", left);
SCRIPTCOMMAND("right", "D", right);

static void jump(int *down)
{
    createlocalplayer();
    // Asking may respawn a dead player; a jump is set only when allowed.
    if(!*down) localplayer()->jumping = false;
    else if(mayjump()) localplayer()->jumping = true;
}
SCRIPTCOMMAND("jump", "D", jump);

static void attack(int *down) { setattack(*down != 0); }
SCRIPTCOMMAND("attack", "D", attack);

static const char *physstatename(int state)
{
    static const char *names[] = { "float", "fall", "slide", "slope", "floor", "step up", "step down", "bounce" };
    return state >= 0 && state < int(sizeof(names) / sizeof(names[0])) ? names[state] : "?";
}

static void printphysics(const char *who, const physbody &d)
{
    printf("PHYS(%s): %s, air %d, floor: (%f, %f, %f), vel: (%f, %f, %f), g: (%f, %f, %f)\n", who, physstatename(d.physstate),
           d.airtime, d.floornormal.x, d.floornormal.y, d.floornormal.z, d.velocity.x, d.velocity.y, d.velocity.z,
           d.fallvelocity.x, d.fallvelocity.y, d.fallvelocity.z);
}

static void phystest()
{
    createlocalplayer();
    const physbody &player = *localplayer();
    printphysics("pl", player);
    printphysics("cam", viewcamera ? *viewcamera : player);
    fflush(stdout);
}
SCRIPTCOMMAND("phystest", "", phystest);
