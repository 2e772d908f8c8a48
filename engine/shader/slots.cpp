// Texture slots. Until slots are loaded from map configurations there is
// nothing to drop; the environment-map radius setting already exists.
#include "engine/shader/shader.h"
#include "engine/script/script.h"

INTVAR(envmapradius, 0, 128, 10000);

void dropallslots() {}
