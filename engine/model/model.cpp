// Models: the least that the main loop and a GL reset need until the model
// code lands; no model is ever registered, so there is nothing to release.
#include "engine/model/model.h"

void deleteallmodels() {}
void cleanupallmodels() {}

// No model can be loaded yet, so nothing is queued.
void preloadmapmodels(bool, bool) {}
void loadqueuedmodels(bool) {}
// No model can be loaded yet, so callers take their plain boxes.
model *modelbyname(const char *, int, bool) { return nullptr; }
void modelboundbox(model *, vec3 &center, vec3 &radius) { center = radius = vec3(0, 0, 0); }
void modelcollisionbox(model *, vec3 &center, vec3 &radius) { center = radius = vec3(0, 0, 0); }
