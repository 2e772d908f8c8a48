// The foundation's message sink.
#include "foundation/report.h"

#include <cstdio>

// The level is not printed; the newline is added here because messages come without one.
static void stderrsink(int level, const char *fmt, va_list args)
{
    vfprintf(stderr, fmt, args);
    fputc('\n', stderr);
}

static reportsinkfn reportsink = stderrsink;

reportsinkfn setreportsink(reportsinkfn sink)
{
    reportsinkfn old = reportsink;
    // Null never gets stored, so foundationreport can call the sink unchecked.
    reportsink = sink ? sink : stderrsink;
    return old;
}

void foundationreport(int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    reportsink(level, fmt, args);
    va_end(args);
}
