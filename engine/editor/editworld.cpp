// Edit worlds: worlds of their own that edits run on as received edits run
// on a client, without geometry. The world code keeps its state in globals
// (the octree, its size, the block counts, the editor's held blocks and list
// of clipboards, the ancestor stack); for the length of each call here the
// edit world's state is exchanged with the world's and nogeometry is set, so
// that the very same editor operations run on it, every geometry step does
// nothing, and the world played in (a listen server's client is the same
// process) is put back exactly as it was.
#include "engine/editor/editor.h"
#include "engine/editor/editorimpl.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

#include <cstring>
#include <utility>

struct editworld
{
    cube *root = nullptr;
    int size = 1 << MINMAPSCALE, scale = MINMAPSCALE;
    int blocks = 0;          // its nodeblocks: its tree's and its clipboards'
    int64_t held = 0;        // of those, its clipboards'
    editclipboard *firstclip = nullptr, *lastclip = nullptr;
};

bool (*readmapoctreehook)(stream &mapfile, cube *&root, int &worldsize) = nullptr;

namespace
{
// The edit world stands in for the world while one of these lives.
struct enteredworld
{
    editworld &w;
    cube *stack[ANCESTORMAX];
    int depth;
    bool wasoff;

    explicit enteredworld(editworld &w) : w(w), depth(ancestordepth), wasoff(nogeometry)
    {
        memcpy(stack, ancestorstack, sizeof(stack));
        exchange();
        ancestordepth = -1;
        nogeometry = true;
    }
    ~enteredworld()
    {
        exchange();
        memcpy(ancestorstack, stack, sizeof(stack));
        ancestordepth = depth;
        nogeometry = wasoff;
    }
    void exchange()
    {
        std::swap(octreeroot, w.root);
        std::swap(mapsize, w.size);
        std::swap(mapscale, w.scale);
        std::swap(nodeblocks, w.blocks);
        swapheldblocks(w.held);
        swapclipboardlist(w.firstclip, w.lastclip);
    }
};

// A new world of that scale in the entered world, as blankmap makes it.
void blankentered(int scale)
{
    mapscale = clampvalue(scale, int(MINMAPSCALE), int(MAXMAPSCALE));
    mapsize = 1 << mapscale;
    blankoctree();
}

// A loaded tree keeps its face surfaces in extensions; an edit world has no
// use for them.
void dropextensions(cube *children)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = children[i];
        if(c.extension) freecubeextra(c);
        if(c.childblock) dropextensions(c.childblock);
    }
}

}

editworld *neweditworld()
{
    editworld *w = new editworld;
    blankeditworld(w, MINMAPSCALE);
    return w;
}

void freeeditworld(editworld *w)
{
    if(!w) return;
    {
        enteredworld in(*w);
        // Clipboards still made in it go with it.
        while(editclipboard *c = firstliveclipboard()) freeeditbuffer(c);
        freechildren(octreeroot);
        octreeroot = nullptr;
        trimnodepool();
    }
    delete w;
}

void blankeditworld(editworld *w, int scale)
{
    enteredworld in(*w);
    blankentered(scale);
}

bool loadeditworld(editworld *w, stream &mapfile)
{
    enteredworld in(*w);
    cube *root = nullptr;
    int size = 0;
    if(!readmapoctreehook || !readmapoctreehook(mapfile, root, size))
    {
        blankentered(MINMAPSCALE);
        return false;
    }
    freechildren(octreeroot);
    octreeroot = root;
    mapsize = size;
    mapscale = 0;
    while((1 << mapscale) < size) mapscale++;
    dropextensions(octreeroot);
    trimnodepool();
    return true;
}

int editworldsize(const editworld *w) { return w->size; }

int64_t editworldblocks(const editworld *w) { return std::max<int64_t>(0, w->blocks - w->held); }

int64_t counteditin(editworld *w, const editop &e, const editclipboard *clip, int64_t cap)
{
    enteredworld in(*w);
    editwork work;
    editworkparts(e, clip, cap, work);
    if(!work.stopped && work.runs && worldblocks() + work.growth > mapblocklimit) return -1;
    return work.units;
}

void runeditin(editworld *w, const editop &e, editclipboard *&clip)
{
    enteredworld in(*w);
    switch(e.op)
    {
        case EDITOP_REMIP: remipall(false); return;
        case EDITOP_MAPRESET:
            // As a received map reset runs (enlargeworld forced).
            if(e.args[0] >= 0) blankentered(e.args[0]);
            else if(mapsize <= 65535 && worldroomfor(enlargegrowth(), false)) enlargeoctree();
            return;
        default: break;
    }
    runselectionedit(e, clip);
}

bool unpackclipin(editworld *w, editclipboard *&clip, const uchar *packed, int packedlen, int rawlen)
{
    enteredworld in(*w);
    return unpackeditbuffer(clip, packed, packedlen, rawlen);
}

void freeclipin(editworld *w, editclipboard *&clip)
{
    if(!clip) return;
    enteredworld in(*w);
    freeeditbuffer(clip);
}

void ineditworld(editworld *w, void (*body)(void *), void *data)
{
    enteredworld in(*w);
    body(data);
}
