// The Linux launcher. The game reads its data by relative names ("data/...",
// "packages/..."), so it runs from the folder that holds data/; everything it
// writes goes to the home folder given with -q. Folder options the user gave
// relative to the starting folder are made absolute before the change of folder.
#include "platform/linux/launcher.h"
#include "engine/system/system.h"
#include "foundation/tools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static bool isfolder(const char *path)
{
    struct stat st;
    return !stat(path, &st) && S_ISDIR(st.st_mode);
}

// folder + "data" names a folder: the candidate holds the game's data.
static bool holdsdata(const char *folder)
{
    textbuf probe;
    formatbuf(probe, "%sdata", folder);
    return isfolder(probe);
}

// Absolute form of folder with a trailing "/"; false when it does not exist.
static bool absolutefolder(const char *folder, char *out, size_t len)
{
    char *real = realpath(folder, nullptr);
    if(!real) return false;
    formattext(out, len, "%s%s", real, real[strlen(real) - 1] == '/' ? "" : "/");
    free(real);
    return true;
}

int datafolders(const char *exepath, textbuf folders[MAXDATAFOLDERS])
{
    int n = 0;
    char *real = exepath && exepath[0] ? realpath(exepath, nullptr) : nullptr;
    if(real)
    {
        // The real path is absolute and free of links: "../" is the text up
        // to the slash before the last folder.
        textbuf exedir;
        copytext(exedir, real);
        free(real);
        char *slash = strrchr(exedir, '/');
        if(slash)
        {
            slash[1] = '\0';
            copytext(folders[n++], exedir);
            textbuf parent;
            copytext(parent, exedir);
            if(strlen(parent) > 1)
            {
                parent[strlen(parent) - 1] = '\0';
                strrchr(parent, '/')[1] = '\0';
            }
            copytext(folders[n++], parent);
            formatbuf(folders[n++], "%sshare/quillmarrow/", parent);
        }
    }
    char *cwd = getcwd(nullptr, 0);
    if(cwd)
    {
        formatbuf(folders[n], "%s%s", cwd, cwd[strlen(cwd) - 1] == '/' ? "" : "/");
        free(cwd);
        bool listed = false;
        for(int i = 0; i < n; i++) if(!strcmp(folders[i], folders[n])) listed = true;
        if(!listed) n++;
    }
    return n;
}

bool finddatadir(const char *exepath, char *out, size_t len)
{
    textbuf folders[MAXDATAFOLDERS];
    int n = datafolders(exepath, folders);
    for(int i = 0; i < n; i++)
        if(holdsdata(folders[i]) && absolutefolder(folders[i], out, len)) return true;
    return false;
}

bool defaulthomedir(char *out, size_t len)
{
    const char *xdg = getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    if(xdg && xdg[0] == '/') { formattext(out, len, "%s/quillmarrow", xdg); return true; }
    const char *home = getenv("HOME");
    if(home && home[0]) { formattext(out, len, "%s/.local/share/quillmarrow", home); return true; }
    return false;
}

bool makefolders(const char *path)
{
    textbuf buf;
    copytext(buf, path);
    for(char *p = buf + 1; *p; p++)
    {
        if(*p != '/') continue;
        *p = '\0';
        if(mkdir(buf, 0777) && errno != EEXIST) { *p = '/'; return false; }
        *p = '/';
    }
    if(mkdir(buf, 0777) && errno != EEXIST) return false;
    return isfolder(buf);
}

static bool endswith(const char *s, const char *suffix)
{
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && !strcmp(s + n - m, suffix);
}

bool launchoption(const char *arg, char *out, size_t len)
{
    static const char scheme[] = "quillmarrow://";
    if(!strncmp(arg, scheme, sizeof(scheme) - 1))
    {
        textbuf host;
        copytext(host, arg + sizeof(scheme) - 1);
        // Anything after the authority (a path, a query) is not ours to read.
        host[strcspn(host, "/?#")] = '\0';
        int port = 0;
        char *colon = strrchr(host, ':');
        if(colon)
        {
            char *end = nullptr;
            long n = strtol(colon + 1, &end, 10);
            if(end == colon + 1 || *end || n < 0 || n > 65535) return false;
            port = int(n);
            *colon = '\0';
        }
        if(!host[0]) return false;
        formattext(out, len, "-xconnect %s %d", quotestring(host), port);
        return true;
    }
    if(arg[0] != '-' && endswith(arg, ".ogz"))
    {
        // A map is named without its extension; a path under a package
        // folder keeps only the part after "packages/" (the -l option does that).
        textbuf map;
        if(arg[0] == '/') copytext(map, arg);
        else
        {
            char *cwd = getcwd(nullptr, 0);
            if(cwd) { formatbuf(map, "%s/%s", cwd, arg); free(cwd); }
            else copytext(map, arg);
        }
        map[strlen(map) - 4] = '\0';
        formattext(out, len, "-l%s", map);
        return true;
    }
    return false;
}

