// The water view being drawn: the renderer's drawwaterview sets it for one
// view and puts the main view's values back; the drawers of the world,
// models and effects read it.
#include "engine/view/view.h"
#include "engine/script/script.h"

INTVAR(reflectclip, 0, 6, 64);
// Its setting is registered with the other water settings (water.cpp of the
// surfaces).
int reflectdist = 2000;

float reflectionheight = 1e16f;
bool inreflection = false, fogbelow = false;
int inrefraction = 0;
int refractfogdist = 0;
bool waterfading = false;
uchar refractcolour[3] = { 0, 0, 0 };
matrix4 fogbelowmatrix, inversefogbelowmatrix, reflectclipmatrix;
