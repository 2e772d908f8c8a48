// Lighting jobs over the whole world. For now only the progress screen that
// a running job redraws.
#include "engine/light/lightmaps.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"

#include <SDL.h>

void updatelightprogress()
{
    // Workers commit, and commits add pages, while the screen is drawn.
    if(tasklock) SDL_mutexP(tasklock);
    int progress = lightprogress, pages = lightmaps.length();
    if(tasklock) SDL_mutexV(tasklock);
    float fraction = float(progress) / float(nodeblocks > 0 ? nodeblocks : 1);
    deftextbuf(text, "%d%% using %d textures", int(fraction * 100), pages);
    drawprogress(fraction, text);
}

void relightregion(const ivec3 &, const ivec3 &) {}
