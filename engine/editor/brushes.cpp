// Brushes: named cube blocks kept in ".obr" files (gzip: "OEBR", version 0,
// a block header and its cube trees), cached by name so that a brush is read
// from its file once. Brush pastes are local edits with undo; nothing about
// them is sent as a brush.
#include "engine/editor/editor.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/net/net.h"
#include "foundation/stream.h"

#include <cstring>

static const char BRUSHMAGIC[4] = { 'O', 'E', 'B', 'R' };
enum { BRUSHVERSION = 0 };

// An entry owns its name (the key points at it) and its block.
struct brushentry
{
    char *name;
    cubeblock *block;
};
// Made on first use and kept for the whole run.
static chaintable<char *, brushentry> *brushcache = nullptr;

static chaintable<char *, brushentry> &brushes()
{
    if(!brushcache) brushcache = new chaintable<char *, brushentry>(1024);
    return *brushcache;
}

const char *brushpath(const char *name)
{
    static textbuf path;
    if(strpbrk(name, "/\\")) formatbuf(path, "packages/%s.obr", name);
    else formatbuf(path, "packages/brush/%s.obr", name);
    return normalizepath(path);
}

// A name from outside stays below the packages folder: not absolute and with
// no ".." part.
static bool safebrushname(const char *name)
{
    if(name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) return false;
    for(const char *p = name; *p;)
    {
        size_t n = strcspn(p, "/\\");
        if(n == 2 && p[0] == '.' && p[1] == '.') return false;
        p += n;
        if(*p) p++;
    }
    return true;
}

static bool brushrefused(bool skipview)
{
    return editdenied(skipview, true) || (nompedit && blockinmultiplayer(true)) || editwaitrefuses();
}

bool brushcached(const char *name) { return brushes().find(name) != nullptr; }

static void savebrush(const char *name)
{
    if(!name[0] || brushrefused(true)) return;
    const char *path = brushpath(name);
    textbuf shown;
    copytext(shown, path);
    if(!safebrushname(name))
    {
        consoleprint(CON_ERROR, "could not write brush to %s", shown);
        return;
    }
    // A block that could not be written whole is refused before anything
    // changes: the brush saved before, cached or in its file, stays.
    if(!editwithinbound(editsel.cells(), true) || !worldroomfor(splitblocks(editsel), true)) return;
    brushentry *e = brushes().find(name);
    if(!e)
    {
        char *owned = dupstring(name);
        e = &brushes().access(owned);
        e->name = owned;
        e->block = nullptr;
    }
    if(e->block)
    {
        freecubeblock(e->block);
        e->block = nullptr;
    }
    undoblock *u = newblockundo(editsel);
    e->block = newcubeblock(editsel, editsel.grid);
    if(u)
    {
        restoreundorecord(u);
        freeundo(u);
    }
    if(!editsel.empty()) markchanged(editsel, true);

    stream *f = opengzip(shown, "wb", nullptr, 9);
    if(!f)
    {
        consoleprint(CON_ERROR, "could not write brush to %s", shown);
        return;
    }
    bytevector out;
    for(char c : BRUSHMAGIC) out.add(uchar(c));
    for(int i = 0; i < 4; i++) out.add(uchar(BRUSHVERSION >> (8 * i)));
    int64_t cells = e->block ? e->block->cells() : 0;
    bool packed = cells >= 1 && cells <= MAXCLIPBOARDCELLS;
    if(packed)
    {
        writeblockheader(*e->block, out);
        for(int64_t i = 0; i < cells; i++) writecubetree(e->block->c()[i], out);
    }
    bool written = f->write(out.data, out.length()) == size_t(out.length());
    out.release();
    if(!closestream(f) || !written) consoleprint(CON_ERROR, "could not write brush to %s", shown);
    else if(packed) consoleinfo("wrote brush file %s", shown);
    else consoleprint(CON_ERROR, "could not pack brush %s", shown);
}
SCRIPTCOMMAND("savebrush", "s", savebrush);

cubeblock *readbrushfile(stream &f, const char *path)
{
    uchar head[8];
    cubeblock *b = nullptr;
    if(f.read(head, 8) != 8 || memcmp(head, BRUSHMAGIC, 4)) consoleprint(CON_ERROR, "brush %s has malformatted header", path);
    else if(head[4] || head[5] || head[6] || head[7]) consoleprint(CON_ERROR, "brush %s uses unsupported version", path);
    else
    {
        uchar raw[sizeof(cubeblock)];
        cubeblock header;
        if(f.read(raw, sizeof(raw)) == sizeof(raw) && readblockheader(raw, header)) b = readcubeblock(header, f);
        if(!b) consoleprint(CON_ERROR, "could not unpack brush %s", path);
        else if(int repaired = repaircubeblock(*b))
            consoleprint(CON_WARN, "brush %s held %d damaged cells: made empty or cleared", path, repaired);
    }
    return b;
}

static cubeblock *readbrush(const char *path)
{
    stream *f = opengzip(path, "rb", nullptr, 9);
    if(!f)
    {
        consoleprint(CON_ERROR, "could not read brush %s", path);
        return nullptr;
    }
    cubeblock *b = readbrushfile(*f, path);
    delete f;
    return b;
}

static void pastebrush(const char *name)
{
    if(!name[0] || brushrefused(false)) return;
    if(brushentry *e = brushes().find(name))
    {
        if(e->block) pasteblock(*e->block, editsel, true);
        return;
    }
    textbuf path;
    copytext(path, brushpath(name));
    if(!safebrushname(name))
    {
        consoleprint(CON_ERROR, "could not read brush %s", path);
        return;
    }
    cubeblock *b = readbrush(path);
    if(!b) return;
    char *owned = dupstring(name);
    brushentry &e = brushes().access(owned);
    e.name = owned;
    e.block = b;
    pasteblock(*b, editsel, true);
}
SCRIPTCOMMAND("pastebrush", "s", pastebrush);

static void delbrush(const char *name)
{
    brushentry *e = brushcache ? brushcache->find(name) : nullptr;
    if(!e) return;
    char *owned = e->name;
    if(e->block) freecubeblock(e->block);
    brushcache->remove(name);
    consoleinfo("deleted brush %s", owned);
    free(owned);
}
SCRIPTCOMMAND("delbrush", "s", delbrush);