// An option whose argument is a folder: made absolute against the folder
// the program was started in, since the game runs from the data folder.
static char *absoluteoption(const char *arg)
{
    const char *folder = arg + 2;
    if(!folder[0] || folder[0] == '/' || folder[0] == '~' || !strncmp(folder, "$HOME", 5)) return dupstring(arg);
    char *cwd = getcwd(nullptr, 0);
    if(!cwd) return dupstring(arg);
    textbuf buf;
    formatbuf(buf, "%.2s%s/%s", arg, cwd, folder);
    free(cwd);
    return dupstring(buf);
}

void launchargs(int argc, char **argv, growarray<char *> &args)
{
    args.add(dupstring(argc > 0 ? argv[0] : "quillmarrow"));
    // A 24-bit depth buffer unless the user's own -z, which comes later, says otherwise.
    args.add(dupstring("-z24"));

    bool hashome = false;
    for(int i = 1; i < argc; i++) if(!strncmp(argv[i], "-q", 2)) hashome = true;
    if(!hashome)
    {
        textbuf home;
        if(defaulthomedir(home, sizeof(home)))
        {
            if(!makefolders(home)) fprintf(stderr, "could not create home folder %s\n", home);
            deftextbuf(opt, "-q%s", home);
            args.add(dupstring(opt));
        }
    }

    bool converted = false;
    for(int i = 1; i < argc; i++)
    {
        const char *arg = argv[i];
        textbuf opt;
        if(!converted && launchoption(arg, opt, sizeof(opt)))
        {
            converted = true;
            args.add(dupstring(opt));
        }
        else if(!strncmp(arg, "-q", 2) || !strncmp(arg, "-k", 2))
        {
            char *abs = absoluteoption(arg);
            if(arg[1] == 'q' && abs[2] && abs[2] == '/') makefolders(abs + 2);
            args.add(abs);
        }
        else args.add(dupstring(arg));
    }
}

// Changes into the data folder when one is found; otherwise says where it
// looked.
static void enterdatadir(int argc, char **argv)
{
    textbuf datadir;
    const char *exe = "/proc/self/exe";
    if(finddatadir(exe, datadir, sizeof(datadir)) || (argc > 0 && finddatadir(argv[0], datadir, sizeof(datadir))))
    {
        if(chdir(datadir)) fprintf(stderr, "could not enter data folder %s\n", datadir);
        return;
    }
    textbuf folders[MAXDATAFOLDERS];
    int n = datafolders(exe, folders);
    char looked[MAXDATAFOLDERS * (TEXTBUFLEN + 2)] = "";
    for(int i = 0; i < n; i++)
    {
        if(i) appendtext(looked, ", ", sizeof(looked));
        appendtext(looked, folders[i], sizeof(looked));
    }
    fprintf(stderr, "no data folder found: none of %s holds \"data/\"\n", looked);
}

void dedicatedargs(int argc, char **argv, growarray<char *> &args)
{
    for(int i = 0; i < argc; i++)
    {
        const char *arg = argv[i];
        bool folder = i > 0 && (!strncmp(arg, "-q", 2) || !strncmp(arg, "-k", 2));
        args.add(folder ? absoluteoption(arg) : dupstring(arg));
    }
}

int launchdedicated(int argc, char **argv)
{
    growarray<char *> args;
    dedicatedargs(argc, argv, args);
    // A server without the data folder still serves: its maps and
    // server-init.cfg may come from a package folder given with -k, so it
    // only says where it looked.
    enterdatadir(argc, argv);
    args.add(nullptr);
    gamemain(args.length() - 1, args.data);
    return 0;
}

int launchgame(int argc, char **argv)
{
    growarray<char *> args;
    launchargs(argc, argv, args);
    // Without data the game stops at its first data file with a fatal error.
    enterdatadir(argc, argv);
    args.add(nullptr);
    // The argument vector lives for the whole run: the game keeps pointers into it.
    gamemain(args.length() - 1, args.data);
    return 0;
}

int macosversion() { return 0; }
