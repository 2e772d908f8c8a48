// Shaders as the rest of the engine sees them: the settings start-up writes
// to "init.cfg" and the calls of start-up and of a GL reset.
#pragma once

// -1 automatic, 0 never, 1 when possible; -1 automatic, 0 never GLSL, 1 GLSL
// whenever available; stored precision 0..2.
extern int shaders, forceglsl, shaderprecision;

// Runs the shader configuration and looks up the built-in shaders (start-up).
void execshaderconfig();
// Deletes every shader's programs (GL reset).
void releaseshaders();
// Recompiles every shader after a GL reset.
void rebuildshaders();
