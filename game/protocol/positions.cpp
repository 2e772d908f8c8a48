// Position updates: the compact layout players' movement travels in on the
// position channel, its writer and the client's reader of that channel.
#include "game/protocol/protocol.h"
#include "game/client/client.h"
#include "engine/net/net.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "foundation/wire.h"

#include <algorithm>
#include <cmath>

enum
{
    PF_XBIG = 1 << 0, PF_YBIG = 1 << 1, PF_ZBIG = 1 << 2, PF_FASTSPEED = 1 << 3,
    PF_FALLING = 1 << 4, PF_FALLBIG = 1 << 5, PF_FALLDIR = 1 << 6, PF_CLIPMAT = 1 << 7
};
// The clip material kind that the server needs to see under a player's feet.
enum { MAT_CLIPKIND = 0x60 };

// Truncation that stays defined for NaN and for values out of int range.
static int truncint(float f)
{
    if(!(f == f)) return 0;
    if(f >= 2147483520.0f) return 2147483647;
    if(f <= -2147483648.0f) return -2147483647 - 1;
    return int(f);
}

int packangles(float yaw, float pitch)
{
    int y = truncint(yaw) % 360;
    if(y < 0) y += 360;
    int p = clampvalue(truncint(pitch + 90), 0, 180);
    return y + 360 * p;
}

void unpackangles(int v, float &yaw, float &pitch)
{
    yaw = float(v % 360);
    pitch = float(std::min(v / 360, 180) - 90);
}

static void putcoord(outpacket &p, int v, bool big)
{
    p.put(uchar(v & 0xFF));
    p.put(uchar((v >> 8) & 0xFF));
    if(big) p.put(uchar((v >> 16) & 0xFF));
}

static int getcoord(databuffer &p, bool big)
{
    int v = p.get();
    v |= p.get() << 8;
    if(big)
    {
        v |= p.get() << 16;
        if(v & 0x800000) v -= 0x1000000;
    }
    return v;
}

static void putangles(outpacket &p, int v)
{
    p.put(uchar(v & 0xFF));
    p.put(uchar((v >> 8) & 0xFF));
}

static int getangles(databuffer &p)
{
    int v = p.get();
    return v | (p.get() << 8);
}

void writeposition(outpacket &p, const dynent &d)
{
    packint(p, msg::posupdate);
    packuint(p, d.cn);
    int state = (d.physstate & 7) | ((d.lifeserial & 1) << 3) | ((d.move & 3) << 4) | ((d.strafe & 3) << 6);

    int flags = 0;
    vec3 feet(d.position.x, d.position.y, d.position.z - d.eyeheight);
    int coords[3];
    for(int k = 0; k < 3; k++)
    {
        coords[k] = truncint(feet[k] * 16);
        if(coords[k] < 0 || coords[k] > 0xFFFF) flags |= 1 << k;
    }
    int speed = std::min(truncint(d.velocity.magnitude()), 0xFFFF);
    if(speed >= 256) flags |= PF_FASTSPEED;
    int fall = std::min(truncint(d.fallvelocity.magnitude()), 0xFFFF);
    if(fall)
    {
        flags |= PF_FALLING;
        if(fall > 0xFF) flags |= PF_FALLBIG;
        // Written as tests that a NaN passes: a broken vector still gets its direction sent.
        if(d.fallvelocity.x != 0 || d.fallvelocity.y != 0 || !(d.fallvelocity.z <= 0)) flags |= PF_FALLDIR;
    }
    if((materialat(feet) & MATF_CLIP) == MAT_CLIPKIND) flags |= PF_CLIPMAT;

    p.put(uchar(state));
    packuint(p, flags);
    for(int k = 0; k < 3; k++) putcoord(p, coords[k], (flags & (1 << k)) != 0);
    putangles(p, packangles(d.yaw, d.pitch));
    p.put(uchar(clampvalue(truncint(d.roll + 90), 0, 180)));
    p.put(uchar(speed & 0xFF));
    if(flags & PF_FASTSPEED) p.put(uchar(speed >> 8));
    float yaw, pitch;
    dirtoangles(d.velocity, yaw, pitch);
    putangles(p, packangles(yaw, pitch));
    if(flags & PF_FALLING)
    {
        p.put(uchar(fall & 0xFF));
        if(flags & PF_FALLBIG) p.put(uchar(fall >> 8));
        if(flags & PF_FALLDIR)
        {
            dirtoangles(d.fallvelocity, yaw, pitch);
            putangles(p, packangles(yaw, pitch));
        }
    }
}

