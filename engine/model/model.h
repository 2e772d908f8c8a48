// The model registry as the rest of the engine sees it.
#pragma once

// Deletes every registered model (shutdown).
void deleteallmodels();
// Releases the GL resources of every model (GL reset).
void cleanupallmodels();
// Queues the models of the map's map-model entities, and loads every queued
// model (with report, a model that cannot load is warned about).
void preloadmapmodels(bool report, bool all);
void loadqueuedmodels(bool report);
