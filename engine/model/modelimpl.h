// Inside the model system: the format factories, and the registry's call into
// the slot list.
#pragma once

#include "engine/model/model.h"

// The factories of the formats, by model type.
model *newmd2model(const char *name);
model *newmd3model(const char *name);
model *newmd5model(const char *name);
model *newobjmodel(const char *name);
model *newsmdmodel(const char *name);
model *newiqmmodel(const char *name);
// A model of a format whose reader is not built yet: its load always fails.
model *newstandinmodel(const char *name, int type);

// Slots that show the model lose it (every slot's model with null).
void forgetslotmodel(model *m);
