// The shadow map's direction: x and y of length 0.7071068, z 1. A map names
// it by angle, or it follows the sun, or it runs from the map's models and
// items toward its radius-0 lights.
#include "engine/effects/effects.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/light/light.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <cmath>

vec3 shadowdir(0, 0.70710677f, 1);

INTVARFN(shadowmapangle, 0, 0, 360, IDF_OVERRIDE, {
    if(!shadowmapangle) return;
    float a = shadowmapangle * 0.017453292f;
    shadowdir = vec3(-0.7071068f * sinf(a), 0.7071068f * cosf(a), 1);
});

void setshadowdir()
{
    if(shadowmapangle) return;
    float dx = 0, dy = 0;
    if(sunlight)
    {
        dx = sunlightdir.x;
        dy = sunlightdir.y;
    }
    else
    {
        vec3 lights(0, 0, 0), models(0, 0, 0);
        int numlights = 0, nummodels = 0;
        for(const worldentity *e : mapentities())
        {
            if(e->type == ET_LIGHT && !e->attr1)
            {
                lights += e->o;
                numlights++;
            }
            else if(e->type == ET_MAPMODEL || e->type > 7)
            {
                models += e->o;
                nummodels++;
            }
        }
        if(!numlights || !nummodels) return;
        dx = lights.x / numlights - models.x / nummodels;
        dy = lights.y / numlights - models.y / nummodels;
    }
    float len = sqrtf(dx * dx + dy * dy);
    if(len <= 0) return;
    shadowdir = vec3(dx / len * 0.7071068f, dy / len * 0.7071068f, 1);
}
