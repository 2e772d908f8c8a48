// The script compiler: one pass over the text, no token list. The first word
// of a statement decides its kind, and the arguments are compiled straight
// into code words of the types the builtin or variable takes. Literal names
// are resolved to identifier numbers here, so running needs no lookups.
//
//   statements -> statement { (';' | newline) statement }
//   statement  -> word '=' [arg]                 assignment
//               | word {arg}                     call, variable, number
//   word       -> '"' quoted '"' | '$' lookup | '(' statements ')' | '[' block ']' | plain
#include "engine/script/scriptimpl.h"
#include "foundation/charset.h"

// Turns script text into one flat array of code words, appended to a codebuf in evaluation order:
// values come first, then the operation that uses them. compilecode writes the header word and
// hands a cursor to compilestatements; compilelist then splits the text into statements, and
// compilestatement picks the operation from the first word. Arguments go through compilearg and
// compileword, which recurse into parentheses, brackets and '$' lookups, all moving the same
// cursor p forward. The emit helpers pack constants as tightly as their values allow, and
// finishcode copies the result to the heap. The nesting counter and flag are shared by every level
// of one compile.
typedef growarray<uint> codebuf;

// What compileword found: nothing at all, plain text handed back on the heap with no code emitted,
// or a construct whose code is already in the buffer.
enum { WORD_NONE = 0, WORD_TEXT, WORD_CODE };

// Largest operand: a code array or a text must fit in 24 bits.
enum { MAXOPERAND = 0xFFFFFF };

static void compilestatements(codebuf &code, const char *&p, int closing);
static void compilelist(codebuf &code, const char *&p, int closing);
static bool compilearg(codebuf &code, const char *&p, int wanttype);
static void lookupname(codebuf &code, const char *&p, int wanttype);

// Text from files is hostile: nesting deeper than any run could go (runs stop
// at 255) ends the compile instead of the stack.
enum { MAXCOMPILENESTING = 1000 };
// Raised by enternesting and lowered by its caller on the way out, so it is back at 0 after a
// compile. A refused entry does not raise it, which is why callers return without lowering it.
static int compilenesting = 0;
static bool nestedtoodeep = false;

static bool enternesting(const char *&p)
{
    // The flag is tested as well as the count because compilecodetext compiles a separate text:
    // moving p to the end of that one leaves the enclosing text unfinished, and the flag refuses
    // further nesting there too. It also limits the report to one.
    if(compilenesting >= MAXCOMPILENESTING || nestedtoodeep)
    {
        if(!nestedtoodeep) compileerror(p, "script nested too deeply");
        nestedtoodeep = true;
        p += strlen(p);
        return false;
    }
    compilenesting++;
    return true;
}

// --- Emitting constants ----------------------------------------------------------

static inline void emit(codebuf &code, int op, int ret = 0, uint operand = 0) { code.add(codeword(op, ret, operand)); }

static void emittextwords(codebuf &code, const char *text, int len)
{
    int words = textwords(len);
    uint *dst = code.pad(words);
    // The text is copied without its terminator, so clearing the words first is what makes the
    // bytes reserved past len read as zero.
    memset(dst, 0, words * sizeof(uint));
    memcpy(dst, text, len);
}

static void emitint(codebuf &code, int n)
{
    // An inline operand is a signed 24-bit number: -1 is stored as 0xFFFFFF and must be
    // sign-extended when read. 8388608 is one past the range and takes a second word.
    if(n >= -0x800000 && n <= 0x7FFFFF) emit(code, OP_CONSTINLINE, VAL_INT, uint(n) & MAXOPERAND);
    else { emit(code, OP_CONST, VAL_INT); code.add(uint(n)); }
}

static void emitfloat(codebuf &code, float f)
{
    // Whole numbers in the 24-bit range are stored as integers, so 2.0 takes one word while 0.5
    // keeps its bit pattern in a second. The range tests must come before the int conversion,
    // which is undefined for values out of range; a NaN fails them and is stored as bits.
    if(f >= -0x800000 && f <= 0x7FFFFF && float(int(f)) == f) emit(code, OP_CONSTINLINE, VAL_FLOAT, uint(int(f)) & MAXOPERAND);
    else
    {
        uint bits;
        memcpy(&bits, &f, sizeof(bits));
        emit(code, OP_CONST, VAL_FLOAT);
        code.add(bits);
    }
}

