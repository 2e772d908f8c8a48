// The system clipboard (the X11 CLIPBOARD selection of the program's window).
#pragma once

#include <cstddef>

// The clipboard's text as a heap UTF-8 text with a terminator (the caller
// frees it); size gets the byte length + 1. Null when there is no window,
// no text, an empty text, or the owner does not answer in time.
char *clipboardtext(size_t *size);
