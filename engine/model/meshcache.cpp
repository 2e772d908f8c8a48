// The mesh groups of every file read, shared by all the parts that draw the
// same file. Groups stay for the program's life; models only point to them.
// The cache is never destroyed: a model deleted during exit (after the
// statics of this file would have gone) still lets go of its groups' GL
// objects through them.
#include "engine/model/animmodel.h"

namespace
{
struct meshcache
{
    chaintable<const char *, animmodel::meshgroup *> groups{1024};
};
}

animmodel::meshgroup *sharemeshgroup(animmodel *m, const char *filename, ...)
{
    static meshcache &cache = *new meshcache;
    if(animmodel::meshgroup **found = cache.groups.find(filename)) return *found;
    va_list args;
    va_start(args, filename);
    animmodel::meshgroup *group = m->readmeshes(filename, args);
    va_end(args);
    if(!group) return nullptr;
    // Every reader names its group after the name it was given; one that
    // does not is still kept (under its own name) and handed back.
    animmodel::meshgroup *&stored = cache.groups.access(group->name, nullptr);
    if(stored && stored != group)
    {
        delete group;
        return stored;
    }
    stored = group;
    return group;
}
