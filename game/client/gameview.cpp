// The game's view: the drawing of its models and gun, the bodies that linger
// as ragdolls and the gun's sway, and the crosshair and HUD it asks the
// overlay for. No model is drawn yet; the drawing hooks mark the frame's
// pass trace.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/render/render.h"
#include "engine/script/script.h"

INTVARF(playermodel, 0, 0, 4, IDF_PERSISTENT);

void drawgamemodels(bool mainpass) { notepass(mainpass ? "drawgamemodels" : "drawgamemodels:shadow"); }

void drawviewgun() { notepass("drawviewgun"); }

// Until the game's HUD lands: the default crosshair in white, no status bar.
int choosecrosshair(float &r, float &g, float &b)
{
    r = g = b = 1;
    return 0;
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

void drawgamehud(int, int) {}
float abovehudfraction() { return 1; }

// No body becomes a ragdoll until skeletal models land.
void advanceragdoll(dynent *) {}
void freeragdoll(dynent *d) { d->ragdoll = nullptr; }
void clearragdolls() {}
void moveragdolls() {}
void swayhudgun(int) {}
