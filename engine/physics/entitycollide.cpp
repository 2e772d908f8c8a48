// Bodies against bodies. Until the body cache and the pair tests land no
// body blocks another, every cell of the cache lists the living bodies and
// there is nothing to forget or enter.
#include "engine/physics/physicsimpl.h"
#include "engine/gamehooks/gamehooks.h"

int dynentsize = 7;

const growarray<physbody *> &entcachecell(int x, int y)
{
    (void)x;
    (void)y;
    static growarray<physbody *> bodies;
    bodies.setsize(0);
    for(int i = 0;; i++)
    {
        physbody *d = dynentat(i);
        if(!d) break;
        if(d->state == 0) bodies.add(d);
    }
    return bodies;
}

bool entitycollision(physbody &body, const vec3 &dir)
{
    (void)body;
    (void)dir;
    return true;
}

void resetentcache() {}
void updateentcache(physbody &body) { (void)body; }
