// Map names and paths: a short name ("complex", "mypack/level1.ogz") becomes
// the package folder, the path below "packages" and the configuration base
// name, and those the four files of a map.
#include "engine/map/map.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"
#include "engine/gamehooks/gamehooks.h"

#include <cstdio>

textbuf mapfilepath = "", mapbackuppath = "", mapconfigpath = "", mappicturepath = "";

// 0 no backup, 1 one backup per map, 2 a new backup per save.
INTVARF(savebak, 0, 2, 2, IDF_PERSISTENT);

enum { MAPNAMEKEEP = 99 };

static bool hasseparator(const char *s) { return strchr(s, '/') || strchr(s, '\\'); }

static void cutogz(char *s)
{
    char *ext = strstr(s, ".ogz");
    if(ext) *ext = '\0';
}

void splitmapname(const char *name, const char *cfgname, char *pakname, char *mappath, char *cfgbase)
{
    char copy[MAPNAMEKEEP + 1];
    copytext(copy, cfgname ? cfgname : name, sizeof(copy));
    cutogz(copy);
    const char *slash = strpbrk(copy, "/\\");
    if(slash)
    {
        size_t len = size_t(slash - copy) + 1;
        copytext(pakname, copy, len < size_t(TEXTBUFLEN) ? len : size_t(TEXTBUFLEN));
        copytext(cfgbase, slash + 1);
    }
    else
    {
        copytext(pakname, "base");
        copytext(cfgbase, copy);
    }
    if(hasseparator(name)) copytext(mappath, name);
    else formattext(mappath, TEXTBUFLEN, "base/%s", name);
    cutogz(mappath);
}

void setmappaths(const char *name, const char *cfgname)
{
    textbuf pakname, mappath, cfgbase;
    splitmapname(name, cfgname, pakname, mappath, cfgbase);
    formatbuf(mapfilepath, "packages/%s.ogz", mappath);
    if(savebak == 1) formatbuf(mapbackuppath, "packages/%s.BAK", mappath);
    else formatbuf(mapbackuppath, "packages/%s_%d.BAK", mappath, elapsedmillis);
    formatbuf(mapconfigpath, "packages/%s/%s.cfg", pakname, cfgbase);
    formatbuf(mappicturepath, "packages/%s.jpg", mappath);
    normalizepath(mapfilepath);
    normalizepath(mapbackuppath);
    normalizepath(mapconfigpath);
    normalizepath(mappicturepath);
}

void backupmap(const char *mapfile, const char *backup)
{
    textbuf mapresolved, bakresolved;
    const char *r = resolvepath(mapfile, "wb");
    if(!r) return;
    copytext(mapresolved, r);
    r = resolvepath(backup, "wb");
    if(!r) return;
    copytext(bakresolved, r);
    remove(bakresolved);
    rename(mapresolved, bakresolved);
}

bool validmapname(const char *name, bool fromoutside)
{
    if(!name || !name[0] || strstr(name, "..")) return false;
    if(name[0] == '/' || name[0] == '\\') return false;
    if(fromoutside && (hasseparator(name) || strchr(name, ':'))) return false;
    return true;
}

// The configuration script of the current map ("untitled" when none).
static void mapcfgname()
{
    const char *name = curmapname();
    if(!name || !name[0]) name = "untitled";
    textbuf pakname, mappath, cfgbase, path;
    splitmapname(name, nullptr, pakname, mappath, cfgbase);
    formatbuf(path, "packages/%s/%s.cfg", pakname, cfgbase);
    normalizepath(path);
    resultcopy(path);
}
SCRIPTCOMMAND("mapcfgname", "", mapcfgname);
