// Skeletons: their records, the program's table of skeletons shared by name,
// the child links and the posed-bone caches.
#include "engine/model/animmodelimpl.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"

namespace
{
// Named skeletons live until exit; then the table and every skeleton in it
// go, and mesh groups still alive lose their pointer rather than keep a
// dangling one.
struct skeletontable
{
    chaintable<const char *, skeleton *> *table = nullptr;

    ~skeletontable()
    {
        if(!table) return;
        growarray<skeleton *> all;
        table->each([&](const char *, skeleton *s) { all.add(s); });
        delete table;
        table = nullptr;
        for(skeleton *s : all)
        {
            for(skelmodel::skelmeshgroup *g : s->users) g->skel = nullptr;
            delete s;
        }
    }
};
skeletontable named;
}

skeleton::~skeleton()
{
    free(name);
    for(int i = 0; i < numbones; i++) free(bones[i].name);
    delete[] bones;
    delete[] frameposes;
    for(animsection &a : animsections) free(a.name);
    for(skeltag &t : tags) free(t.name);
    delete ragdoll;
    clearbonecaches(this);
}

int skeleton::findbone(const char *bonename) const
{
    for(int i = 0; i < numbones; i++)
        if(bones[i].name && !strcmp(bones[i].name, bonename)) return i;
    return -1;
}

int skeleton::findtag(const char *tagname) const
{
    for(int i = 0; i < tags.count; i++)
        if(!strcmp(tags[i].name, tagname)) return i;
    return -1;
}

void skeleton::allocbones(int count)
{
    numbones = count;
    bones = new skelbone[count];
}

void shareskeleton(skelmodel::skelmeshgroup *group, const char *name)
{
    if(!name)
    {
        group->skel = new skeleton;
        group->skel->users.add(group);
        return;
    }
    if(!named.table) named.table = new chaintable<const char *, skeleton *>(1024);
    skeleton *s = named.table->find(name, nullptr);
    if(!s)
    {
        s = new skeleton;
        s->name = dupstring(name);
        // The table's key is the skeleton's own copy of the name.
        named.table->access(s->name, s);
    }
    group->skel = s;
    s->users.add(group);
    s->shares++;
}

bool boneparentsvalid(const skelbone *bones, int numbones)
{
    for(int i = 0; i < numbones; i++)
        if(bones[i].parent < -1 || bones[i].parent >= i) return false;
    return true;
}

void linkbonechildren(skeleton *s)
{
    for(int k = 0; k < s->numbones; k++)
    {
        skelbone &b = s->bones[k];
        b.firstchild = -1;
        if(b.parent < 0) b.nextsibling = -1;
        else
        {
            // Children chain from the highest index down.
            b.nextsibling = s->bones[b.parent].firstchild;
            s->bones[b.parent].firstchild = k;
        }
    }
}

void clearbonecaches(skeleton *s, bool cleanusers)
{
    for(bonecache &c : s->bonecaches)
    {
        delete[] c.dualquats;
        delete[] c.matrices;
    }
    s->bonecaches.clear();
    if(s->blendoffsets.count) s->blendoffsets.clear();
    modelstate.lastsdata = modelstate.lastbdata = nullptr;
    if(cleanusers)
        for(skelmodel::skelmeshgroup *g : s->users) g->cleanup();
}
