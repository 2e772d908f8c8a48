// The view inside its folder: the frustum's offsets, the zoom's start and
// the camera's range.
#pragma once

#include "engine/view/view.h"

void setfrustumoffsets();
extern int zoomstart;
// Pitch into -90..90, yaw into [0, 360).
void fixcamerarange();
void fixcamerarange(physbody &d);
