// The boundary between the engine and the operating system's layer
// (platform/linux/): what the engine calls of that layer, and the little the
// layer calls of the engine. The layer includes no other engine header.
#pragma once

#include <cstddef>

// --- What the engine asks of the operating system's layer ---------------------
// The system clipboard's text as a heap UTF-8 text with a terminator (the
// caller frees it); size gets the byte length + 1. Null when there is no
// window, no text, an empty text, or the owner does not answer in time.
char *clipboardtext(size_t *size);
// The operating system's version for the GL driver checks: 0 on Linux.
int macosversion();

// --- What the launcher calls of the engine -----------------------------------------
// The program: reads the options, starts everything, runs the main loop. Never returns.
[[noreturn]] void gamemain(int argc, char **argv);
// The text in script quotes with ^ escapes (three rotating buffers), for the
// texts the launcher turns into script options.
const char *quotestring(const char *text);
