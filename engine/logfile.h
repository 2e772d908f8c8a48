// The log file: standard output unless a file is opened.
#pragma once

void logprint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool openlogfile(const char *path);
void closelogfile();
