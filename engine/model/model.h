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

#include "foundation/geom.h"

struct model;
// With no name the model of map-model slot index, else the model of that
// name loaded on first use; none when there is none.
model *modelbyname(const char *name, int index = -1, bool msg = false);
// The bounding box (centre, half-extents with the configured extension) and
// the collision box of a model.
void modelboundbox(model *m, vec3 &center, vec3 &radius);
void modelcollisionbox(model *m, vec3 &center, vec3 &radius);
