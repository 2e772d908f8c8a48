// Shaders: the least that start-up needs until the shader code lands. The
// settings exist (the options and "init.cfg" set them); nothing is compiled,
// so every screen draws with the fixed-function pipeline.
#include "engine/shader/shader.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

INTVARFN(shaders, -1, -1, 1, 0, { deferchange("shaders", INIT_RESET, CHANGE_GFX); });
INTVARFN(forceglsl, -1, -1, 1, 0, { deferchange("shaders", INIT_RESET, CHANGE_GFX); });
INTVARFN(shaderprecision, 0, 0, 2, 0, { deferchange("shader quality", INIT_RESET, CHANGE_GFX); });

void execshaderconfig() {}
void releaseshaders() {}
void rebuildshaders() {}
