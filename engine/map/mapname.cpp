// Map names and paths: a short name ("complex", "mypack/level1.ogz") becomes
// the package folder, the path below "packages" and the configuration base
// name, and those the four files of a map.
#include "engine/map/map.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"
#include "engine/gamehooks/gamehooks.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What a save of a map writes besides the map itself is named after the
// map file: "NAME.ogz.tmp" (renamed to the map once written), the sibling
// the stream writes that through, and the backup before it takes its name,
// both "NAME.ogz.tmp." and six letters or digits. A save cut short leaves
// only such names behind, which the map's next save removes.
static const char TEMPSUFFIX[] = ".tmp.", TEMPCHARS[] = "XXXXXX";

// Copies the open file into the open descriptor; true when all of it is
// written and on the disk.
static bool copyfile(FILE *from, int to)
{
    char buf[65536];
    for(;;)
    {
        size_t n = fread(buf, 1, sizeof(buf), from);
        for(size_t done = 0; done < n;)
        {
            ssize_t w = write(to, buf + done, n - done);
            if(w <= 0) return false;
            done += size_t(w);
        }
        if(n < sizeof(buf)) break;
    }
    return !ferror(from) && !fsync(to);
}

void backupmap(const char *mapfile, const char *backup)
{
    textbuf mapresolved, bakresolved, temp;
    const char *r = resolvepath(mapfile, "wb");
    if(!r) return;
    copytext(mapresolved, r);
    r = resolvepath(backup, "wb");
    if(!r) return;
    copytext(bakresolved, r);
    struct stat st;
    if(stat(mapresolved, &st)) return; // no map yet: nothing to keep
    // A save killed before its last rename leaves the backup as a second
    // name of the map: it holds the map already. (A rename between two names
    // of one file does nothing and succeeds, and would leave the temporary
    // name below behind.)
    struct stat held;
    if(!stat(bakresolved, &held) && held.st_dev == st.st_dev && held.st_ino == st.st_ino) return;
    // The map keeps its name throughout: the backup is a hard link to it or,
    // where the file system has none, a copy, made under a temporary name
    // and renamed over an older backup of that name.
    formatbuf(temp, "%s%s%s", mapresolved, TEMPSUFFIX, TEMPCHARS);
    int fd = mkstemp(temp);
    if(fd < 0) return;
    close(fd);
    bool ok = !unlink(temp) && !link(mapresolved, temp);
    if(!ok)
    {
        FILE *from = fopen(mapresolved, "rb");
        fd = from ? open(temp, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777) : -1;
        if(fd >= 0)
        {
            ok = copyfile(from, fd);
            if(close(fd)) ok = false;
        }
        if(from) fclose(from);
    }
    if(!ok || rename(temp, bakresolved)) unlink(temp);
}

// Whether a file name of the map's folder is one its saves leave behind.
static bool isleftover(const char *name, const char *mapname)
{
    size_t len = strlen(mapname), suffix = strlen(TEMPSUFFIX), chars = strlen(TEMPCHARS);
    if(strncmp(name, mapname, len) || strncmp(name + len, TEMPSUFFIX, suffix)) return false;
    const char *tail = name + len + suffix;
    if(strlen(tail) != chars) return false;
    for(const char *c = tail; *c; c++) if(!isalnum(uchar(*c))) return false;
    return true;
}

void removemapleftovers(const char *mapfile)
{
    const char *r = resolvepath(mapfile, "wb");
    if(!r) return;
    textbuf path, folder;
    copytext(path, r);
    const char *slash = strrchr(path, '/');
    if(!slash) return; // resolved for writing, the map's path always has its folder
    copytext(folder, path, size_t(slash - path) + 1);
    growarray<char *> names;
    if(!listdirnames(folder, false, nullptr, names)) return;
    for(char *n : names)
    {
        if(isleftover(n, slash + 1))
        {
            textbuf leftover;
            formatbuf(leftover, "%s/%s", folder, n);
            remove(leftover);
        }
        free(n);
    }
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
