// Motion blur. Not drawn yet; the pass marks the frame's trace.
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"

void applymotionblur() { notepass("applymotionblur"); }
void cleanupmotionblur() {}