static void emitnull(codebuf &code) { emit(code, OP_CONSTINLINE, VAL_NULL); }

// A string constant that the executor copies to the heap.
static void emitstring(codebuf &code, const char *text, int len)
{
    // The length has to fit in the operand, so longer text is cut.
    if(len > MAXOPERAND) len = MAXOPERAND;
    if(len <= 3)
    {
        uint word = codeword(OP_CONSTINLINE, VAL_STR, 0);
        // Up to three characters replace the operand, the first in its lowest byte: "ab" puts 'a'
        // in bits 8 to 15 and 'b' in bits 16 to 23, and leaves the top byte zero. Three characters
        // leave no zero byte to end the string.
        for(int i = 0; i < len; i++) word |= uint(uchar(text[i])) << (8 + 8 * i);
        code.add(word);
        return;
    }
    emit(code, OP_CONST, VAL_STR, uint(len));
    emittextwords(code, text, len);
}
static void emitstring(codebuf &code, const char *text) { emitstring(code, text, int(strlen(text))); }

// Text laid out as a long string whatever its length: a macro (a view into
// the code) or a string constant.
static void emitlongtext(codebuf &code, const char *text, int len, bool macro)
{
    if(len > MAXOPERAND) len = MAXOPERAND;
    if(macro) emit(code, OP_MACRO, 0, uint(len));
    else emit(code, OP_CONST, VAL_STR, uint(len));
    emittextwords(code, text, len);
}
static void emitmacro(codebuf &code, const char *text) { emitlongtext(code, text, int(strlen(text)), true); }

static void emitident(codebuf &code, identifier *id)
{
    // Indices below MAXARGS belong to the argument aliases, whose values are bound per call frame,
    // so they are emitted with an operation of their own.
    emit(code, id->index < identifier::MAXARGS ? OP_ARGIDENT : OP_IDENT, 0, uint(id->index));
}

// An inner block: its length is patched once the body is in.
static int beginblock(codebuf &code)
{
    int start = code.length();
    emit(code, OP_BLOCK);
    // The operand is the index of the first body word, counted from the header at index 0. With
    // start 1 the block word is at 1, this word at 2 and the body at 3, so three words back from
    // the body is the header. The index start is returned rather than a pointer because the buffer
    // can move as it grows.
    emit(code, OP_BLOCKOFFSET, 0, uint(code.length() + 1));
    return start;
}
static void endblock(codebuf &code, int start, int ret)
{
    emit(code, OP_END, ret);
    // Counts the words after the block word: the offset word, the body and the end. An empty block
    // has length 2. The mask can cut the count only in an array so long that finishcode discards
    // it.
    code[start] = codeword(OP_BLOCK, 0, uint(code.length() - start - 1) & MAXOPERAND);
}
static void emitemptyblock(codebuf &code) { endblock(code, beginblock(code), 0); }

// Defaults of a missing argument by wanted type.
static void emitdefault(codebuf &code, int wanttype)
{
    switch(wanttype)
    {
        case VAL_INT: emitint(code, 0); break;
        case VAL_FLOAT: emitfloat(code, 0); break;
        case VAL_STR: emitlongtext(code, "", 0, true); break;
        case VAL_CODE: emitemptyblock(code); break;
        case VAL_IDENT: emitident(code, dummyident); break;
        default: emitnull(code); break;
    }
}

// Defaults of a missing argument by signature letter.
static void emitletterdefault(codebuf &code, char letter)
{
    switch(letter)
    {
        case 'i': emitint(code, 0); break;
        // A missing 'b' argument is the smallest int, -2147483648, where 'i' gives 0; a builtin
        // can therefore tell a missing argument from a zero.
        case 'b': emit(code, OP_CONST, VAL_INT); code.add(0x80000000u); break;
        case 'f': emitfloat(code, 0); break;
        case 's': emitlongtext(code, "", 0, true); break;
        case 't': emitnull(code); break;
        case 'e': emitemptyblock(code); break;
        case 'r': emitident(code, dummyident); break;
    }
}

static int lettertype(char letter)
{
    switch(letter)
    {
        case 'i': case 'b': return VAL_INT;
        case 'f': return VAL_FLOAT;
        case 's': return VAL_STR;
        case 'e': return VAL_CODE;
        case 'r': return VAL_IDENT;
        default: return VAL_ANY;
    }
}

