// The 3D GUI windows of a frame. No window is laid out yet; drawing them
// marks the frame's pass trace.
#include "engine/gui/gui.h"
#include "engine/render/render.h"

void drawguiwindows() { notepass("drawguiwindows"); }
