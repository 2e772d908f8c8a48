// The skeletal formats md5, smd and iqm. Their readers and configuration
// scripts are not built yet, so each model's load fails and the registry
// goes on to the next type.
#include "engine/model/modelimpl.h"
#include "engine/model/skelmodel.h"

namespace
{
template<int TYPE> struct skelformat : skelmodel
{
    using skelmodel::skelmodel;
    bool load() override { return false; }
    int type() const override { return TYPE; }
};
typedef skelformat<MDL_MD5> md5;
typedef skelformat<MDL_SMD> smd;
typedef skelformat<MDL_IQM> iqm;
}

model *newmd5model(const char *name) { return new md5(name); }
model *newsmdmodel(const char *name) { return new smd(name); }
model *newiqmmodel(const char *name) { return new iqm(name); }