// --- Lexing -----------------------------------------------------------------------

// Spaces, tabs, carriage returns and comments (up to, not over, the newline).
static void skipcomments(const char *&p)
{
    for(;;)
    {
        while(*p == ' ' || *p == '\t' || *p == '\r') p++;
        if(p[0] != '/' || p[1] != '/') return;
        p += strcspn(p, "\n");
    }
}

// A quoted string at p (on its opening quote): its unescaped text on the heap.
static char *readquoted(const char *&p)
{
    const char *start = ++p, *end = scanquoted(start);
    // Sized by the source text plus a terminator, which relies on unescaping never making text
    // longer. The caller frees it.
    char *text = static_cast<char *>(checkedalloc(end - start + 1));
    text[unescaperange(text, start, end)] = '\0';
    p = end;
    // An unterminated string has no closing quote to step over; p then stays where the scan
    // stopped.
    if(*p == '"') p++;
    return text;
}

// Null when no word starts at p, which compileword reports as WORD_NONE; otherwise a heap copy
// that the caller frees.
static char *readword(const char *&p)
{
    const char *start = p;
    p = scanword(p);
    return p > start ? dupstring(start, p - start) : nullptr;
}

// Letters (of the internal character set), digits and '_'.
static inline bool isnamechar(char c) { return charisalnum(uchar(c)) || c == '_'; }

// Block text: the source without carriage returns and comments; quoted
// strings are kept as written.
static void copyblocktext(growarray<char> &out, const char *s, const char *e)
{
    while(s < e)
    {
        char c = *s;
        if(c == '\r') { s++; continue; }
        if(c == '"')
        {
            const char *end = scanquoted(s + 1);
            if(end < e && *end == '"') end++;
            // scanquoted knows nothing of e, so a string running past the piece is cut at its end.
            // Copying strings whole also keeps a "//" inside quotes from being taken for a
            // comment.
            if(end > e) end = e;
            out.put(s, int(end - s));
            s = end;
            continue;
        }
        if(c == '/' && s + 1 < e && s[1] == '/')
        {
            while(s < e && *s != '\n') s++;
            // The newline itself stays in the text, since it still has to end the statement before
            // the comment.
            continue;
        }
        out.add(c);
        s++;
    }
}

static void emitblocktext(codebuf &code, const char *s, const char *e, bool macro)
{
    growarray<char> text;
    copyblocktext(text, s, e);
    emitlongtext(code, text.data ? text.data : "", text.length(), macro);
}

// --- Lookups, blocks and words -------------------------------------------------------

// The code that pushes a builtin's result when it is read as a value: every
// argument takes its default.
static void compilebuiltinlookup(codebuf &code, identifier *id, int ret)
{
    emit(code, OP_NESTED);
    int op = OP_COMMAND, numargs = 0;
    for(const char *s = id->signature; *s; s++)
    {
        switch(*s)
        {
            case 'i': case 'b': case 'f': case 's': case 't': case 'e': case 'r':
                emitletterdefault(code, *s);
                break;
            case '$': emitident(code, id); break;
            // -1 marks a builtin read as a value: in a call, compilecommand passes the number of
            // arguments given, which is 0 when there are none.
            case 'N': emitint(code, -1); break;
            case 'D': op = OP_COMMANDKEY; break;
            case 'C': op = OP_COMMANDTEXT; goto done;
            case 'V': op = OP_COMMANDLIST; goto done;
            default: continue;
        }
        numargs++;
    }
done:
    emit(code, op, ret, uint(id->index));
    emit(code, OP_END, ret);
}

// Emits nothing for a keyword, so callers have to deal with that kind first. Code and identifier
// wants are not met here either: the plain value is pushed and lookupname adds the conversion.
static void compileident(codebuf &code, identifier *id, int wanttype, int ret)
{
    switch(id->kind)
    {
        case ID_VAR: emit(code, OP_GETINTVAR, wanttype <= VAL_STR ? wanttype : VAL_INT, uint(id->index)); break;
        case ID_FVAR: emit(code, OP_GETFLOATVAR, wanttype <= VAL_STR ? wanttype : VAL_FLOAT, uint(id->index)); break;
        case ID_SVAR: emit(code, OP_GETSTRVAR, ret, uint(id->index)); break;
        case ID_ALIAS: emit(code, id->index < identifier::MAXARGS ? OP_GETARG : OP_GETALIAS, ret, uint(id->index)); break;
        case ID_COMMAND: compilebuiltinlookup(code, id, rettype(wanttype)); break;
    }
}

