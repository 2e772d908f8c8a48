// Parts hung at the tags of other parts: adding a link where the tag is found
// (the part first, then the parts below it) and removing one.
#include "engine/model/animmodel.h"

// Links form a tree in every configuration; an attachment hung on its own
// model can close a loop for the length of one render, which this bound
// (the depth the model matrix stack can draw) cuts off.
enum { MAXLINKDEPTH = MODELMATRIXSTACK / 2 };

static bool linkpartat(animmodel::part *parent, animmodel::part *child, const char *tag, const vec3 &translate,
                       int anim, int basetime, vec3 *pos, int depth)
{
    if(depth > MAXLINKDEPTH) return false;
    int index = parent->meshes ? parent->meshes->tagindex(tag) : -1;
    if(index >= 0)
    {
        linkedpart &link = parent->links.add();
        link.part = child;
        link.tag = index;
        link.anim = anim;
        link.basetime = basetime;
        link.translate = translate;
        link.pos = pos;
        return true;
    }
    for(int i = 0; i < parent->links.count; i++)
    {
        animmodel::part *below = parent->links[i].part;
        if(below && linkpartat(below, child, tag, translate, anim, basetime, pos, depth + 1)) return true;
    }
    return false;
}

bool linkpart(animmodel::part *parent, animmodel::part *child, const char *tag, const vec3 &translate, int anim,
              int basetime, vec3 *pos)
{
    return linkpartat(parent, child, tag, translate, anim, basetime, pos, 0);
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
