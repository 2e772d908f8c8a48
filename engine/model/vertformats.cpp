// The vertex-animated formats md2 and obj. Their readers are not built yet:
// each factory makes a model whose load fails, so a folder of such files
// loads nothing.
#include "engine/model/modelimpl.h"

namespace
{
struct standinmodel : model
{
    char *modelname;
    int modeltype;

    standinmodel(const char *name, int type) : modelname(dupstring(name)), modeltype(type) {}
    ~standinmodel() override { free(modelname); }
    void getbounds(int, vec3 &center, vec3 &radius) override { center = radius = vec3(0, 0, 0); }
    void render(int, int, int, const vec3 &, float, float, physbody *, modelattach *, const vec3 &, const vec3 &,
                float) override
    {
    }
    bool load() override { return false; }
    const char *name() const override { return modelname; }
    int type() const override { return modeltype; }
};
}

model *newstandinmodel(const char *name, int type) { return new standinmodel(name, type); }

model *newmd2model(const char *name) { return newstandinmodel(name, MDL_MD2); }
model *newobjmodel(const char *name) { return newstandinmodel(name, MDL_OBJ); }