// '$' name: the value of a variable, alias or builtin.
static void compilelookup(codebuf &code, const char *&p, int wanttype)
{
    if(!enternesting(p)) { emitdefault(code, wanttype); return; }
    lookupname(code, p, wanttype);
    compilenesting--;
}

static void lookupname(codebuf &code, const char *&p, int wanttype)
{
    int ret = wanttype <= VAL_STR ? wanttype : VAL_STR;
    char *name = nullptr;
    switch(*++p)
    {
        case '"': name = readquoted(p); break;
        case '$': compilelookup(code, p, VAL_STR); goto computed;
        case '(': case '[':
            if(!compilearg(code, p, VAL_STR)) { emitdefault(code, wanttype); return; }
            goto computed;
        default:
            name = readword(p);
            if(!name) { emitdefault(code, wanttype); return; }
            break;
    }
    {
        // An unknown name becomes an alias flagged IDF_UNKNOWN, so code can refer to an alias
        // before anything assigns it and still carry a fixed number.
        identifier *id = findoraddalias(name, IDF_UNKNOWN);
        free(name);
        // A keyword has no value to read. The default already has the wanted type, so the
        // conversions at the end are skipped.
        if(id->kind == ID_KEYWORD) { emitdefault(code, wanttype); return; }
        compileident(code, id, wanttype, ret);
        goto convert;
    }
computed:
    // The name was computed by code and is on the stack as a string, so it can only be looked up
    // at run time. "$$x" works this way: the value of x names what is read.
    emit(code, OP_GETBYNAME, rettype(wanttype));
convert:
    if(wanttype == VAL_CODE) emit(code, OP_COMPILEVALUE);
    else if(wanttype == VAL_IDENT) emit(code, OP_IDENTBYNAME);
}

