// Renderer core: what the GL reset needs of the world until the world's GL
// objects have an owner of their own.
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/world/world.h"

void releaseworldgl()
{
    // Every vertex-array record and its buffers go with the context: the
    // rebuild after the reset must not delete their names in the new one.
    freearraytree(octreeroot);
    // The lists of the last frame point at the freed records until the
    // next view collects them again.
    visiblelist = reflectedlist = nullptr;
    deletequeries();
    cleanupcaustics();
    cleanupattenuation();
}
