// Particles, decals and the screen effects as the rest of the engine sees them.
#pragma once

// Start-up: the particle renderers and the decal buffers.
void initparticles();
void initdecals();
// Per frame: the map's particle emitters.
void updateemitters();
// GL reset: the GL resources of particles, shadow map, glare and depth effects.
void cleanupparticles();
void cleanupshadowmap();
void cleanupglare();
void freedepthfx();

struct worldentity;
struct vec3;
// A text (copied) rising from a position: particle type, fade in ms, colour
// 0xRRGGBB, size and gravity.
void addtextparticle(const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity);
// Map reset: every particle and emitter, every decal.
void clearparticles();
void cleardecals();
// A particle entity changed: the emitters are rebuilt.
void clearemitters();
// Writes the text of a particle entity; false for kinds it does not describe.
bool particleentinfo(const worldentity &e, char *buf);
// The shadow map's smooth peel test (detection turns it on with float
// textures); the shadow-map shader variants read it.
extern int smoothshadowmappeel;
