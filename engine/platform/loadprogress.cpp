// How far a long load has come (0..1), for the progress screen of the steps
// that report through it rather than drawing the screen themselves.
#include "engine/platform/platform.h"

float loadprogress = 0;
