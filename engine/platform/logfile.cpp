// The log file. Lines are written with a line end; an empty text writes nothing.
#include "engine/platform/platform.h"
#include "foundation/charset.h"
#include "foundation/stream.h"
#include "foundation/tools.h"

#include <cstdio>

static FILE *logfile = nullptr;

static FILE *logtarget() { return logfile ? logfile : stdout; }

FILE *getlogfile() { return logtarget(); }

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
    logfile = fopen(resolved, "w");
    if(!logfile) return false;
    setvbuf(logfile, nullptr, _IOLBF, BUFSIZ);
    return true;
}

void closelogfile()
{
    if(logfile) { fclose(logfile); logfile = nullptr; }
}
