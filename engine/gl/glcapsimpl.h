// GL detection and the render path inside the renderer: the driver strings
// detection reads, the extension test, the entry-point loader, the settings
// and workarounds only the renderer follows, and the choice of render path.
#pragma once

#include "engine/render/render.h"

// The driver's identity as detection reads it; tests hand in their own.
struct gldriverstrings
{
    const char *vendor, *renderer, *version, *extensions, *glslversion;
};

// The detection over given strings (what detectglfeatures runs); glsltest
// is the GLSL compile test, asked only for a GL 2.0 context.
void detectglcaps(const gldriverstrings &s, bool (*glsltest)());
// Whether name is a whole token of the blank-separated extension list.
bool hasglextension(const char *extensions, const char *name);

// The GL version and what detection found and chose: the driver workarounds
// and the path settings that only the renderer reads.
extern int glversion, glslversion, hasglsl, avoidshaders, preferglsl, dbgexts;
extern int ati_skybox_bug, ati_oq_bug, ati_minmax_bug, ati_ubo_bug;
extern int nvidia_scissor_bug, intel_immediate_bug, intel_vertexarray_bug;
extern int apple_glsldepth_bug, apple_ff_bug;
extern int minimizetcusage, usevp2, usevp3, usetexrect, useubo, usebue;

// How detection looks up an entry point (SDL's loader; tests hide names).
extern void *(*glprocaddress)(const char *name);

// The render path that the settings and glcaps give (what setupgl takes) and
// the warning it prints (null for none).
int chooserenderpath(const char *&warning);
// The name of a render path as the start-up line shows it.
const char *renderpathname(int path);
