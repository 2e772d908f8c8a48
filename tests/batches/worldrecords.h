// Hand-made vertex-array records for the batch and world-shader tests: every
// element set draws a left quad (its shadow list 0) and a right quad (list 1)
// of one shared vertex buffer, in window coordinates -1..1.
#pragma once

#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/gl/glcapsimpl.h"
#include "engine/render/passesimpl.h"

#include <memory>
#include <vector>

// One element set: its vslot index, lightmap and environment map; shadowfacing
// puts the right quad into list 1 (else both quads are list 0).
struct setspec
{
    int texture;
    int lmid = 0, envmap = 0;
    bool shadowfacing = false;
};

struct worldrecords
{
    GLuint vbo = 0, ibo = 0;
    int nextblock = 0;
    std::vector<std::unique_ptr<vertexarray>> records;
    std::vector<std::unique_ptr<texbatch[]>> sets;

    // Makes the buffers (a GL context is needed).
    worldrecords();
    ~worldrecords();
    // A record in the buffers with these opaque sets, in the given order.
    vertexarray *add(const std::vector<setspec> &specs);
};

// A slot drawn with shader sh (may be null) and its base variant; the
// variant's index. Slots are dropped with dropallslots().
int makeslot(shaderdef *sh);

// A GLSL shader whose fragments take the colour rgb (0xRRGGBB); with parent a
// variant in that row.
shaderdef *colourshader(const char *name, uint rgb, shaderdef *parent = nullptr, int row = 0);

// Identity matrices, no depth test or culling, black cleared window, vertex array on.
void begindrawing();
void enddrawing();
// Whether two colours are within 2 in every channel.
bool closecolour(uint got, uint want);
