// The model registry: every loaded model by name, the format factories that
// make candidates, loading under the progress screen, the preload queue, and
// the helpers that size bodies and places by a model's box.
#include "engine/model/model.h"
#include "engine/model/modelimpl.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

#include <cmath>

// ORDER: MDL_MD2 ... MDL_IQM; a folder holding several formats loads as the first.
modelfactory modeltypes[NUMMODELTYPES] = { newmd2model, newmd3model, newmd5model, newobjmodel, newsmdmodel, newiqmmodel };

model *loadingmodel = nullptr;

// Keyed by each model's own name(), which lives exactly as long as the model.
static chaintable<const char *, model *> modelregistry(1024);
// Names still queued at exit (nothing loaded them) are freed with the list.
static struct preloadnames : growarray<char *>
{
    ~preloadnames() { while(!empty()) free(pop()); }
} preloadqueue;

model *registeredmodel(const char *name)
{
    return modelregistry.find(name, nullptr);
}

// Tries every format in type order; the first whose load succeeds is registered.
static model *loadmodel(const char *name)
{
    for(int type = 0; type < NUMMODELTYPES; type++)
    {
        model *m = modeltypes[type](name);
        loadingmodel = m;
        bool loaded = m->load();
        loadingmodel = nullptr;
        if(!loaded)
        {
            delete m;
            continue;
        }
        if(!modelregistry.find(m->name())) modelregistry.access(m->name(), m);
        m->warmshaders();
        return m;
    }
    return nullptr;
}

model *modelbyname(const char *name, int slot, bool msg)
{
    mapmodelentry *entry = mapmodelslot(slot);
    if(!name)
    {
        if(!entry) return nullptr;
        if(entry->m) return entry->m;
        name = entry->name;
    }
    model *m = registeredmodel(name);
    if(!m)
    {
        // Nothing loads inside another model's load, nor while the lightmap
        // workers' rays read the registered models.
        if(!name[0] || loadingmodel || lightworkersrunning > 1) return nullptr;
        if(msg)
        {
            deftextbuf(path, "packages/models/%s", name);
            drawprogress(loadprogress, path);
        }
        m = loadmodel(name);
        if(!m) return nullptr;
    }
    if(entry && !entry->m) entry->m = m;
    return m;
}

void queuepreload(const char *name)
{
    if(!name || !name[0] || registeredmodel(name)) return;
    preloadqueue.add(dupstring(name));
}

void loadqueuedmodels(bool msg)
{
    int n = preloadqueue.length();
    for(int i = 0; i < n; i++)
    {
        const char *name = preloadqueue[i];
        loadprogress = float(i + 1) / n;
        model *m = modelbyname(name, -1, msg);
        if(m) m->warmmeshes();
        else if(msg) consoleprint(CON_WARN, "could not load model: %s", name);
    }
    while(!preloadqueue.empty()) free(preloadqueue.pop());
    loadprogress = 0;
}

static void clearmodel(char *name)
{
    model *m = registeredmodel(name);
    if(!m)
    {
        consoleinfo("model %s is not loaded", name);
        return;
    }
    forgetslotmodel(m);
    modelregistry.remove(m->name());
    m->cleanup();
    delete m;
    consoleinfo("cleared model %s", name);
}
SCRIPTCOMMAND("clearmodel", "s", clearmodel);

// Registered models are deleted one by one, so that a lookup after this
// finds nothing rather than a freed model. Each lets go of its GL objects
// first, as a cleared model does: the mesh groups it drew outlive it, and a
// model loaded later (perhaps in a new context) draws from them again.
void deleteallmodels()
{
    growarray<model *> all;
    modelregistry.each([&](const char *, model *m) { all.add(m); });
    modelregistry.clear();
    forgetslotmodel(nullptr);
    for(model *m : all)
    {
        m->cleanup();
        delete m;
    }
}

void cleanupallmodels()
{
    modelregistry.each([](const char *, model *m) { m->cleanup(); });
}

void warmallmodelshaders()
{
    if(initphase != INIT_NORMAL) return;
    modelregistry.each([](const char *, model *m) { m->warmshaders(); });
}

void setboundsfrommodel(physbody &d, const char *name)
{
    model *m = modelbyname(name, -1, false);
    if(!m) return;
    vec3 center, radius;
    modelcollisionbox(m, center, radius);
    if(d.type == ENT_MOVABLE && !m->ellipsecollide) d.shape = COLLIDE_ORIENTEDBOX;
    d.xradius = fabsf(center.x) + radius.x;
    d.yradius = fabsf(center.y) + radius.y;
    d.radius = d.shape == COLLIDE_ORIENTEDBOX ? sqrtf(d.xradius * d.xradius + d.yradius * d.yradius)
                                                    : (d.xradius > d.yradius ? d.xradius : d.yradius);
    d.eyeheight = (center.z - radius.z) + radius.z * 2 * m->eyeheightfactor;
    d.aboveeye = radius.z * 2 * (1.0f - m->eyeheightfactor);
}

void modeltop(vec3 &pos, const char *name)
{
    model *m = modelbyname(name, -1, false);
    if(!m) return;
    vec3 center, radius;
    modelboundbox(m, center, radius);
    pos.z += center.z + radius.z;
}

// The first of the file's ".jpg" and ".png" forms found in the folder, then
// in the other folder; null when none is.
static gltexture *findskinfile(const char *folder, const char *altfolder, const char *file, const char *prefix)
{
    static const char *const exts[] = { "jpg", "png" };
    const char *dirs[] = { folder, altfolder };
    for(const char *dir : dirs)
    {
        for(const char *ext : exts)
        {
            deftextbuf(name, "%s.%s", file, ext);
            gltexture *t = texturebyname(joinpath(dir, name, prefix), 0, true, false);
            if(t && t != notexture) return t;
        }
    }
    return nullptr;
}

void loadskin(const char *dir, const char *altdir, gltexture *&skin, gltexture *&masks)
{
    deftextbuf(folder, "packages/models/%s", dir);
    deftextbuf(altfolder, "packages/models/%s", altdir);
    masks = notexture;
    skin = findskinfile(folder, altfolder, "skin", nullptr);
    if(!skin)
    {
        skin = notexture;
        return;
    }
    if(gltexture *found = findskinfile(folder, altfolder, "masks", "<stub>")) masks = found;
}

// The entity links find map models and their boxes here.
static bool hookentitymodels()
{
    entmodelhooks.mapmodel = [](int slot) { return modelbyname(nullptr, slot); };
    entmodelhooks.byname = [](const char *name) { return modelbyname(name); };
    entmodelhooks.boundbox = modelboundbox;
    entmodelhooks.collisionbox = modelcollisionbox;
    return true;
}
[[maybe_unused]] static bool entitymodelshooked = hookentitymodels();
