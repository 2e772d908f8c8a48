// Lightmap textures. Until lighting builds them from the stored pages there
// are none, so no page is packed into a texture and faces draw unlit.
#include "engine/light/light.h"

growarray<lightmaptexture> lightmaptextures;