void readposition(databuffer &p, positionupdate &u)
{
    u.cn = unpackuint(p);
    int state = p.get();
    int flags = unpackuint(p);
    u.physstate = state & 7;
    u.lifebit = (state >> 3) & 1;
    u.move = (state & 0x20) ? -1 : (state >> 4) & 1;
    u.strafe = (state & 0x80) ? -1 : (state >> 6) & 1;
    u.clipmaterial = (flags & PF_CLIPMAT) != 0;
    for(int k = 0; k < 3; k++) u.feet[k] = getcoord(p, (flags & (1 << k)) != 0) / 16.0f;
    unpackangles(getangles(p), u.yaw, u.pitch);
    int roll = p.get();
    u.roll = roll < 180 ? float(roll - 90) : 90.0f;
    int speed = p.get();
    if(flags & PF_FASTSPEED) speed |= p.get() << 8;
    float yaw, pitch;
    unpackangles(getangles(p), yaw, pitch);
    anglestodir(yaw, pitch, 1, 0, u.vel);
    u.vel *= float(speed);
    u.falling = vec3(0, 0, 0);
    if(flags & PF_FALLING)
    {
        int fall = p.get();
        if(flags & PF_FALLBIG) fall |= p.get() << 8;
        if(flags & PF_FALLDIR)
        {
            unpackangles(getangles(p), yaw, pitch);
            anglestodir(yaw, pitch, 1, 0, u.falling);
        }
        else u.falling = vec3(0, 0, -1);
        u.falling *= float(fall);
    }
}

// Another player standing inside the local one is pushed out along the
// axis on which the two are farther apart.
static void pushoutoflocal(playerent *d)
{
    if(!player1 || player1->state == CS_SPECTATOR || d->state == CS_DEAD) return;
    float rad = player1->radius + d->radius;
    float dx = d->position.x - player1->position.x, dy = d->position.y - player1->position.y;
    if(fabsf(dx) >= rad || fabsf(dy) >= rad) return;
    if(player1->aboveeye + d->eyeheight <= fabsf(d->position.z - player1->position.z)) return;
    if(fabsf(dx) >= fabsf(dy)) d->position.x += (dx < 0 ? -1 : 1) * (rad - fabsf(dx));
    else d->position.y += (dy < 0 ? -1 : 1) * (rad - fabsf(dy));
}

// Whether updates of this player's movement count: known, in a life, not dead.
static bool movesnow(const playerent *d) { return d && d->lifeserial >= 0 && d->state != CS_DEAD; }

// Wraps an angle difference into -180..180.
static float wrapdelta(float a)
{
    a = fmodf(a, 360);
    if(a > 180) a -= 360;
    else if(a < -180) a += 360;
    return a;
}

static void applyposition(const positionupdate &u)
{
    playerent *d = clientplayer(u.cn);
    // Updates from an earlier life arrive late after a respawn: drop them.
    if(!movesnow(d) || d == player1 || u.lifebit != (d->lifeserial & 1)) return;
    vec3 oldpos = d->position;
    float oldyaw = d->yaw, oldpitch = d->pitch, oldroll = d->roll;
    d->yaw = u.yaw;
    d->pitch = u.pitch;
    d->roll = u.roll;
    d->move = u.move;
    d->strafe = u.strafe;
    // Within a second of a taunt the player stands where it is.
    if(maymove(d))
    {
        d->position = vec3(u.feet.x, u.feet.y, u.feet.z + d->eyeheight);
        d->velocity = u.vel;
        d->fallvelocity = u.falling;
        d->physstate = u.physstate;
    }
    // The floor under the new place, for its slope pull and its steering.
    recheckground(*d);
    pushoutoflocal(d);
    if(d->lastposupdate != elapsedmillis)
    {
        if(d->state != CS_SPAWNING && d->lastposupdate)
            d->avglag = (elapsedmillis - d->lastposupdate + 5 * d->avglag) / 6;
        d->lastposupdate = elapsedmillis;
    }
    // A short correction is smoothed over smoothmove ms: the player stays
    // where it is drawn and the prediction closes the gap; a long one jumps.
    if(smoothmove && d->smoothstart >= 0 && oldpos.dist(d->position) < smoothdist)
    {
        d->stepposition = d->position;
        d->netyaw = d->yaw;
        d->netpitch = d->pitch;
        d->netroll = d->roll;
        d->drawoffset = oldpos - d->position;
        d->yawstep = wrapdelta(oldyaw - d->yaw);
        d->pitchstep = oldpitch - d->pitch;
        d->rollstep = oldroll - d->roll;
        d->position = oldpos;
        d->yaw = oldyaw;
        d->pitch = oldpitch;
        d->roll = oldroll;
        d->smoothstart = gamemillis;
    }
    else
    {
        d->resetinterp();
        d->smoothstart = 0;
    }
    if(d->state == CS_SPAWNING || d->state == CS_LAGGED) d->state = CS_ALIVE;
}

void readpositions(databuffer &p)
{
    while(p.remaining() > 0)
    {
        int type = unpackint(p);
        switch(type)
        {
            case msg::posupdate:
            {
                positionupdate u;
                readposition(p, u);
                if(p.overread()) return;
                applyposition(u);
                break;
            }
            // Another player's teleport or jump pad: the server passes the
            // indexes on unchecked, so the effects check them.
            case msg::teleportused:
            {
                int cn = unpackint(p), teleport = unpackint(p), destination = unpackint(p);
                if(p.overread()) return;
                playerent *d = clientplayer(cn);
                if(d != player1) remoteteleport(d, teleport, destination);
                break;
            }
            case msg::padlaunch:
            {
                int cn = unpackint(p), pad = unpackint(p);
                if(p.overread()) return;
                playerent *d = clientplayer(cn);
                if(d != player1) remotejumppad(d, pad);
                break;
            }
            case msg::demodata:
                break;
            default:
                illegalmessage("type", true);
                return;
        }
    }
}
