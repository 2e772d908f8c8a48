// The skeletal formats md5, smd and iqm. Until the skeletal layer lands each
// factory makes a model whose load fails.
#include "engine/model/modelimpl.h"

model *newmd5model(const char *name) { return newstandinmodel(name, MDL_MD5); }
model *newsmdmodel(const char *name) { return newstandinmodel(name, MDL_SMD); }
model *newiqmmodel(const char *name) { return newstandinmodel(name, MDL_IQM); }
