// Console output. Until the console buffer exists, output goes to the log.
#include "engine/console.h"
#include "engine/logfile.h"
#include "foundation/tools.h"

static char conbuf[512];

void consoleprintv(int type, const char *fmt, va_list args)
{
    formattextv(conbuf, sizeof(conbuf), fmt, args);
    logprint("%s", conbuf);
}

void consoleprint(int type, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    consoleprintv(type, fmt, args);
    va_end(args);
}

void consoleinfo(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    consoleprintv(CON_INFO, fmt, args);
    va_end(args);
}