// '[' ... ']': text, or code when code is wanted; '@' runs substitute values
// at the bracket level their count names.
static void compileblock(codebuf &code, const char *&p, int wanttype)
{
    const char *start = p, *lit = p;
    int level = 1, pieces = 0;
    int ret = wanttype <= VAL_STR ? wanttype : VAL_STR;
    for(;;)
    {
        // Stops only at characters that matter to the scan. Quoted strings and comments are
        // stepped over whole, so brackets and '@' inside them neither change the level nor
        // substitute anything.
        p += strcspn(p, "@\"/[]");
        char c = *p;
        if(!c) { compileerror(start, "missing \"]\""); break; }
        if(c == '"') { p = scanquoted(p + 1); if(*p == '"') p++; continue; }
        if(c == '/') { if(p[1] == '/') p += strcspn(p, "\n"); else p++; continue; }
        if(c == '[') { level++; p++; continue; }
        if(c == ']') { if(--level == 0) break; p++; continue; }

        const char *at = p;
        while(*p == '@') p++;
        int count = int(p - at);
        // Fewer '@' than brackets belong to an inner block and stay in the text until that block
        // is compiled in turn. In "[a [b @x]]" the '@' is at level 2 and is kept; "@@x" there is
        // substituted now. Too many are reported, then substituted all the same.
        if(count < level) continue;
        if(count > level) compileerror(start, "too many @s");
        if(!pieces) emit(code, OP_NESTED);
        // Each substitution adds up to two pieces, the text before it and its value. After 12 full
        // ones there are 24, so the 13th first joins them into 1 and then brings the number to 3.
        // This bounds the values waiting on the stack however many '@' a block has.
        if(pieces > 23) { emit(code, OP_CONCATWORD, VAL_STR, uint(pieces)); pieces = 1; }
        // Emitted even when empty, so pieces is above zero from the first substitution on.
        emitblocktext(code, lit, at, true);
        pieces++;
        switch(*p)
        {
            case '(':
                if(compilearg(code, p, VAL_STR)) pieces++;
                break;
            case '[':
                // The text of the bracket is a name, so its value is looked up when the block is
                // evaluated; a parenthesis above gives its result directly.
                if(compilearg(code, p, VAL_STR)) { emit(code, OP_GETBYNAME, VAL_STR); pieces++; }
                break;
            default:
            {
                char *name;
                if(*p == '"') name = readquoted(p);
                else
                {
                    // Only name characters count, so in "@x.cfg" the name is x and ".cfg" goes on
                    // as literal text.
                    const char *n = p;
                    while(isnamechar(*p)) p++;
                    name = p > n ? dupstring(n, p - n) : nullptr;
                }
                if(!name) break;
                identifier *id = findoraddalias(name, IDF_UNKNOWN);
                switch(id->kind)
                {
                    case ID_VAR: case ID_FVAR: case ID_SVAR: case ID_ALIAS: compileident(code, id, VAL_STR, VAL_STR); break;
                    // Builtins and keywords go by name at run time; compileident would emit
                    // nothing for a keyword.
                    default: emitmacro(code, name); emit(code, OP_GETBYNAME, VAL_STR); break;
                }
                free(name);
                pieces++;
                break;
            }
        }
        lit = p;
    }
    bool emitted = pieces > 0;
    if(p > lit)
    {
        if(!pieces && wanttype == VAL_CODE)
        {
            // Plain code: compiled in place from the source, so errors keep their lines.
            int block = beginblock(code);
            // The scan above only had to establish that nothing is substituted. The cursor goes
            // back to the start of the block, and compilestatements reads it again and consumes
            // the ']' itself.
            p = lit;
            compilestatements(code, p, ']');
            endblock(code, block, 0);
            return;
        }
        if(!pieces && wanttype == VAL_IDENT)
        {
            growarray<char> text;
            copyblocktext(text, lit, p);
            text.add('\0');
            // With no substitutions the name is complete now, so it is resolved here instead of at
            // run time.
            emitident(code, findoraddalias(text.data, IDF_UNKNOWN));
            if(*p == ']') p++;
            return;
        }
        // A last piece can be a view because it is about to be joined with the others; text
        // standing alone is the value itself and is emitted as a string constant.
        emitblocktext(code, lit, p, pieces > 0);
        if(pieces > 1) pieces++;
        emitted = true;
    }
    if(*p == ']') p++;
    if(pieces > 0)
    {
        emit(code, OP_CONCATRESULT, ret, uint(pieces));
        emit(code, OP_END, ret);
    }
    switch(wanttype)
    {
        case VAL_CODE:
            if(emitted) emit(code, OP_COMPILEVALUE);
            else emitemptyblock(code);
            break;
        case VAL_IDENT:
            if(emitted) emit(code, OP_IDENTBYNAME);
            else emitident(code, dummyident);
            break;
        case VAL_INT: case VAL_FLOAT:
            if(!emitted) { if(wanttype == VAL_INT) emitint(code, 0); else emitfloat(code, 0); }
            else if(!pieces) emit(code, OP_CONVERT, wanttype);
            break;
        default:
            // An empty block is an empty string, not null.
            if(!emitted) emitstring(code, "", 0);
            break;
    }
}

// One word: quoted or plain text is handed back (no code); lookups,
// parentheses and blocks emit their code.
static int compileword(codebuf &code, const char *&p, int wanttype, char *&word)
{
    // On WORD_TEXT the caller owns word and frees it. In the other cases it stays null, which free
    // accepts.
    word = nullptr;
    skipcomments(p);
    switch(*p)
    {
        case '"': word = readquoted(p); return WORD_TEXT;
        case '$': compilelookup(code, p, wanttype); return WORD_CODE;
        case '(':
            p++;
            // The statements run as a nested piece of code whose result, converted at OP_END,
            // becomes the value of the word.
            emit(code, OP_NESTED);
            compilestatements(code, p, ')');
            emit(code, OP_END, rettype(wanttype));
            if(wanttype == VAL_CODE) emit(code, OP_COMPILEVALUE);
            else if(wanttype == VAL_IDENT) emit(code, OP_IDENTBYNAME);
            return WORD_CODE;
        case '[':
            p++;
            compileblock(code, p, wanttype);
            return WORD_CODE;
        default:
            word = readword(p);
            return word ? WORD_TEXT : WORD_NONE;
    }
}

static void compilecodetext(codebuf &code, const char *text, int endret)
{
    // The text is a heap copy outside the script source, so errorlocation finds no line for errors
    // in it and gives the bare message.
    int block = beginblock(code);
    const char *p = text;
    compilestatements(code, p, 0);
    endblock(code, block, endret);
}

