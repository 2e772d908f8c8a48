// Paths, the home and package folders, the file search order and folder
// listing. Names inside the program are relative with forward slashes;
// reading looks in the mounted zips, the home folder, the package folders in
// the order added and finally at the name itself. Writing by name lands in
// the home folder (or the current folder without one) and never outside it.
#include "foundation/stream.h"
#include "foundation/report.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

textbuf homedir = "";

// A package folder; with a filter, only names beginning with it are looked for there.
struct searchdir
{
    char *folder;
    char *filter;
    size_t folderlen, filterlen;
};
static growarray<searchdir> searchdirs;
// The folders' names are freed at exit, so that the leak check sees a clean heap.
static struct searchdirsfree { ~searchdirsfree() { clearsearchdirs(); } } freesearchdirsatexit;

// --- Normalising -------------------------------------------------------------------------

static bool isdotdot(const char *seg, size_t len) { return len == 2 && seg[0] == '.' && seg[1] == '.'; }

// Collapses "./" and "x/../" in [start, *end); the text after *end moves along.
static void collapsesegments(char *start, char *&end)
{
    char *first = start;
    if(first < end && *first == '/') first++;
    char *p = first;
    while(p < end)
    {
        char *slash = static_cast<char *>(memchr(p, '/', size_t(end - p)));
        size_t seglen = slash ? size_t(slash - p) : size_t(end - p);
        if(!slash) break; // a last segment stays as it is, even "." or ".."
        size_t cut = 0;
        if(seglen == 1 && p[0] == '.') cut = 2;
        else if(!isdotdot(p, seglen) && end - slash >= 4 && slash[1] == '.' && slash[2] == '.' && slash[3] == '/') cut = seglen + 4;
        if(!cut) { p = slash + 1; continue; }
        memmove(p, p + cut, strlen(p + cut) + 1);
        end -= cut;
        // Step back one segment: removing "b/../" in "a/b/../../x" lets "a/../" go too.
        if(cut > 2 && p > first)
        {
            char *q = p - 1;
            while(q > first && q[-1] != '/') q--;
            p = q;
        }
    }
}

char *normalizepath(char *path)
{
    char *part = path;
    for(;;)
    {
        char *end = part + strcspn(part, "&");
        char *start = part;
        if(*start == '<')
        {
            // Texture commands in front of the path stay untouched.
            char *close = nullptr;
            for(char *c = start; c < end; c++) if(*c == '>') close = c;
            if(!close) return path;
            start = close + 1;
        }
        for(char *c = start; c < end; c++) if(*c == '\\') *c = '/';
        collapsesegments(start, end);
        if(!*end) break;
        part = end + 1;
    }
    return path;
}

size_t fixfolder(char *folder)
{
    normalizepath(folder);
    size_t len = strlen(folder);
    if(len && folder[len - 1] != '/') appendtext(folder, "/");
    return len;
}

const char *normalizedcopy(const char *path)
{
    static textbuf buf;
    copytext(buf, path);
    return normalizepath(buf);
}

const char *joinpath(const char *folder, const char *file, const char *prefix, const char *command)
{
    static textbuf buf;
    buf[0] = '\0';
    if(prefix) appendtext(buf, prefix);
    if(file[0] == '<')
    {
        const char *close = strrchr(file, '>');
        if(close)
        {
            size_t used = strlen(buf), len = size_t(close - file) + 1;
            if(used + len >= sizeof(buf)) len = sizeof(buf) - 1 - used;
            memcpy(buf + used, file, len);
            buf[used + len] = '\0';
            file = close + 1;
        }
    }
    if(command) appendtext(buf, command);
    if(folder)
    {
        textbuf joined;
        formatbuf(joined, "%s/%s", folder, file);
        appendtext(buf, joined);
    }
    else appendtext(buf, file);
    return buf;
}

const char *parentpath(const char *path)
{
    static textbuf buf;
    const char *sep = strrchr(path, '/'), *back = strrchr(path, '\\');
    if(back && (!sep || back > sep)) sep = back;
    buf[0] = '\0';
    if(sep && sep > path)
    {
        size_t len = size_t(sep - path);
        if(len >= sizeof(buf)) len = sizeof(buf) - 1;
        memcpy(buf, path, len);
        buf[len] = '\0';
    }
    return buf;
}

static bool iswritemode(const char *mode) { return mode[0] == 'w' || mode[0] == 'a'; }

bool canaccessfile(const char *path, const char *mode)
{
    if(iswritemode(mode))
    {
        const char *dir = parentpath(path);
        if(!dir[0]) dir = path[0] == '/' ? "/" : ".";
        return !access(dir, R_OK | W_OK);
    }
    return !access(path, R_OK);
}

bool makedir(const char *path)
{
    static textbuf buf;
    copytext(buf, path);
    size_t len = strlen(buf);
    if(len > 1 && buf[len - 1] == '/') buf[len - 1] = '\0';
    return !mkdir(buf, 0777);
}

bool expandhome(char *dst, size_t len, const char *src)
{
    const char *at = strstr(src, "$HOME");
    size_t skip = 5;
    if(!at) { at = strchr(src, '~'); skip = 1; }
    if(!at) return true;
    size_t pos = size_t(at - src);
    if(pos >= len) return true;
    const char *home = getenv("HOME");
    if(!home || !home[0]) return false;
    dst[pos] = '\0';
    size_t room = len < size_t(TEXTBUFLEN) ? len : size_t(TEXTBUFLEN);
    appendtext(dst, home, room);
    appendtext(dst, at + skip, room);
    return true;
}

