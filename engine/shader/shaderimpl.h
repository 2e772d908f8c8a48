// What the shader files share among themselves: the table of definitions,
// the parameter mirrors of GLSL shaders and the clean-up of GL caches.
#pragma once

#include "engine/shader/shader.h"
#include "engine/gl/gl.h"

// Every definition by name; records never move while the program runs.
extern chaintable<const char *, shaderdef> &shadertable;

// Finds or makes the mirror of one global slot in a GLSL shader.
void mapglobalparamuniform(shaderdef *s, int kind, int index, bool direct);
// Drops a shader's uniform mirrors and maps and forgets its defaults' sent values.
void cleanupshaderparams(shaderdef *s);
// Every global slot becomes unset (GL reset).
void resetglobalslots();
// A new default parameter from a pending one.
shaderparam makeshaderparam(const slotparam &p);
// Reads the attribute and uniform-block pragmas of a GLSL vertex text.
void scanattributepragmas(shaderdef *s, const char *text);
void scanuniformpragmas(shaderdef *s, const char *text);
// Unbinds whatever shader is current (ARB targets and the GLSL program).
// With no ARB program bound the two ARB targets are disabled: a draw with
// an enabled target and program 0 fails with GL_INVALID_OPERATION.
void unbindshaders();
// Enables (disables) both ARB program targets unless they already are.
void enableasmtargets(bool on);

// Calls fn(name, size, type) for each active uniform of a linked GLSL
// program, in the driver's order, until fn returns true.
template<class F> void eachactiveuniform(GLuint program, F fn)
{
    GLint numuniforms = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &numuniforms);
    for(GLint i = 0; i < numuniforms; i++)
    {
        char name[259];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof(name), &len, &size, &type, name);
        name[sizeof(name) - 1] = '\0';
        if(fn((const char *)name, size, type)) return;
    }
}
