// Renderer core: what the world code needs of the vertex arrays built from the
// octree, the crosshairs of the saved configuration, and the GL set-up,
// camera and frames that the platform layer calls.
#pragma once

struct vertexarray;
struct stream;
struct dynent;

// Takes a vertex array off the renderer's lists and frees it; with
// handtoparent its child arrays go to its parent.
void freevertexarray(vertexarray *va, bool handtoparent);
// Reduces an integer direction: divided by its smallest non-zero component
// (by magnitude) when the others are multiples of it, then halved while all
// components are even.
void shrinkslope(int &x, int &y, int &z);
// Appends a "loadcrosshair" line for every loaded crosshair to the saved configuration.
void savecrosshairs(stream *f);

// --- GL set-up, camera and frames (what the platform layer calls) ---
// Reads the GL driver's strings and limits (once, after the window exists).
void detectglfeatures();
// Sets the GL state for a new window of w x h.
void setupgl(int w, int h, int colorbits, int depthbits, int samples);
// The camera for this frame.
void updatecamera();
// Renders one main-menu frame or one game frame into the back buffer.
void drawmenuframe(int w, int h);
void drawframe(int w, int h);
// Turns the camera by a mouse motion.
void applymouselook(int dx, int dy);
// The camera's turn so far (yaw, pitch in mouse counts) and the number of turns.
extern int mouselookx, mouselooky, mouselookcalls;
// Frees the world's GL buffers / the renderer's GL state (GL reset).
void releaseworldgl();
void resetrenderer();
// Rebuilds all world geometry; with the flag the environment maps too.
void rebuildgeometry(bool envmaps);
// Forced aspect ratio (0: the window's); the swap-damage workaround; set while
// the renderer draws into a texture; the camera entity.
extern float aspect;
extern int sdl_backingstore_bug;
extern bool rendertotexture;
extern dynent *camera1;
// A unit normal as the 16-bit index face vertices store (0: none), and back.
struct vec3;
unsigned short packnormal(const vec3 &n);
vec3 unpacknormal(unsigned short index);

// --- Vertex arrays as the world's entity links use them ---
struct nodeentities;
#include "foundation/geom.h"
// Marks / tests the array's bounds as stale.
void markvaboundsstale(vertexarray *va);
bool vaboundsstale(const vertexarray *va);
// Adds / removes a record of the node lists that hold map models.
void addvamapmodels(vertexarray *va, nodeentities *ents);
void removevamapmodels(vertexarray *va, nodeentities *ents);
// Whether the array holds merged faces.
bool vahasmerges(const vertexarray *va);
// Recomputes a stale array's bounding boxes (always with force).
void updatevaboxtree(vertexarray *va, bool force);
// The world position under the crosshair this frame.
extern vec3 worldpos;
