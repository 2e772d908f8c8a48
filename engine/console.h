// Console output: every message the program shows goes through here.
#pragma once

#include <cstdarg>

// Message-type bits of console lines.
enum
{
    CON_INFO = 1 << 0, CON_WARN = 1 << 1, CON_ERROR = 1 << 2, CON_DEBUG = 1 << 3, CON_INIT = 1 << 4,
    CON_ECHO = 1 << 5, CON_CHAT = 1 << 8, CON_TEAMCHAT = 1 << 9, CON_GAMEINFO = 1 << 10,
    CON_FRAG_SELF = 1 << 11, CON_FRAG_OTHER = 1 << 12, CON_TEAMKILL = 1 << 13
};

void consoleprint(int type, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void consoleprintv(int type, const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));
void consoleinfo(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
