// The view inside the renderer: the frustum planes, the occlusion queries,
// the camera's zoom and mouse look, the projection and view matrices, and the
// fog of the camera's medium.
#pragma once

#include "engine/gl/gl.h"
#include "engine/render/render.h"

// Forgets the vertex arrays that own occlusion queries (all arrays were freed).
void clearqueryowners();
// View frustum (frustum.cpp): the five planes of the current view (left,
// right, bottom, top, near; a point is inside where dist >= 0) and the fog
// distance, rebuilt by every view.
struct viewfrustumstate
{
    vec4 planes[5];
    float far = 0;                  // the fog distance when the planes were made
    float negsum[5] = {}, possum[5] = {}; // per plane: sums of the negative / positive normal components
    vec4 savedplanes[5];
};
extern viewfrustumstate viewfrustum;
// Planes from viewprojmatrix for the screen part lower..upper (-1..1);
// mirrorz >= 0 mirrors them about z = mirrorz (a reflection view).
void makefrustum(float mirrorz, const float lower[2], const float upper[2]);
void makefrustum(float mirrorz = -1);
// VFC_* of the cube [o, o + size] (classifysphere: render.h).
int classifybox(const ivec3 &o, int size);
// Whether the sphere is wholly outside a plane or beyond the fog.
bool sphereculled(const vec3 &centre, float radius);
// One saved copy of the planes (the main view's, while a water view draws).
void savefrustum();
void restorefrustum();
void setfrustumoffsets();

// Occlusion queries (occlusion.cpp): two frames of MAXQUERIES each. Keep the
// pointer, and in the next frame read it only while its owner is still you.
enum { MAXQUERIES = 2048 };
struct occlusionquery
{
    void *owner = nullptr;  // null when free or stale
    GLuint id = 0;          // the GL query object, made once
    int fragments = -1;     // samples passed as read; -1 not read yet
};
extern int oqfrags, oqwait;
// An entry of this frame for owner; null when the frame has handed out all.
occlusionquery *allocquery(void *owner);
// Whether the queried object was hidden; an unfinished query with nowait (or
// oqwait 0) counts as visible and is read again next time.
bool queryoccluded(occlusionquery *q, bool nowait = false);
// Starts a new frame of queries (the other frame's entries become free).
void flipqueries();
int numqueries();
// Deletes every GL query object (GL reset).
void deletequeries();
// Draws the faces of the box [o, o + s] that face the viewpoint v as quads.
void drawquerybox(const ivec3 &o, const ivec3 &s, const vec3 &v);

// Camera, zoom and mouse look (camera.cpp).
extern bool cameradetached;          // the camera entity keeps its own orientation
extern float currentfov, curavatarfov;
extern int zoomstart;
extern int fov, avatarfov, zoomfov, avatarzoomfov, zoominvel, zoomoutvel, zoom, zoomautosens, invmouse, thirdperson;
extern float zoomsens, zoomaccel, sensitivity, sensitivityscale, mouseaccel;
extern float thirdpersondistance, thirdpersonup, thirdpersonside;
// cam becomes a camera body: a reset copy of the player (or of a new body),
// small, with the camera's type; the views of their own (environment-map
// faces, model previews, the mini-map) place it where they look from.
struct physbody;
void makecamerabody(physbody &cam, const physbody *player);
// Pitch into -90..90, yaw into [0, 360).
void fixcamerarange();
void fixcamerarange(physbody &d);

// Projection and view matrices (projection.cpp).
extern matrix4 viewmatrix, projectionmatrix, viewprojmatrix, inverseviewmatrix, inverseviewprojmatrix, envmapmatrix;
extern float verticalfov, viewaspect, nearplane, depthoffset, polygonoffsetfactor, polygonoffsetunits;
extern int farplane;
void setprojection(float fovy, float aspectratio, int farplane, bool flipx = false, bool flipy = false,
                   bool swapxy = false, float zscale = 1);
// Modelview from viewcamera; then the copies of the GL matrices and their inverses.
void applyviewtransform();
void readviewmatrices();
// viewdir, viewright, viewup and cursorworldpos from viewcamera.
void findviewdir();
void setenvmatrix();
// The water view's matrices: the translation-only modelview of a refraction
// fogged from below and its inverse, and the projection clipped at the water.
extern matrix4 fogbelowmatrix, inversefogbelowmatrix, reflectclipmatrix;
extern int reflectclip, reflectclipavatar, reflectmms, refractsky;
// Test hook: the projection depth and GL fog the last water view drew its world with.
struct waterviewstate
{
    int projdepth = 0;
    float fogstart = 0, fogend = 0;
};
extern waterviewstate lastwaterview;
// p with its near plane moved onto the world plane (a, b, c, d), which the
// inverse view matrix carries into eye space.
matrix4 obliqueclipmatrix(const matrix4 &p, const vec4 &worldplane);
// A projection over the current one (null: keep it), and back; while a
// refraction is fogged from below both carry the rest of the view.
void pushprojection(const matrix4 *m = nullptr);
void popprojection();
int projectiondepth();
// Scissors the normalised screen rectangle: 0 nothing to do (whole screen or
// empty), 1 scissoring turned on, 2 an existing box narrowed.
int beginscissor(float x1, float y1, float x2, float y2);
void endscissor();
// The normalised screen rectangle a sphere covers ((1, 1, -1, -1) for none).
void spherescreenrect(const vec3 &centre, float radius, float &sx1, float &sy1, float &sx2, float &sy2);

// Model pictures (modelpreview.cpp): inside the current viewport, keeps the
// camera, fog, depth state and matrices, puts the camera at the origin
// looking along +y with a 90-degree projection, and clears the depth (and,
// with clearcolour, the colour to black); endmodelpreview puts everything
// back and binds the default shader.
void beginmodelpreview(bool clearcolour);
// True between the two: a model picture is being drawn.
extern bool modelpreviewing;
void endmodelpreview();

// Fog and the camera's medium (fog.cpp).
extern int fog, fogcolour;
extern uchar fogcolourbytes[3];
// What the game frame found of the camera's medium.
struct mediumstate
{
    int fogmat = 0, abovemat = 0;
    float blend = 1, caustics = 0;
};
extern mediumstate cameramedium;
// The medium of viewcamera; sets the fog and the wobble of the view.
void findcameramedium();
void setfogstate(int fogmat, int abovemat, float blend);
void blendfog(int mat, float blend, float logblend, float &start, float &end, vec3 &colour);
// Multiplies the screen by the tint of the liquid the camera is in.
void drawfogoverlay(int fogmat, float blend, int abovemat);
void blendfogoverlay(int mat, float blend, vec3 &colour);
// GL fog start and end and colour as setfogstate left them.
extern float fogstart, fogend;
extern vec3 fogcolourf;
