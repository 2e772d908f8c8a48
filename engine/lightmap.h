// Lightmaps and face surfaces: what the world code needs.
#pragma once

struct cube;

// Gives the node an extension when it has none and sets its six face surfaces
// to the default record.
void defaultsurfaces(cube &c);
