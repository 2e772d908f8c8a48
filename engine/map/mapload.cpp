// Loading a map: the whole file is read into fresh records first, so that a
// file that is refused leaves the current map loaded and playable; only then
// is the current map reset and replaced, the map's scripts run and the world
// handed on. The server's reading takes the entities and the checksum alone.
#include "engine/map/map.h"
#include "engine/world/world.h"
#include "engine/map/mapfileimpl.h"
#include "engine/editor/editor.h"
#include "engine/gui/gui.h"
#include "engine/light/light.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/visibility/visibility.h"

static uint mapcrc = 0;

uint currentmapcrc() { return mapcrc; }
void clearmapcrc() { mapcrc = 0; }

// Debug lines for every map variable read.
INTVAR(dbgvars, 0, 0, 1);

// Sets a variable of an old header when the program has it.
static void setoldvar(const char *name, int value)
{
    identifier *id = findident(name);
    if(id && id->kind == ID_VAR) setintvar(name, value, true, true);
}

static int colourvalue(const uchar *c) { return (c[0] << 16) | (c[1] << 8) | c[2]; }

static void applyoldsettings(const oldmapsettings &old)
{
    if(old.lightprecision) setoldvar("lightprecision", old.lightprecision);
    if(old.lighterror) setoldvar("lighterror", old.lighterror);
    setoldvar("lightlod", old.lightlod);
    if(old.ambient) setoldvar("ambient", old.ambient);
    setoldvar("watercolour", colourvalue(old.watercolour));
    if(old.lerpangle || old.lerpsubdivsize) setoldvar("lerpangle", old.lerpangle);
    if(old.lerpsubdivsize)
    {
        setoldvar("lerpsubdiv", old.lerpsubdiv);
        setoldvar("lerpsubdivsize", old.lerpsubdivsize);
    }
    if(old.bumperror) setoldvar("bumperror", old.bumperror);
    setoldvar("skylight", colourvalue(old.skylight));
    setoldvar("lavacolour", colourvalue(old.lavacolour));
    setoldvar("waterfallcolour", colourvalue(old.waterfallcolour));
    setoldvar("fullbright", 0);
    setstringvar("maptitle", old.maptitle, true);
}

// A map variable is applied only to an existing override variable of the
// same kind that scripts may set.
static void applymapvar(const mapvariable &v)
{
    identifier *id = findident(v.name);
    if(!id || id->kind != v.kind || !(id->flags & IDF_OVERRIDE)) return;
    switch(v.kind)
    {
        case ID_VAR:
            if(dbgvars) consoleprint(CON_DEBUG, "read var %s: %d", v.name, v.ival);
            if(id->minint <= id->maxint) setintvar(v.name, v.ival, true, true);
            break;
        case ID_FVAR:
            if(dbgvars) consoleprint(CON_DEBUG, "read fvar %s: %f", v.name, v.fval);
            if(id->minfloat <= id->maxfloat) setfloatvar(v.name, v.fval, true, true);
            break;
        case ID_SVAR:
            if(dbgvars) consoleprint(CON_DEBUG, "read svar %s: %s", v.name, v.sval);
            setstringvar(v.name, v.sval, true);
            break;
    }
}

// The loading screen with the map's picture, when it has one.
static void showloadingscreen(const char *mname)
{
    uint picture = 0;
    if(screensurface)
    {
        gltexture *pic = texturebyname(mappicturepath, 3, true, false);
        if(pic && pic != notexture) picture = pic->id;
    }
    drawbackground("loading...", picture, mname, modeinfotext());
}

