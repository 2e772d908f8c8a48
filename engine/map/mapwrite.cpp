// Saving a map: the current world in the newest format, gzipped. The file is
// written beside the map under a temporary name and takes the map's name only
// once the gzip stream closed cleanly, so that a save that fails on the way
// leaves the map and its backups as they were; what an earlier save cut short
// left there is removed first. The send form is what another
// player receives: every entity, no merge data, no lighting.
#include "engine/map/map.h"
#include "engine/world/world.h"
#include "engine/map/mapfileimpl.h"
#include "engine/editor/editor.h"
#include "engine/light/light.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/visibility/visibility.h"

#include <cstdio>

extern int dbgvars;

// Map variables travel when they are map settings that the map changed and
// that scripts may set.
static bool savedvariable(const identifier &id)
{
    if(id.kind != ID_VAR && id.kind != ID_FVAR && id.kind != ID_SVAR) return false;
    return (id.flags & (IDF_OVERRIDE | IDF_READONLY | IDF_OVERRIDDEN)) == (IDF_OVERRIDE | IDF_OVERRIDDEN);
}

static int countsavedvars()
{
    int n = 0;
    enumerateidents([](identifier &id, void *data) { if(savedvariable(id)) ++*static_cast<int *>(data); }, &n);
    return n;
}

static void writetext16(stream &f, const char *s)
{
    size_t len = strlen(s);
    if(len > 0xFFFF) len = 0xFFFF;
    f.putlil<ushort>(ushort(len));
    f.write(s, len);
}

static void writemapvars(stream &f)
{
    enumerateidents([](identifier &id, void *data)
    {
        if(!savedvariable(id)) return;
        stream &out = *static_cast<stream *>(data);
        out.writebyte(id.kind);
        writetext16(out, id.name);
        switch(id.kind)
        {
            case ID_VAR:
                if(dbgvars) consoleprint(CON_DEBUG, "wrote var %s: %d", id.name, *id.intstore);
                out.putlil<int>(*id.intstore);
                break;
            case ID_FVAR:
                if(dbgvars) consoleprint(CON_DEBUG, "wrote fvar %s: %f", id.name, *id.floatstore);
                out.putlil<float>(*id.floatstore);
                break;
            case ID_SVAR:
                if(dbgvars) consoleprint(CON_DEBUG, "wrote svar %s: %s", id.name, *id.strstore);
                writetext16(out, *id.strstore ? *id.strstore : "");
                break;
        }
    }, &f);
    if(dbgvars) consoleprint(CON_DEBUG, "wrote %d vars", countsavedvars());
}

static void putmapentity(stream &f, const mapentity &e)
{
    f.putlil<float>(e.o.x);
    f.putlil<float>(e.o.y);
    f.putlil<float>(e.o.z);
    for(int i = 0; i < 5; i++) f.putlil<short>(e.attr(i));
    f.writebyte(e.type);
    f.writebyte(e.reserved);
}

static void writelightmaps(stream &f)
{
    drawprogress(0, "saving lightmaps...");
    int count = lightmaps.length();
    for(int i = 0; i < count; i++)
    {
        const lightmappage &lm = *lightmaps[i];
        f.writebyte((lm.type & 0x7F) | (lm.unlitx >= 0 ? 0x80 : 0));
        if(lm.unlitx >= 0)
        {
            f.putlil<ushort>(ushort(lm.unlitx));
            f.putlil<ushort>(ushort(lm.unlity));
        }
        f.write(lm.data, size_t(lm.bpp) * LM_PAGESIZE * LM_PAGESIZE);
        drawprogress(float(i + 1) / count, "saving lightmaps...");
    }
}

// Everything after the gzip header; false when a write was refused.
static bool writemapcontent(stream &gz, bool sendform, int numvslots)
{
    mapwriter f(&gz);
    growarray<worldentity *> &ents = mapentities();
    int numents = 0;
    for(worldentity *e : ents) if(sendform || e->type != ET_EMPTY) numents++;
    bool lighting = !sendform;
    int numpvs = lighting ? getnumpvs() : 0;

    f.write("OCTA", 4);
    const int header[] = { MAPVERSION, MAPHEADERSIZE, mapsize, numents, numpvs, lighting ? lightmaps.length() : 0,
                           hasblendmap() ? 1 : 0, countsavedvars(), numvslots };
    for(int v : header) f.putlil<int>(v);

    writemapvars(f);

    const char *gameid = gameidstring();
    size_t idlen = strlen(gameid);
    if(idlen > 255) idlen = 255;
    f.writebyte(int(idlen));
    f.write(gameid, idlen);
    f.writebyte(0);
    int extrasize = entextrasize();
    f.putlil<ushort>(ushort(extrasize));
    bytevector extras;
    writemapextras(extras);
    f.putlil<ushort>(ushort(extras.length()));
    if(!extras.empty()) f.write(extras.data, size_t(extras.length()));

    // One entry per vslot, and there may be 65,536: the count has 16 bits,
    // and the history is only an order of choice, which a load completes.
    int recent = texmru.length() < 0xFFFF ? texmru.length() : 0xFFFF;
    f.putlil<ushort>(ushort(recent));
    for(int i = 0; i < recent; i++) f.putlil<ushort>(texmru[i]);

    bytevector entextra;
    uchar *extra = entextra.pad(extrasize);
    for(worldentity *e : ents)
    {
        if(!sendform && e->type == ET_EMPTY) continue;
        putmapentity(f, *e);
        if(extrasize > 0)
        {
            memset(extra, 0, size_t(extrasize));
            writeentextras(*e, extra);
            f.write(extra, size_t(extrasize));
        }
    }

    writevslots(f, numvslots);

    drawprogress(0, "saving octree...");
    writeoctree(octreeroot, ivec3(0, 0, 0), mapsize / 2, f, sendform);

    if(lighting)
    {
        if(!lightmaps.empty()) writelightmaps(f);
        if(numpvs > 0)
        {
            drawprogress(0, "saving pvs...");
            savepvsdata(f);
        }
    }
    if(hasblendmap())
    {
        drawprogress(0, "saving blendmap...");
        writeblendmap(f);
    }
    return f.flush();
}

