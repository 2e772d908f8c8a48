// The model registry as the rest of the engine sees it.
#pragma once

// Deletes every registered model (shutdown).
void deleteallmodels();
// Releases the GL resources of every model (GL reset).
void cleanupallmodels();
