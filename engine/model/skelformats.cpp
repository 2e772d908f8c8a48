// The skeletal formats md5, smd and iqm: their factories and their load,
// which runs the model's configuration script or, when that makes no part,
// reads the default files in the model's folder, and then finishes the
// parts: scale, translation, shared animation-part masks and skeleton set-up.
#include "engine/model/md5.h"
#include "engine/model/modelimpl.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

namespace
{
// The default mesh file's extension, and whether a default animation file
// of the same name is read with it.
template<class T> const char *meshextension();
template<> const char *meshextension<md5>() { return "md5mesh"; }
template<> const char *meshextension<smd>() { return "smd"; }
template<> const char *meshextension<iqm>() { return "iqm"; }

// The last component of a model name ("/" or "\" separated).
const char *lastcomponent(const char *name)
{
    const char *slash = strrchr(name, '/'), *backslash = strrchr(name, '\\');
    const char *last = slash > backslash ? slash : backslash;
    return last ? last + 1 : name;
}
}

template<class T, int TYPE> bool skelformat<T, TYPE>::load()
{
    typedef modelloader<T> loader;
    if(loaded) return true;
    formatbuf(loader::dir, "packages/models/%s", name());
    deftextbuf(cfgname, "packages/models/%s/%s.cfg", name(), formatname());
    loader::loading = static_cast<T *>(this);
    // Aliases the script defines belong to the model, not to the saved
    // configuration; the flag goes back to what it was.
    int saved = scriptflags & SCRIPT_PERSISTENT;
    scriptflags &= ~SCRIPT_PERSISTENT;
    bool ran = runscriptfile(cfgname, false);
    scriptflags = (scriptflags & ~SCRIPT_PERSISTENT) | saved;
    if(ran && parts.count)
    {
        loader::loading = nullptr;
        for(part *p : parts)
            if(!p->meshes) return false;
    }
    else
    {
        bool added = adddefaultparts();
        loader::loading = nullptr;
        if(!added) return false;
    }
    scale *= 0.25f;
    parts[0]->translate = translate;
    for(part *p : parts)
    {
        auto *sp = static_cast<skelpart *>(p);
        if(sp->pendingmask)
        {
            sp->partmask = sharepartmask(sp->pendingmask);
            sp->pendingmask = nullptr;
        }
        setupskeleton(static_cast<skelmeshgroup *>(p->meshes)->skel);
        p->meshes->sharecount++;
    }
    loaded = true;
    return true;
}

template<class T, int TYPE> bool skelformat<T, TYPE>::adddefaultparts()
{
    auto *p = new skelpart;
    p->model = this;
    p->index = 0;
    p->pitchscale = p->pitchoffset = p->pitchmin = p->pitchmax = 0;
    parts.add(p);
    adjustments.setsize(0);
    const char *base = lastcomponent(name());
    deftextbuf(meshname, "packages/models/%s/%s.%s", name(), base, meshextension<T>());
    normalizepath(meshname);
    p->meshes = sharemeshgroup(this, meshname, static_cast<const char *>(nullptr), 2.0);
    if(!p->meshes) return false;
    skeleton *s = static_cast<skelmeshgroup *>(p->meshes)->skel;
    free(p->pendingmask);
    p->pendingmask = newbonemask(s->numbones);
    while(p->skins.count < p->meshes->meshes.count) p->skins.add(skin(p));
    if(TYPE == MDL_MD5)
    {
        deftextbuf(animname, "packages/models/%s/%s.md5anim", name(), base);
        normalizepath(animname);
        static_cast<skelmeshgroup *>(p->meshes)->readanims(animname);
    }
    return true;
}

template struct skelformat<md5, MDL_MD5>;
template struct skelformat<smd, MDL_SMD>;
template struct skelformat<iqm, MDL_IQM>;

model *newmd5model(const char *name) { return new md5(name); }
model *newsmdmodel(const char *name) { return new smd(name); }
model *newiqmmodel(const char *name) { return new iqm(name); }