// A folder name as the search keeps it: "~" expanded, normalised, ending in '/'.
static bool folderpath(textbuf &dir, const char *folder)
{
    copytext(dir, folder);
    if(!expandhome(dir, sizeof(dir), folder)) return false;
    normalizepath(dir);
    if(!dir[0]) return false;
    size_t len = strlen(dir);
    if(dir[len - 1] != '/') appendtext(dir, "/");
    return true;
}

bool setuserdir(const char *folder)
{
    textbuf dir;
    if(!folderpath(dir, folder)) return false;
    copytext(homedir, dir);
    return true;
}

bool addsearchdir(const char *folder)
{
    textbuf dir;
    if(!folderpath(dir, folder)) return false;
    searchdir &s = searchdirs.add();
    const char *packages = nullptr;
    for(const char *p = strstr(dir, "packages"); p; p = strstr(p + 1, "packages"))
        if(p > dir && p[-1] == '/' && p[8] == '/') { packages = p; break; }
    if(packages)
    {
        s.folder = dupstring(dir, size_t(packages - dir));
        s.filter = dupstring(packages);
    }
    else
    {
        s.folder = dupstring(dir);
        s.filter = nullptr;
    }
    s.folderlen = strlen(s.folder);
    s.filterlen = s.filter ? strlen(s.filter) : 0;
    return true;
}

void clearsearchdirs()
{
    homedir[0] = '\0';
    for(searchdir &s : searchdirs) { free(s.folder); free(s.filter); }
    searchdirs.clear();
}

// --- The search order ----------------------------------------------------------------------

// A name to write must stay inside the home (or current) folder: relative,
// and without any ".." segment left after normalising.
static bool staysinside(const char *name)
{
    if(!name[0] || name[0] == '/' || name[0] == '\\') return false;
    for(const char *seg = name;;)
    {
        size_t len = strcspn(seg, "/\\");
        if(isdotdot(seg, len)) return false;
        if(!seg[len]) return true;
        seg += len + 1;
    }
}

// Creates the missing folders on the way to path (after its leading "/").
static void makeparents(char *path)
{
    for(char *p = path[0] == '/' ? path + 1 : path; (p = strchr(p, '/')); p++)
    {
        *p = '\0';
        bool ok = !access(path, R_OK) || makedir(path);
        *p = '/';
        if(!ok) break;
    }
}

bool staysinhome(const char *name, const char *what)
{
    textbuf clean;
    copytext(clean, name);
    normalizepath(clean);
    if(staysinside(clean)) return true;
    foundationreport(REPORT_ERROR, "refusing %s%s: file names must stay inside the %s folder", what, name, homedir[0] ? "home" : "current");
    return false;
}

const char *resolvepath(const char *name, const char *mode)
{
    static textbuf buf;
    if(iswritemode(mode))
    {
        if(!staysinhome(name, "to write ")) return nullptr;
        textbuf clean;
        copytext(clean, name);
        normalizepath(clean);
        if(!homedir[0]) { copytext(buf, clean); return buf; }
        formatbuf(buf, "%s%s", homedir, clean);
        if(!canaccessfile(buf, mode)) makeparents(buf);
        return buf;
    }
    if(homedir[0])
    {
        formatbuf(buf, "%s%s", homedir, name);
        if(canaccessfile(buf, mode)) return buf;
    }
    for(const searchdir &s : searchdirs)
    {
        if(s.filter && strncmp(name, s.filter, s.filterlen)) continue;
        formatbuf(buf, "%s%s", s.folder, name);
        if(canaccessfile(buf, mode)) return buf;
    }
    return name;
}

stream *openstream(const char *name, const char *mode)
{
    stream *s = openarchived(name, mode);
    return s ? s : openplainfile(name, mode);
}

// --- Listing ---------------------------------------------------------------------------------

bool listdirnames(const char *folder, bool relative, const char *extension, growarray<char *> &list)
{
    textbuf path;
    if(relative) formatbuf(path, "./%s", folder);
    else copytext(path, folder);
    DIR *d = opendir(path);
    if(!d) return false;
    size_t extlen = extension ? strlen(extension) : 0;
    while(dirent *e = readdir(d))
    {
        const char *name = e->d_name;
        if(!extension) { list.add(dupstring(name)); continue; }
        size_t len = strlen(name);
        if(len > extlen + 1 && name[len - extlen - 1] == '.' && !strcmp(name + len - extlen, extension))
            list.add(dupstring(name, len - extlen - 1));
    }
    closedir(d);
    return true;
}

int listnames(const char *folder, const char *extension, growarray<char *> &list)
{
    textbuf dir;
    copytext(dir, folder);
    normalizepath(dir);
    size_t len = strlen(dir);
    while(len > 1 && dir[len - 1] == '/') dir[--len] = '\0';

    int sources = 0;
    if(listdirnames(dir, true, extension, list)) sources++;
    if(homedir[0])
    {
        textbuf path;
        formatbuf(path, "%s%s", homedir, dir);
        if(listdirnames(path, false, extension, list)) sources++;
    }
    for(const searchdir &s : searchdirs)
    {
        if(s.filter)
        {
            size_t flen = s.filterlen;
            // "packages/mod/" also matches the folder "packages/mod".
            if(flen == len + 1 && s.filter[len] == '/') flen = len;
            if(strncmp(dir, s.filter, flen)) continue;
        }
        textbuf path;
        formatbuf(path, "%s%s", s.folder, dir);
        if(listdirnames(path, false, extension, list)) sources++;
    }
    sources += listzipnames(dir, extension, list);
    return sources;
}
