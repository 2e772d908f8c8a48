// The log file. Lines are written with a line end; an empty text writes nothing.
// A log in a plain file keeps within maxlogsize: a line that would take it
// past that first renames it to NAME.1, replacing the older one, and a new
// file is begun.
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/charset.h"
#include "foundation/stream.h"
#include "foundation/tools.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

// Megabytes.
INTVAR(maxlogsize, 1, 16, 2047);

static FILE *logfile = nullptr;
// The path of a log file in a plain file, and the older file's beside it;
// null for any other log (a device, a pipe), which is never renamed.
static char *logpath = nullptr, *olderlogpath = nullptr;

static FILE *beginlogfile(const char *path)
{
    FILE *f = fopen(path, "w");
    if(f) setvbuf(f, nullptr, _IOLBF, BUFSIZ);
    return f;
}

// Makes room for a write of that many bytes; a log that cannot be begun
// again goes to standard output.
static void rotatelog(size_t adding)
{
    if(!logfile || !logpath) return;
    long size = ftell(logfile);
    if(size < 0 || (unsigned long long)size + adding <= (unsigned long long)maxlogsize << 20) return;
    fclose(logfile);
    rename(logpath, olderlogpath);
    logfile = beginlogfile(logpath);
}

static FILE *logtarget() { return logfile ? logfile : stdout; }

FILE *getlogfile()
{
    rotatelog(0);
    return logtarget();
}

void logprint(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    logprintv(fmt, args);
    va_end(args);
}

void logprintv(const char *fmt, va_list args)
{
    char buf[512];
    formattextv(buf, sizeof(buf), fmt, args);
    if(!buf[0]) return;
    // Text inside the program is in the internal character set; the log is
    // read by people and other programs, so it is UTF-8 like every file.
    uchar utf8[2 * sizeof(buf)];
    size_t len = utf8encode(utf8, sizeof(utf8), (const uchar *)buf, strlen(buf));
    rotatelog(len + 1);
    FILE *f = logtarget();
    fwrite(utf8, 1, len, f);
    fputc('\n', f);
    fflush(f);
}

bool openlogfile(const char *path)
{
    closelogfile();
    if(!path) return true;
    // A relative name lands in the home folder like every file the program
    // writes; an absolute one is the user's own choice and is taken as it is.
    const char *resolved = path[0] == '/' ? path : resolvepath(path, "w");
    if(!resolved) return false;
    logfile = beginlogfile(resolved);
    if(!logfile) return false;
    struct stat st;
    if(fstat(fileno(logfile), &st) || !S_ISREG(st.st_mode)) return true;
    size_t len = strlen(resolved);
    logpath = dupstring(resolved, len);
    olderlogpath = static_cast<char *>(checkedalloc(len + 3));
    memcpy(olderlogpath, resolved, len);
    memcpy(olderlogpath + len, ".1", 3);
    return true;
}

void closelogfile()
{
    if(logfile) { fclose(logfile); logfile = nullptr; }
    free(logpath);
    free(olderlogpath);
    logpath = olderlogpath = nullptr;
}
