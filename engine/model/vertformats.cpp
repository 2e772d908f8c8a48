// The vertex-animated formats md2 and obj. Their readers are not built yet:
// an md2 model never loads, and an obj model runs its configuration but
// reads no mesh file, so a folder of such files loads nothing.
#include "engine/model/modelimpl.h"
#include "engine/model/vertmodel.h"

model *newmd2model(const char *name) { return new md2(name); }
model *newobjmodel(const char *name) { return new obj(name); }
