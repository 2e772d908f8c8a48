// Caustics under water: the setting the frame and the texture units read.
// The animated textures arrive with the world passes.
#include "engine/render/render.h"
#include "engine/script/script.h"

INTVARF(caustics, 0, 1, 1, IDF_PERSISTENT);
