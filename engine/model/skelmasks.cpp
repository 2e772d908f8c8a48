// Animation-part masks: which of a part's up to three animation parts moves
// each bone. Masks are built from bone lists while a model's configuration
// runs and then shared: equal masks are one block for the program's life.
#include "engine/model/skelmodel.h"
#include "engine/script/script.h"

namespace
{
// Every distinct mask, newest first; freed at exit.
struct masklist
{
    bonemask *head = nullptr;

    ~masklist()
    {
        while(head)
        {
            bonemask *next = head->next;
            free(head);
            head = next;
        }
    }
};
masklist sharedmasks;
}

bonemask *newbonemask(int count)
{
    auto *m = static_cast<bonemask *>(checkedalloc(sizeof(bonemask) + size_t(count)));
    m->next = nullptr;
    m->count = count;
    memset(m->bytes(), 0, size_t(count));
    return m;
}

void expandbonemask(const skeleton *s, uchar *mask, int bone, uchar value)
{
    // Walks the subtree by its links rather than by recursion: a chain of
    // bones may be as deep as there are bones.
    mask[bone] = value;
    const skelbone *bones = s->bones;
    for(int c = bones[bone].firstchild; c >= 0;)
    {
        mask[c] = value;
        if(bones[c].firstchild >= 0)
        {
            c = bones[c].firstchild;
            continue;
        }
        while(c != bone && bones[c].nextsibling < 0) c = bones[c].parent;
        c = c == bone ? -1 : bones[c].nextsibling;
    }
}

const uchar *sharepartmask(bonemask *pending)
{
    for(bonemask *m = sharedmasks.head; m; m = m->next)
    {
        if(m->count != pending->count || memcmp(m->bytes(), pending->bytes(), size_t(m->count))) continue;
        free(pending);
        return m->bytes();
    }
    pending->next = sharedmasks.head;
    sharedmasks.head = pending;
    return pending->bytes();
}

void addanimpart(skelmodel::skelpart *p, const char *bonelist)
{
    const skeleton *s = p->meshes ? static_cast<skelmodel::skelmeshgroup *>(p->meshes)->skel : nullptr;
    growarray<char *> names;
    splitlist(bonelist, names);
    // Inclusions sort before exclusions (which carry the top bit), each in
    // bone order, so an exclusion inside an included subtree wins.
    growarray<ushort> entries;
    bool found = true;
    for(char *name : names)
    {
        bool exclude = name[0] == '!';
        int bone = s ? s->findbone(name + (exclude ? 1 : 0)) : -1;
        // Bone numbers from 32767 on do not fit the 15 bits beside the
        // exclusion bit (32767 excluded is the list's end mark): unknown.
        if(bone < 0 || bone >= 0x7FFF)
        {
            consoleinfo("could not find bone %s for anim part mask [%s]", name, bonelist);
            found = false;
            break;
        }
        entries.add(ushort(bone | (exclude ? 0x8000 : 0)));
    }
    for(char *name : names) free(name);
    if(!found) return;
    if(!s || !p->pendingmask || p->numanimparts >= MAXANIMPARTS)
    {
        consoleinfo("too many animation parts");
        return;
    }
    sortrange(entries);

    growarray<uchar> scratch;
    scratch.setsize(s->numbones);
    uchar start = entries.count && entries[0] & 0x8000 ? 1 : 0;
    for(uchar &b : scratch) b = start;
    for(ushort e : entries) expandbonemask(s, scratch.data, e & 0x7FFF, e & 0x8000 ? 0 : 1);

    int animpart = p->numanimparts++;
    uchar *mask = p->pendingmask->bytes();
    for(int i = 0; i < s->numbones && i < p->pendingmask->count; i++)
        if(scratch[i]) mask[i] = uchar(animpart);
}
