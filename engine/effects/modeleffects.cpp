// What model drawing asks of the effects: whether the shadow map is being
// drawn and which models cast into it, the blob shadows under models and the
// dynamic light on them, handed to the model code through its hooks.
#include "engine/effects/effects.h"
#include "engine/model/model.h"

namespace
{
bool drawingshadowmap() { return inshadowmap; }
bool blobshadows() { return !shadowmap && blobs; }
} // namespace

[[maybe_unused]] static bool sethooks = [] {
    modeleffects = { drawingshadowmap, blobshadows, canshadowcast, addshadowcaster, drawblobshadow, endblobs, dynlightatpoint };
    return true;
}();
