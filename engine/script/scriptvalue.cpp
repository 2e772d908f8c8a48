// Script values: ownership, conversions, truth, the result slot, number text,
// the ^ escapes of script strings and the one rule that joins values into text.
#include "engine/script/scriptimpl.h"
#include "foundation/charset.h"

#include <cmath>
#include <cstdio>

// Converts script values between int, float and text, hands results over through one shared slot,
// and reads, quotes and joins their text. Builtins write through resultslot, which starts at the
// static noresult so that a result set before it is pointed elsewhere still has somewhere to go.
// Number texts and quoted strings come back in small rings of static buffers, so a caller must
// copy what it wants to keep. Joined texts and forced strings are heap copies instead. The parsers
// stop at the first character that does not fit, and the conversions and the truth test build on
// where they stopped.
static scriptvalue noresult = {};
scriptvalue *resultslot = &noresult;

// Compares the whole word rather than codeop(): a counted block with one reference holds 0x100
// there, so it is not freed here and stays with releasecode.
void scriptvalue::freeownedcode()
{
    // A block made by opcompilevalue starts with a header whose whole word
    // is 0 and belongs to this value alone.
    if(code && code[-1] == OP_HEADER) free(const_cast<uint *>(code - 1));
}

void resultint(int n) { resultslot->setint(n); }
void resultfloat(float f) { resultslot->setfloat(f); }
// The slot takes over the heap text, so the caller must not free it; resultcopy is for text that
// the caller keeps or does not own.
void resultstring(char *text) { resultslot->setstr(text); }
void resultcopy(const char *text) { resultslot->setstr(dupstring(text)); }
void resultvalue(scriptvalue &value)
{
    *resultslot = value;
    // The copy above shares any string or code pointer. Nulling the source leaves the slot as the
    // one owner and prevents a double free.
    value.setnull();
}

// --- Number text ---------------------------------------------------------------

static textbuf numbufs[3];
// A number text survives two further conversions; the third one overwrites it. One expression can
// therefore use up to three at once.
static int numbufindex = 0;

static char *nextnumbuf()
{
    numbufindex = (numbufindex + 1) % 3;
    return numbufs[numbufindex];
}

// The same digits as "%d" without going through the printf machinery: int
// texts are made on every int-to-text conversion, so they are hot.
int formatint(char *buf, int n)
{
    // Digits are produced lowest first and then copied backwards: -120 collects "021" and writes
    // "-120". The longest case, -2147483648, has ten digits, so with sign and terminator it fits
    // the 12 bytes asked of buf.
    char digits[12];
    int len = 0;
    uint u = n < 0 ? 0u - uint(n) : uint(n); // INT_MIN has no positive int
    // A do loop, so that 0 still yields one digit.
    do { digits[len++] = char('0' + u % 10); u /= 10; } while(u);
    char *d = buf;
    if(n < 0) *d++ = '-';
    while(len) *d++ = digits[--len];
    *d = '\0';
    return int(d - buf);
}

const char *inttext(int n)
{
    char *buf = nextnumbuf();
    formatint(buf, n);
    return buf;
}

// Whether f is a whole number that an int can hold (the "%.1f" form).
static bool isintegral(float f)
{
    // The range test must come first, since casting a float that int cannot hold is undefined. NaN
    // fails the comparisons and counts as not integral.
    return f >= -2147483648.0f && f < 2147483648.0f && float(int(f)) == f;
}

static void formatfloat(char *buf, size_t len, float f)
{
    // 3 becomes "3.0" and so stays recognizable as a float, 0.1 becomes "0.1", and 1e10, too large
    // for an int, becomes "1e+10".
    formattext(buf, len, isintegral(f) ? "%.1f" : "%.7g", double(f));
}

const char *floattext(float f)
{
    char *buf = nextnumbuf();
    formatfloat(buf, TEXTBUFLEN, f);
    return buf;
}

// --- Parsing --------------------------------------------------------------------

static inline bool isblankspace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

