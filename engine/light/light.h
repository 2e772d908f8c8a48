// Lightmaps and face surfaces: what the world code needs.
#pragma once

struct cube;

// Gives the node an extension when it has none and sets its six face surfaces
// to the default record.
void defaultsurfaces(cube &c);

// GL reset: deletes the lightmap textures, and rebuilds them from the stored lightmaps.
void cleanuplightmaps();
void restorelightmaps();

struct facesurface;
struct facevert;
struct worldentity;

// Replaces one face's surface record and vertices, growing the extension and
// moving the other faces' vertices as needed.
void setsurface(cube &c, int orient, const facesurface &surf, const facevert *verts, int count);
// Drops the lightmaps and the light cache; with clearfaces also the faces' lightmap surfaces.
void resetlightmaps(bool clearfaces);
// Frees the visibility sets.
void clearpvs();
// Empties the light-cache cells a light covers.
void clearlightcache(int index);
// Computes the light colour and direction at an entity.
void computeentitylight(worldentity &e, float height);
