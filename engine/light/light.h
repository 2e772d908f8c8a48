// Lightmaps and face surfaces: what the world code needs.
#pragma once

struct cube;

// Gives the node an extension when it has none and sets its six face surfaces
// to the default record.
void defaultsurfaces(cube &c);

// GL reset: deletes the lightmap textures, and rebuilds them from the stored lightmaps.
void cleanuplightmaps();
void restorelightmaps();
