// The internal 8-bit character set and its conversion to and from UTF-8.
//
// Every text inside the program is one byte per character: printable ASCII
// keeps its codes, and codes 1-8, 14-31 and 127-255 hold accented Latin and
// Cyrillic letters. Conversion happens only at the edges (files, the log,
// the clipboard, keyboard input). The tables are constant and the functions
// keep no state, so any thread may use them.
#pragma once

#include <cstddef>

#include "foundation/tools.h"

// Character class bits of charclasses.
enum
{
    CC_PRINT = 1,     // printable (space is not)
    CC_SPACE = 2,     // whitespace: 9-13 and space
    CC_DIGIT = 4,
    CC_ALPHA = 8,     // letter
    CC_LOWER = 16,
    CC_UPPER = 32,
    CC_UNICODE = 64,  // letter outside ASCII
};

struct charclasstable { uchar bits[256]; uchar operator[](uchar c) const { return bits[c]; } };
struct internalunitable { ushort codes[256]; ushort operator[](uchar c) const { return codes[c]; } };

// Class bits of every internal code.
extern const charclasstable charclasses;
// Unicode code point of every internal code (0 maps to U+0000).
extern const internalunitable internaltouni;
// Internal code of a code point, 0 when it has none (everything from U+0800 up).
uchar unitointernal(int codepoint);

inline bool charisprint(uchar c) { return (charclasses[c] & CC_PRINT) != 0; }
inline bool charisspace(uchar c) { return (charclasses[c] & CC_SPACE) != 0; }
inline bool charisdigit(uchar c) { return (charclasses[c] & CC_DIGIT) != 0; }
inline bool charisalpha(uchar c) { return (charclasses[c] & CC_ALPHA) != 0; }
inline bool charisalnum(uchar c) { return (charclasses[c] & (CC_ALPHA | CC_DIGIT)) != 0; }
inline bool charislower(uchar c) { return (charclasses[c] & CC_LOWER) != 0; }
inline bool charisupper(uchar c) { return (charclasses[c] & CC_UPPER) != 0; }

// Internal codes to UTF-8: returns the bytes written. A character whose whole
// sequence does not fit stops the conversion before it. When carry is given,
// the number of source characters converted is added to it.
size_t utf8encode(uchar *dst, size_t dstlen, const uchar *src, size_t srclen, size_t *carry = nullptr);
// UTF-8 to internal codes: returns the characters written; characters with
// no internal code and malformed bytes are dropped. dst may equal src. An
// incomplete sequence at the end of the input is left unconsumed. When carry
// is given, the number of source bytes used is added to it.
size_t utf8decode(uchar *dst, size_t dstlen, const uchar *src, size_t srclen, size_t *carry = nullptr);

inline size_t utf8encode(char *dst, size_t dstlen, const char *src, size_t srclen, size_t *carry = nullptr)
{
    return utf8encode((uchar *)dst, dstlen, (const uchar *)src, srclen, carry);
}
inline size_t utf8decode(char *dst, size_t dstlen, const char *src, size_t srclen, size_t *carry = nullptr)
{
    return utf8decode((uchar *)dst, dstlen, (const uchar *)src, srclen, carry);
}

// Copies src keeping printable characters (and whitespace when keepspace),
// dropping each colour code (form feed and the character after it); copies at
// most size characters and terminates, so dst needs size + 1 bytes. dst may
// equal src. Returns the number of characters copied.
size_t cleantext(char *dst, const char *src, bool keepspace, size_t size);
