// How the foundation tells about errors and debug details. It knows no
// console: it hands every message to a sink, which writes to standard error
// until the program's console installs itself at start-up.
#pragma once

#include <cstdarg>

// The console maps these to its line types in this order.
enum { REPORT_ERROR, REPORT_WARNING, REPORT_INFO, REPORT_DEBUG };

// Receives one message: a level, a printf format and its arguments (no newline).
typedef void (*reportsinkfn)(int level, const char *fmt, va_list args);

// Installs the sink; null brings back standard error. Returns the one before.
reportsinkfn setreportsink(reportsinkfn sink);
void foundationreport(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
