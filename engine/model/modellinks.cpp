// Parts hung at the tags of other parts: adding a link where the tag is found
// (the part first, then the parts below it) and removing one.
#include "engine/model/animmodel.h"

// Links form a tree in every configuration; an attachment hung on its own
// model can close a loop for the length of one render, which this bound
// (the depth the model matrix stack can draw) cuts off.
enum { MAXLINKDEPTH = MODELMATRIXSTACK / 2 };

static animmodel::part *findtagpartat(animmodel::part *parent, const char *tag, int &index, int depth)
{
    if(depth > MAXLINKDEPTH) return nullptr;
    index = parent->meshes ? parent->meshes->tagindex(tag) : -1;
    if(index >= 0) return parent;
    for(int i = 0; i < parent->links.count; i++)
    {
        animmodel::part *below = parent->links[i].part;
        if(!below) continue;
        if(animmodel::part *found = findtagpartat(below, tag, index, depth + 1)) return found;
    }
    return nullptr;
}

animmodel::part *findtagpart(animmodel::part *parent, const char *tag, int &index)
{
    return findtagpartat(parent, tag, index, 0);
}

static bool reachesat(const animmodel::part *from, const animmodel::part *target, int depth)
{
    if(from == target) return true;
    if(depth > MAXLINKDEPTH) return false;
    for(const linkedpart &l : from->links)
        if(l.part && reachesat(l.part, target, depth + 1)) return true;
    return false;
}

bool linkreaches(const animmodel::part *from, const animmodel::part *target) { return reachesat(from, target, 0); }

bool linkpart(animmodel::part *parent, animmodel::part *child, const char *tag, const vec3 &translate, int anim,
              int basetime, vec3 *pos)
{
    int index = -1;
    animmodel::part *holder = findtagpart(parent, tag, index);
    if(!holder) return false;
    linkedpart &link = holder->links.add();
    link.part = child;
    link.tag = index;
    link.anim = anim;
    link.basetime = basetime;
    link.translate = translate;
    link.pos = pos;
    return true;
}

static bool unlinkpartat(animmodel::part *parent, animmodel::part *child, int depth)
{
    if(depth > MAXLINKDEPTH) return false;
    for(int i = parent->links.count - 1; i >= 0; i--)
    {
        if(parent->links[i].part != child) continue;
        parent->links.remove(i);
        return true;
    }
    for(int i = 0; i < parent->links.count; i++)
    {
        animmodel::part *below = parent->links[i].part;
        if(below && unlinkpartat(below, child, depth + 1)) return true;
    }
    return false;
}

bool unlinkpart(animmodel::part *parent, animmodel::part *child) { return unlinkpartat(parent, child, 0); }
