// Ragdolls of dead bodies. Only their release is built so far: nothing makes one yet.
#include "engine/model/ragdoll.h"
#include "engine/physics/physics.h"

void freeragdoll(physbody *d)
{
    if(!d || !d->ragdoll) return;
    delete d->ragdoll;
    d->ragdoll = nullptr;
}

void makeragdoll(physbody *, const ragdolldef *, float, const bonecache &) {}