// Blocks of 8 nodes of the tree below a block, the block included: what the
// loader weighs against the block limit.
static int64_t treeblocks(const cube *block)
{
    int64_t n = 1;
    for(int i = 0; i < 8; i++) if(block[i].childblock) n += treeblocks(block[i].childblock);
    return n;
}

// The other counts the loader caps stay within them where they are made:
// worlds by the map scale, lightmap pages by the byte that names them,
// entities by the entity list, PVS entries by their 16-bit lengths.
static_assert((1 << MINMAPSCALE) >= int(MAPMINSIZE) && (1 << MAXMAPSCALE) <= int(MAPMAXSIZE), "every world size loads");
static_assert(256 - int(LMID_RESERVED) <= int(MAPMAXLIGHTMAPS), "every lightmap page a face can name loads");
// Slots and editing make no more vslots than this, and a file no more than
// the loader's cap; whatever else brings the list past it, a save refuses.
static_assert(int(MAXVSLOTS) <= int(MAPMAXVSLOTS), "every vslot the program makes loads");

// The counts the loader checks against its caps, each as the file would
// give it; false, with the count, for a world the loader would refuse.
static bool savableworld(const char *path, int numvslots)
{
    int64_t blocks = treeblocks(octreeroot);
    if(blocks > mapblocklimit)
    {
        consoleprint(CON_ERROR, "could not write map to %s: the world holds %lld blocks, past the %d a map may hold", path,
                     static_cast<long long>(blocks), mapblocklimit);
        return false;
    }
    if(numvslots > MAPMAXVSLOTS)
    {
        consoleprint(CON_ERROR, "could not write map to %s: the world holds %d texture variants (vslots), past the %d a map may hold",
                     path, numvslots, int(MAPMAXVSLOTS));
        return false;
    }
    return true;
}

bool writemap(const char *mname, bool sendform)
{
    if(!mname || !mname[0])
    {
        mname = curmapname();
        if(!mname || !mname[0]) mname = "untitled";
    }
    // Saves land in the home folder: nothing absolute, nothing above it.
    if(!validmapname(mname, false))
    {
        consoleprint(CON_ERROR, "could not write map to %s: the name must stay inside the packages folder", mname);
        return false;
    }
    setmappaths(mname, nullptr);
    int numvslots = vslots.length();
    if(!sendform && !blockinmultiplayer(false))
    {
        // The geometry holds vslot indices: when none changed it stays as built.
        bool renumbered = true;
        numvslots = renumbervslots(&renumbered);
        if(renumbered) rebuildgeometry(false);
    }
    // The loader refuses a tree past the block limit and more vslots than
    // faces can name: such a file would only replace the map with one that
    // never loads again.
    if(!savableworld(mapfilepath, numvslots)) return false;
    removemapleftovers(mapfilepath);
    // The stream writes this through a sibling "NAME.ogz.tmp.XXXXXX" of its
    // own: the name removemapleftovers knows.
    textbuf temppath;
    formatbuf(temppath, "%s.tmp", mapfilepath);

    stream *gz = opengzip(temppath, "wb", nullptr, 9);
    if(!gz)
    {
        consoleprint(CON_WARN, "could not write map to %s", mapfilepath);
        return false;
    }

    resetoctreeprogress();
    drawprogress(0, "saving map...");

    bool ok = writemapcontent(*gz, sendform, numvslots);
    // Closing completes the gzip stream; only a clean close makes the file the map.
    if(!gz->close()) ok = false;
    delete gz;

    textbuf tempresolved, mapresolved;
    const char *r = resolvepath(temppath, "wb");
    copytext(tempresolved, r ? r : "");
    if(ok)
    {
        r = resolvepath(mapfilepath, "wb");
        copytext(mapresolved, r ? r : "");
        // The backup is made beside the map, which keeps its name until the
        // one rename replaces it.
        if(savebak) backupmap(mapfilepath, mapbackuppath);
        if(!mapresolved[0] || rename(tempresolved, mapresolved)) ok = false;
    }
    if(!ok)
    {
        if(tempresolved[0]) remove(tempresolved);
        consoleprint(CON_WARN, "could not write map to %s", mapfilepath);
        return false;
    }
    consoleinfo("wrote map file %s", mapfilepath);
    return true;
}

static void savemapcmd(const char *name) { writemap(name, false); }
SCRIPTCOMMAND("savemap", "s", savemapcmd);

static void savecurrentmap() { writemap(curmapname(), false); }
SCRIPTCOMMAND("savecurrentmap", "", savecurrentmap);
