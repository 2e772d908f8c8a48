// The factories of the skeletal formats md5, smd and iqm.
#include "engine/model/modelimpl.h"
#include "engine/model/skelmodel.h"

model *newmd5model(const char *name) { return new md5(name); }
model *newsmdmodel(const char *name) { return new smd(name); }
model *newiqmmodel(const char *name) { return new iqm(name); }
