// The game's view: the drawing of its models and gun, the bodies that linger
// as ragdolls and the gun's sway. No model is drawn yet; the drawing hooks
// mark the frame's pass trace.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/render/render.h"
#include "engine/script/script.h"

INTVARF(playermodel, 0, 0, 4, IDF_PERSISTENT);

void drawgamemodels(bool mainpass) { notepass(mainpass ? "drawgamemodels" : "drawgamemodels:shadow"); }

void drawviewgun() { notepass("drawviewgun"); }

// No body becomes a ragdoll until skeletal models land.
void advanceragdoll(dynent *) {}
void freeragdoll(dynent *d) { d->ragdoll = nullptr; }
void clearragdolls() {}
void moveragdolls() {}
void swayhudgun(int) {}