static void installmap(mapcontents &m, const char *mname)
{
    const mapheader &h = m.header;
    clearmapstate();
    showloadingscreen(mname);

    setintvar("mapversion", h.version, true, false);
    if(h.version <= 28) applyoldsettings(m.old);

    drawprogress(0, "clearing world...");
    freechildren(octreeroot);
    octreeroot = m.root;
    m.root = nullptr;
    // The old map's blocks wait for the next map, as far as this one's size.
    trimnodepool();
    int scale = 0;
    while((1 << scale) < h.worldsize) scale++;
    mapsize = h.worldsize;
    mapscale = scale;

    drawprogress(0, "loading vars...");
    for(const mapvariable &v : m.vars) applymapvar(v);
    if(dbgvars) consoleprint(CON_DEBUG, "read %d vars", m.vars.length());

    if(!m.foreign) readmapextras(m.extras.data, m.extras.length());
    texmru = static_cast<growarray<ushort> &&>(m.texmru);

    drawprogress(0, "loading entities...");
    growarray<worldentity *> &ents = mapentities();
    for(const mapentity &src : m.ents)
    {
        worldentity *e = newmapentity();
        *static_cast<mapentity *>(e) = src;
        e->spawned = e->linked = false;
        ents.add(e);
    }
    drawprogress(0, "loading slots...");
    takevslots(m.vslots);
    takelightmaps(m.lightmaps);
    if(!m.pvs.empty()) loadpvsdata(m.pvs, h.numpvs);
    if(!m.blend.empty()) takeblendmap(m.blend);
    mapcrc = m.crc;
}

bool readmap(const char *mname, const char *cname)
{
    uint start = clockticks();
    if(!validmapname(mname, false) || (cname && !validmapname(cname, false)))
    {
        consoleprint(CON_ERROR, "could not read map %s", mname ? mname : "");
        return false;
    }
    setmappaths(mname, cname);
    mapcontents *m = new mapcontents;
    if(!readmapfile(mapfilepath, *m, MAPREAD_WARN | MAPREAD_CHECKSUM))
    {
        delete m;
        return false;
    }
    int version = m->header.version;
    installmap(*m, mname);
    delete m;
    consoleinfo("read map %s (%.1f seconds)", mapfilepath, (clockticks() - start) / 1000.0f);
    leavemainmenu();

    // The map's settings run as overrides, which the next map takes back.
    scriptflags |= SCRIPT_OVERRIDING;
    runscriptfile("data/default_map_settings.cfg", false);
    runscriptfile(mapconfigpath, false);
    scriptflags &= ~SCRIPT_OVERRIDING;

    if(version <= 25) fixlightmapslots();
    if(version <= 31) fixblendsurfaces();
    preloadmapmodels(true, false);
    loadgameassets();
    loadqueuedmodels(true);
    if(precachemapsoundshook) precachemapsoundshook();
    linkallentities();
    reattachall();
    restorelightmaps();
    rebuildgeometry(true);

    showloadingscreen(mname);
    if(maptitle && maptitle[0] && strcmp(maptitle, "Untitled Map by Unknown")) consoleprint(CON_ECHO, "%s", maptitle);
    announcemapstart(cname ? cname : mname);
    return true;
}

bool servermappath(const char *mname, textbuf &path)
{
    if(!validmapname(mname, false)) return false;
    textbuf pakname, mappath, cfgbase;
    splitmapname(mname, nullptr, pakname, mappath, cfgbase);
    formatbuf(path, "packages/%s.ogz", mappath);
    normalizepath(path);
    return true;
}

bool readmapents(const char *mname, growarray<mapentity> &ents, uint *crc)
{
    textbuf path;
    if(!servermappath(mname, path)) return false;
    mapcontents m;
    if(!readmapfile(path, m, MAPREAD_ENTITIES | (crc ? MAPREAD_CHECKSUM : 0))) return false;
    ents.put(m.ents.data, m.ents.length());
    if(crc) *crc = m.crc;
    return true;
}

// Console command: the local user asks the game for a map, in the mode
// chosen with the mode command (a ballot on a remote server; the local
// server, a listen server's clients with it, changes at once).
static void mapcmd(const char *name)
{
    requestmap(name);
}
SCRIPTCOMMAND("map", "s", mapcmd);

// An edit world's map: the octree of the file the stream holds, the rest of
// the file unread.
static bool readeditworldoctree(stream &file, cube *&root, int &worldsize)
{
    if(!file.seek(0, SEEK_SET)) return false;
    mapcontents m;
    if(!readmapfile("of the edit world", m, MAPREAD_OCTREE, &file)) return false;
    root = m.root;
    m.root = nullptr;
    worldsize = m.header.worldsize;
    return true;
}
static bool hookeditworldoctree()
{
    readmapoctreehook = readeditworldoctree;
    return true;
}
[[maybe_unused]] static bool editworldoctreehooked = hookeditworldoctree();