static int digitvalue(char c)
{
    if(c >= '0' && c <= '9') return c - '0';
    if(c >= 'a' && c <= 'z') return c - 'a' + 10;
    if(c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above every base in use, so any other character, the terminator included, ends the digit
    // loop in parseint.
    return 99;
}

// The prefix picks the base: "0x1F" is 31, "017" is 15, "-12" is -12. end receives the first
// unread character, or text itself if there were no digits.
int parseint(const char *text, const char **end)
{
    const char *p = text;
    while(isblankspace(*p)) p++;
    bool neg = false;
    if(*p == '+' || *p == '-') neg = *p++ == '-';
    int base = 10;
    if(p[0] == '0')
    {
        // The prefix is skipped only if a hex digit follows. Otherwise the "0" is read as an octal
        // digit, and "0x" alone gives 0 with end at the "x".
        if((p[1] == 'x' || p[1] == 'X') && digitvalue(p[2]) < 16) { base = 16; p += 2; }
        else base = 8;
    }
    const char *digits = p;
    // Unsigned arithmetic: overlong numbers wrap as 32-bit two's complement.
    uint n = 0;
    // "4294967295" fills all 32 bits and comes back as -1.
    for(; digitvalue(*p) < base; p++) n = n * uint(base) + uint(digitvalue(*p));
    if(p == digits) p = text; // no digits at all: nothing was parsed
    if(end) *end = p;
    return int(neg ? 0u - n : n);
}

// The extent of a decimal number: [blanks][sign]digits[.digits][e[sign]digits].
static const char *scandecimal(const char *text)
{
    const char *p = text;
    while(isblankspace(*p)) p++;
    if(*p == '+' || *p == '-') p++;
    const char *mantissa = p;
    while(*p >= '0' && *p <= '9') p++;
    if(*p == '.') { p++; while(*p >= '0' && *p <= '9') p++; }
    // Neither an empty mantissa nor a lone "." is a number; returning text tells the caller so.
    if(p == mantissa || (p == mantissa + 1 && *mantissa == '.')) return text;
    if(*p == 'e' || *p == 'E')
    {
        // The exponent is looked at through q and accepted only if it has a digit, so "1e+" ends
        // after the "1".
        const char *q = p + 1;
        if(*q == '+' || *q == '-') q++;
        if(*q >= '0' && *q <= '9') { while(*q >= '0' && *q <= '9') q++; p = q; }
    }
    return p;
}

float parsefloat(const char *text)
{
    const char *end = scandecimal(text);
    if(end == text) return 0;
    char buf[128];
    size_t len = size_t(end - text);
    double d;
    // strtod gets a copy of just the scanned extent, so it cannot take in forms that scandecimal
    // leaves out, such as "inf" or hexadecimal. Texts of 128 characters or more go through the
    // heap.
    if(len < sizeof(buf)) { memcpy(buf, text, len); buf[len] = '\0'; d = strtod(buf, nullptr); }
    else { char *copy = dupstring(text, len); d = strtod(copy, nullptr); free(copy); }
    // A hexadecimal text reads as 0 up to its "x": take its integer value.
    if(d == 0 && (*end == 'x' || *end == 'X')) return float(parseint(text));
    return float(d);
}

// Float to int by truncation; values an int cannot hold saturate and NaN is 0.
static int floattoint(float f)
{
    // NaN and both overflows are sorted out first because the final cast is undefined for them.
    // -2147483648.0f passes through, being exactly the lowest int.
    if(f != f) return 0;
    if(f >= 2147483648.0f) return 0x7FFFFFFF;
    if(f < -2147483648.0f) return int(0x80000000u);
    return int(f);
}

int scriptvalue::getint() const
{
    switch(type)
    {
        case VAL_INT: return i;
        case VAL_FLOAT: return floattoint(f);
        // Integer syntax only: the text "1e3" gives 1 here, but 1000 through getfloat.
        case VAL_STR: case VAL_MACRO: return parseint(cstr);
        default: return 0;
    }
}

float scriptvalue::getfloat() const
{
    switch(type)
    {
        case VAL_INT: return float(i);
        case VAL_FLOAT: return f;
        case VAL_STR: case VAL_MACRO: return parsefloat(cstr);
        default: return 0;
    }
}

// Numbers come back in the rotating buffers, texts as the value's own storage. Neither is the
// caller's to free, and a text pointer lasts no longer than the value's string.
const char *scriptvalue::gettext() const
{
    switch(type)
    {
        case VAL_INT: return inttext(i);
        case VAL_FLOAT: return floattext(f);
        case VAL_STR: case VAL_MACRO: return cstr;
        default: return "";
    }
}

// Converts in place. A type without a case here, such as VAL_NULL, leaves the value as it is.
void forcevalue(scriptvalue &value, int resulttype)
{
    switch(resulttype)
    {
        case VAL_INT:
            // The number is read before cleanup, which may free the text it is parsed from.
            if(value.type != VAL_INT) { int n = value.getint(); value.cleanup(); value.setint(n); }
            break;
        case VAL_FLOAT:
            if(value.type != VAL_FLOAT) { float f = value.getfloat(); value.cleanup(); value.setfloat(f); }
            break;
        case VAL_STR:
            if(!value.istext())
            {
                // Values that are neither number nor text become an empty string. The copy is
                // needed because setstr takes ownership and gettext returns a shared buffer.
                char *s = dupstring(value.type == VAL_INT || value.type == VAL_FLOAT ? value.gettext() : "");
                value.cleanup();
                value.setstr(s);
            }
            break;
    }
}

static inline bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

// Only an empty text or one that reads as zero is false: "0", "-0", "0.0", ".0" and "0x0" are
// false, while "abc", "-" and "." are true.
static bool texttruth(const char *s)
{
    switch(*s)
    {
        case '\0': return false;
        case '+': case '-':
            switch(s[1])
            {
                case '.': return isdigitchar(s[2]) ? parsefloat(s) != 0 : true;
                case '0': break;
                default: return true;
            }
            // a signed "0..." reads as below
            [[fallthrough]];
        case '0':
        {
            const char *end;
            if(parseint(s, &end) != 0) return true;
            // parseint stops at the "." of "0.5" with 0, so the fraction or exponent has to be
            // read as a float before the text can count as zero.
            if(*end == '.' || *end == 'e') return parsefloat(s) != 0;
            return false;
        }
        case '.': return isdigitchar(s[1]) ? parsefloat(s) != 0 : true;
        default: return true;
    }
}

bool truthvalue(const scriptvalue &value)
{
    switch(value.type)
    {
        case VAL_INT: return value.i != 0;
        // NaN is true, although getint turns it into 0.
        case VAL_FLOAT: return value.f != 0 || value.f != value.f;
        case VAL_STR: case VAL_MACRO: return texttruth(value.cstr);
        default: return false;
    }
}

// --- Escapes and quoting ----------------------------------------------------------

int unescaperange(char *dst, const char *start, const char *end)
{
    // Output is never longer than input, so dst needs at most end - start bytes. No terminator is
    // written; the caller adds one at the returned length.
    char *d = dst;
    for(const char *p = start; p < end; p++)
    {
        if(*p != '^') { *d++ = *p; continue; }
        // A "^" with nothing after it is dropped.
        if(++p >= end) break;
        switch(*p)
        {
            case 'n': *d++ = '\n'; break;
            case 't': *d++ = '\t'; break;
            case 'f': *d++ = '\f'; break;
            default: *d++ = *p; break;
        }
    }
    return int(d - dst);
}

// Expects the position after the opening quote. The result points at the closing quote, or at the
// line end or terminator of an unclosed string, so callers check for '"' before stepping over it.
const char *scanquoted(const char *text)
{
    const char *p = text;
    for(;;)
    {
        switch(*p)
        {
            case '\0': case '\n': case '\r': case '"': return p;
            case '^':
                // Skipping two characters here would jump over the terminator.
                if(!p[1]) return p + 1;
                p += 2;
                break;
            default: p++; break;
        }
    }
}

const char *quotestring(const char *text)
{
    // As with number texts, a result lasts until the third call after it.
    static bytevector bufs[3];
    static int cur = 0;
    cur = (cur + 1) % 3;
    bytevector &buf = bufs[cur];
    buf.clear();
    buf.add('"');
    for(const char *p = text; *p; p++)
    {
        switch(*p)
        {
            case '\t': buf.add('^'); buf.add('t'); break;
            case '\n': buf.add('^'); buf.add('n'); break;
            case '\f': buf.add('^'); buf.add('f'); break;
            // A bare carriage return would end the quoted string and let the
            // rest of the text run as script when the file is read back.
            case '\r': buf.add('^'); buf.add('\r'); break;
            case '"': buf.add('^'); buf.add('"'); break;
            case '^': buf.add('^'); buf.add('^'); break;
            default: buf.add(uchar(*p)); break;
        }
    }
    buf.add('"');
    buf.add('\0');
    return (const char *)buf.data;
}

// --- Joining values -------------------------------------------------------------

// The text of one value for joining; numbers go into buf, not the rotating buffers.
static const char *jointext(const scriptvalue &v, char *buf, size_t len, int &textlen)
{
    switch(v.type)
    {
        case VAL_INT: textlen = formatint(buf, v.i); return buf;
        case VAL_FLOAT: formatfloat(buf, len, v.f); textlen = int(strlen(buf)); return buf;
        case VAL_STR: case VAL_MACRO: textlen = int(strlen(v.cstr)); return v.cstr;
        default: textlen = 0; return "";
    }
}

void appendvalues(bytevector &buf, const scriptvalue *values, int count, bool withspaces, const char *prefix, int prefixlen)
{
    // Removes a counted terminator left by earlier text, so that the new text continues that
    // string.
    if(buf.length() && buf.last() == '\0') buf.drop();
    if(prefix)
    {
        buf.put((const uchar *)prefix, prefixlen);
        // Spaces go only between pieces: prefix "x" with 1 and 2.5 gives "x 1 2.5", and a prefix
        // without values gets no trailing space.
        if(withspaces && count) buf.add(' ');
    }
    for(int i = 0; i < count; i++)
    {
        char num[64];
        int len;
        const char *text = jointext(values[i], num, sizeof(num), len);
        buf.put((const uchar *)text, len);
        if(withspaces && i + 1 < count) buf.add(' ');
    }
    buf.add('\0');
    buf.drop(); // the terminator stays in memory but is not counted
}

// Returns a heap text that the caller owns. With no values and no prefix it is an empty string,
// not null.
char *concatvalues(const scriptvalue *values, int count, bool withspaces, const char *prefix)
{
    bool alltext = true;
    // Only text values may be read through cstr below, so a single number sends the whole join
    // through appendvalues.
    for(int i = 0; i < count; i++) if(!values[i].istext()) { alltext = false; break; }
    int prefixlen = prefix ? int(strlen(prefix)) : 0;
    if(alltext)
    {
        // Every piece's length is known: allocate the result once.
        size_t total = prefixlen + (prefix && withspaces && count ? 1 : 0);
        // Must match the copying below byte for byte: "ab" and "c" with spaces count 2 + 1 + 1,
        // and the terminator is added at the allocation.
        for(int i = 0; i < count; i++) total += strlen(values[i].cstr) + (withspaces && i + 1 < count ? 1 : 0);
        char *result = static_cast<char *>(checkedalloc(total + 1)), *d = result;
        if(prefix)
        {
            memcpy(d, prefix, prefixlen);
            d += prefixlen;
            if(withspaces && count) *d++ = ' ';
        }
        for(int i = 0; i < count; i++)
        {
            size_t len = strlen(values[i].cstr);
            memcpy(d, values[i].cstr, len);
            d += len;
            if(withspaces && i + 1 < count) *d++ = ' ';
        }
        *d = '\0';
        return result;
    }
    bytevector buf;
    appendvalues(buf, values, count, withspaces, prefix, prefixlen);
    return dupstring((const char *)buf.data, buf.length());
}

// --- Builtins ---------------------------------------------------------------------

void resultcmd(scriptvalue *value) { resultvalue(*value); }

void unescapecmd(char *text)
{
    size_t len = strlen(text);
    // Unescaping never lengthens a text, so its own length plus the terminator is enough.
    char *result = static_cast<char *>(checkedalloc(len + 1));
    int n = unescaperange(result, text, text + len);
    result[n] = '\0';
    resultstring(result);
}

void stripcolorscmd(char *text)
{
    size_t len = strlen(text);
    char *result = static_cast<char *>(checkedalloc(len + 1));
    cleantext(result, text, true, len);
    resultstring(result);
}