// Returns false, with nothing emitted, when the statement has no further word; callers keep that
// in more and stop asking. Plain text is converted to the wanted type here, at compile time, while
// lookups, parentheses and blocks were told the type and convert themselves.
static bool compilearg(codebuf &code, const char *&p, int wanttype)
{
    char *word;
    int kind = compileword(code, p, wanttype, word);
    if(kind == WORD_NONE) return false;
    if(kind == WORD_TEXT)
    {
        switch(wanttype)
        {
            case VAL_INT: emitint(code, parseint(word)); break;
            case VAL_FLOAT: emitfloat(code, parsefloat(word)); break;
            case VAL_STR: emitmacro(code, word); break;
            case VAL_CODE: compilecodetext(code, word, VAL_STR); break;
            case VAL_IDENT: emitident(code, findoraddalias(word, IDF_UNKNOWN)); break;
            default: emitstring(code, word); break;
        }
        free(word);
    }
    return true;
}

// --- Statements ------------------------------------------------------------------------

// The arguments of a builtin, compiled by its signature letters.
static void compilecommand(codebuf &code, const char *&p, identifier *id, bool &more)
{
    int op = OP_COMMAND, numargs = 0, numdefaults = 0;
    bool repeating = false;
    for(const char *s = id->signature; *s; s++)
    {
        switch(*s)
        {
            case 'i': case 'b': case 'f': case 's': case 't': case 'e': case 'r':
            {
                bool found = more && (more = compilearg(code, p, lettertype(*s)));
                if(!found)
                {
                    // A repeated group may be cut short: its missing arguments get no defaults and
                    // are not counted. In the first pass a missing argument is always filled in.
                    if(repeating) break;
                    emitletterdefault(code, *s);
                    numargs++;
                    numdefaults++;
                    break;
                }
                if(*s == 's' && !s[1] && numargs <= identifier::MAXARGS - 1)
                {
                    // A trailing string takes the rest of the statement, joined with spaces.
                    int extra = 0, maxextra = identifier::MAXARGS - numargs;
                    while(extra < maxextra && (more = compilearg(code, p, VAL_STR))) extra++;
                    // For signature "s" and the words a b c, extra is 2 and three strings are
                    // joined, yet they count as one argument. A single word needs no joining.
                    if(extra) emit(code, OP_CONCAT, VAL_STR, uint(extra + 1));
                }
                numargs++;
                break;
            }
            case '$': emitident(code, id); numargs++; break;
            // Defaults are taken off: with signature "iiN" and one word given, numargs is 2 and
            // numdefaults 1, so the builtin receives 1.
            case 'N': emitint(code, numargs - numdefaults); numargs++; break;
            case 'D': op = OP_COMMANDKEY; numargs++; break;
            case 'C': case 'V':
                op = *s == 'C' ? OP_COMMANDTEXT : OP_COMMANDLIST;
                // Takes the remaining words untyped, up to MAXARGS arguments in total. Letters
                // after this one are not read.
                if(more) while(numargs < identifier::MAXARGS && (more = compilearg(code, p, VAL_ANY))) numargs++;
                goto done;
            case '1': case '2': case '3': case '4':
                if(more && numargs < identifier::MAXARGS)
                {
                    // Steps back so that, after the loop's s++, the last n letters are read again:
                    // in "ie2" the '2' is at position 2, s moves to -1 and the loop resumes at
                    // 'i'. This repeats while words remain and fewer than MAXARGS arguments are
                    // in.
                    s -= *s - '0' + 1;
                    repeating = true;
                }
                break;
        }
    }
done:
    emit(code, op, 0, uint(id->index));
}

// The '=' has to stand alone: "x = 5" assigns, but in "x =5" the "=5" is an ordinary argument.
static bool isassignment(const char *p)
{
    if(p[0] != '=') return false;
    switch(p[1])
    {
        case '\0': case '\t': case '\n': case '\r': case ' ': case ';': return true;
        case '/': return p[2] == '/';
        default: return false;
    }
}

// Further words of a statement are evaluated and dropped.
static void dropwords(codebuf &code, const char *&p, bool &more)
{
    while(more && (more = compilearg(code, p, VAL_ANY))) emit(code, OP_DROP);
}

