// The game's view: camera hooks and the drawing of its models and gun. No
// model is drawn yet; the drawing hooks mark the frame's pass trace.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/render/render.h"

void followcamera() {}

bool viewerdead() { return player1 && player1->state == CS_DEAD; }

bool cameracollides() { return !player1 || player1->state != CS_SPECTATOR; }

void drawgamemodels(bool mainpass) { notepass(mainpass ? "drawgamemodels" : "drawgamemodels:shadow"); }

void drawviewgun() { notepass("drawviewgun"); }
