// The sky. Until the sky box is drawn, only the setting that names its
// images exists: the environment maps read the sky's cube map from it.
#include "engine/surface/surface.h"
#include "engine/script/script.h"

STRINGVARF(skybox, "", IDF_OVERRIDE);