static void compilestatement(codebuf &code, const char *&p)
{
    char *name;
    int kind = compileword(code, p, VAL_ANY, name);
    if(kind == WORD_NONE) return;
    bool more = true;
    skipcomments(p);
    if(isassignment(p))
    {
        p++;
        // Assigning by name needs the name on the stack below the value: a computed first word has
        // already left it there, and the name of a non-alias is pushed below. A known alias goes
        // in the operand instead.
        int op = OP_SETBYNAME;
        identifier *id = nullptr;
        if(kind == WORD_TEXT)
        {
            id = findoraddalias(name, IDF_UNKNOWN);
            if(id->kind == ID_ALIAS) op = id->index < identifier::MAXARGS ? OP_SETARG : OP_SETALIAS;
            else emitmacro(code, name);
        }
        // "x =" with nothing after it assigns an empty string.
        if(!(more = compilearg(code, p, VAL_ANY))) emitstring(code, "", 0);
        emit(code, op, 0, op == OP_SETBYNAME ? 0 : uint(id->index));
    }
    else if(kind == WORD_TEXT)
    {
        // Only looks the name up, without creating an alias: an unknown first word may be a
        // number, or a name defined before this code runs.
        identifier *id = findident(name);
        if(!id)
        {
            if(looksnumeric(name))
            {
                const char *end;
                int n = parseint(name, &end);
                // "12" gives the int 12. In "1.5" the int parse stops at the point, so the text is
                // kept as a string.
                if(!*end) emitint(code, n);
                else emitstring(code, name);
                emit(code, OP_SETRESULT);
            }
            else
            {
                // The name goes on the stack first, beneath its arguments, and is resolved when
                // the call runs.
                emitstring(code, name);
                for(int i = 0; i < identifier::MAXARGS && (more = compilearg(code, p, VAL_ANY)); i++);
                emit(code, OP_CALLBYNAME);
            }
        }
        else switch(id->kind)
        {
            case ID_VAR:
                if(!(more = compilearg(code, p, VAL_INT))) emit(code, OP_PRINTVAR, 0, uint(id->index));
                else
                {
                    int op = OP_SETINTVAR;
                    // Without the hex flag, more stays true and further words are dropped at the
                    // end of the statement.
                    if((id->flags & IDF_HEX) && (more = compilearg(code, p, VAL_INT)))
                    {
                        op = OP_SETINTVAR2;
                        if((more = compilearg(code, p, VAL_INT))) op = OP_SETINTVAR3;
                    }
                    emit(code, op, 0, uint(id->index));
                }
                break;
            case ID_FVAR:
                if(!(more = compilearg(code, p, VAL_FLOAT))) emit(code, OP_PRINTVAR, 0, uint(id->index));
                else emit(code, OP_SETFLOATVAR, 0, uint(id->index));
                break;
            case ID_SVAR:
                if(!(more = compilearg(code, p, VAL_STR))) emit(code, OP_PRINTVAR, 0, uint(id->index));
                else
                {
                    int extra = 0;
                    while(extra < identifier::MAXARGS - 1 && (more = compilearg(code, p, VAL_ANY))) extra++;
                    if(extra) emit(code, OP_CONCAT, VAL_STR, uint(extra + 1));
                    emit(code, OP_SETSTRVAR, 0, uint(id->index));
                }
                break;
            case ID_COMMAND:
                compilecommand(code, p, id, more);
                break;
            case ID_ALIAS:
                for(int i = 0; i < identifier::MAXARGS && (more = compilearg(code, p, VAL_ANY)); i++);
                emit(code, OP_CALLALIAS, 0, uint(id->index));
                break;
            case ID_KEYWORD:
                for(int i = 0; i < identifier::MAXARGS && (more = compilearg(code, p, VAL_IDENT)); i++);
                // Surplus words are evaluated and dropped before OP_LOCAL, so none of their values
                // are on the stack when it runs. More is then false and the dropwords at the end
                // does nothing.
                dropwords(code, p, more);
                emit(code, OP_LOCAL);
                break;
        }
    }
    else
    {
        // The first word's value is already on the stack and names what to call.
        for(int i = 0; i < identifier::MAXARGS && (more = compilearg(code, p, VAL_ANY)); i++);
        emit(code, OP_CALLBYNAME);
    }
    free(name);
    // Words beyond what the statement takes still run, for their side effects, but leave no value
    // behind.
    dropwords(code, p, more);
}

static void compilestatements(codebuf &code, const char *&p, int closing)
{
    // A refused entry has already moved p to the end of its text, so the list is simply left
    // empty.
    if(!enternesting(p)) return;
    compilelist(code, p, closing);
    compilenesting--;
}

