// Texture slots. Until slots are loaded from map configurations only their
// variants exist (vslots.cpp); the environment-map radius setting already exists.
#include "engine/shader/shader.h"
#include "engine/script/script.h"

INTVAR(envmapradius, 0, 128, 10000);

