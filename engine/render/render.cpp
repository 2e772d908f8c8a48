// Renderer core: what the GL reset needs of the world until the world's GL
// objects have an owner of their own.
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/render/viewimpl.h"

void releaseworldgl()
{
    deletequeries();
    cleanupcaustics();
    cleanupattenuation();
}

// No crosshair can be loaded without the renderer, so there is nothing to save.
void savecrosshairs(stream *f) { (void)f; }