static void compilelist(codebuf &code, const char *&p, int closing)
{
    const char *liststart = p;
    for(;;)
    {
        skipcomments(p);
        compilestatement(code, p);
        for(;;)
        {
            // Whatever the statement left unread is skipped up to the next character that can end
            // it, close the list or start a comment.
            p += strcspn(p, ")];/\n");
            switch(*p)
            {
                case '\0':
                    // Silent after the nesting error, because p was then forced to the end and a
                    // missing bracket would be a false report. A closing of 0 means the list ends
                    // with the text.
                    if(closing && !nestedtoodeep) compileerror(liststart, "missing \"%c\"", closing);
                    return;
                case ';': case '\n':
                    p++;
                    goto next;
                case '/':
                    if(p[1] == '/') { p += strcspn(p, "\n"); continue; }
                    else
                    {
                        p++;
                        bool more = true;
                        // Words after a lone '/' are still evaluated and dropped, and do not start
                        // a new statement.
                        dropwords(code, p, more);
                        continue;
                    }
                default:
                    // The list consumes its own closing character. Another bracket is reported and
                    // skipped, so "(a ])" still ends at the ')'.
                    if(*p == closing) { p++; return; }
                    compileerror(liststart, "unexpected \"%c\"", *p);
                    p++;
                    continue;
            }
        }
    next:;
    }
}

// --- Entry points --------------------------------------------------------------------------

static uint *finishcode(codebuf &code)
{
    if(code.length() > MAXOPERAND)
    {
        // Operands cannot address this much code: refuse it whole.
        compileerror(nullptr, "script too large");
        // Word 0 is kept because it holds the header with the holder count; what remains is valid
        // code that does nothing.
        code.setsize(1);
        emit(code, OP_END);
    }
    uint *block = static_cast<uint *>(checkedalloc(code.length() * sizeof(uint)));
    memcpy(block, code.data, code.length() * sizeof(uint));
    return block;
}

// The result is a heap block whose header word carries refs as the initial holder count; endret is
// the type the last OP_END asks for.
uint *compilecode(const char *text, int refs, int endret)
{
    // No code runs while compiling, so a compile never starts inside another.
    nestedtoodeep = false;
    codebuf code(64);
    emit(code, OP_HEADER, 0, uint(refs));
    const char *p = text;
    compilestatements(code, p, 0);
    emit(code, OP_END, endret);
    nestedtoodeep = false;
    return finishcode(code);
}

uint *compilescript(const char *text) { return compilecode(text, 1, VAL_NULL); }

// The returned pointer is one word past the header, at the first instruction, and the count starts
// at 0: whoever keeps the code has to take a hold on it. Strings are compiled as script, while
// numbers and null become code that returns the same value with its type intact.
const uint *compilevalue(const scriptvalue &value)
{
    switch(value.type)
    {
        case VAL_STR: case VAL_MACRO: return compilecode(value.cstr, 0, VAL_NULL) + 1;
    }
    codebuf code(8);
    emit(code, OP_HEADER);
    switch(value.type)
    {
        case VAL_INT: emitint(code, value.i); break;
        case VAL_FLOAT: emitfloat(code, value.f); break;
        default: emitnull(code); break;
    }
    emit(code, OP_SETRESULT);
    emit(code, OP_END);
    return finishcode(code) + 1;
}

// Unlike compilevalue, numbers pass through their text: 42 is compiled from "42" and gives an int
// again, but a fraction comes back as a string. Null compiles as empty text, which has no
// statements.
const uint *compiletextvalue(const scriptvalue &value)
{
    char num[64];
    const char *text = "";
    switch(value.type)
    {
        case VAL_INT: formattext(num, sizeof(num), "%d", value.i); text = num; break;
        case VAL_FLOAT: copytext(num, floattext(value.f), sizeof(num)); text = num; break;
        case VAL_STR: case VAL_MACRO: text = value.cstr; break;
    }
    return compilecode(text, 0, VAL_NULL) + 1;
}

const uint *emptycodeblock()
{
    // A count no holder can release to zero: the block is never freed.
    static uint words[2] = { codeword(OP_HEADER, 0, 0x7FFFFF), codeword(OP_END, 0, 0) };
    // Points past the header, as the pointers from compilevalue do, so holders can treat it the
    // same way.
    return words + 1;
}
