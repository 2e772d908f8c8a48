// The HUD overlay. Until the HUD lands it shows the console and the command
// line over the frame.
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/gui/gui.h"

void drawoverlay(int w, int h)
{
    notepass("drawoverlay");
    drawconsoleoverlay(w, h);
}
