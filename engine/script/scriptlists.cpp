// Script lists: the element parser that every list user shares, the helpers
// that split a list for program code, the block-text test of the saved
// configuration, and the basic list builtins.
//
// A list is re-parsed from its start every time: lists are texts, not a value
// type, so nothing has to be kept in step with the string they came from.
#include "engine/script/script.h"

// Blanks and "//" comments between elements. A comment ends at its newline,
// which is then skipped as a blank.
static const char *skiplistspace(const char *p)
{
    for(;;)
    {
        p += strspn(p, " \t\r\n");
        if(p[0] != '/' || p[1] != '/') return p;
        p += strcspn(p, "\n");
    }
}

// Bare words may hold brackets, which must balance inside the word; the stack
// is bounded so that a hostile word cannot run it over.
enum { MAXWORDBRACKETS = 100 };

const char *scanword(const char *p)
{
    char brackets[MAXWORDBRACKETS];
    int depth = 0;
    for(;; p++)
    {
        p += strcspn(p, "\"/;()[] \t\r\n");
        switch(*p)
        {
            case '\0': case '"': case ';': case ' ': case '\t': case '\r': case '\n':
                return p;
            case '/':
                if(p[1] == '/') return p;
                break;
            case '(': case '[':
                if(depth >= MAXWORDBRACKETS) return p;
                brackets[depth++] = *p;
                break;
            case ')':
                if(depth <= 0 || brackets[depth - 1] != '(') return p;
                depth--;
                break;
            case ']':
                if(depth <= 0 || brackets[depth - 1] != '[') return p;
                depth--;
                break;
        }
    }
}

bool parselistelement(const char *&p, const char **start, const char **end, const char **quotestart, const char **quoteend)
{
    const char *s, *e, *qs, *qe;
    p = skiplistspace(p);
    switch(*p)
    {
        case '\0': case ')': case ']':
            return false;

        case '"':
            qs = p;
            s = p + 1;
            e = scanquoted(s);
            qe = *e == '"' ? e + 1 : e;
            p = qe;
            break;

        case '(': case '[':
        {
            const char open = *p, close = open == '(' ? ')' : ']';
            qs = p;
            s = ++p;
            int depth = 1;
            for(;;)
            {
                p += strcspn(p, "\"/;()[]");
                const char c = *p++;
                if(!c)
                {
                    // An unclosed block runs to the end of the text and ends the list.
                    p--;
                    if(start) *start = s;
                    if(end) *end = p;
                    if(quotestart) *quotestart = qs;
                    if(quoteend) *quoteend = p;
                    return true;
                }
                if(c == '"')
                {
                    p = scanquoted(p);
                    if(*p == '"') p++;
                }
                else if(c == '/') { if(*p == '/') p += strcspn(p, "\n"); }
                else if(c == open) depth++;
                else if(c == close && --depth <= 0) break;
            }
            e = p - 1;
            qe = p;
            break;
        }

        default:
            qs = s = p;
            e = qe = p = scanword(p);
            break;
    }
    if(start) *start = s;
    if(end) *end = e;
    if(quotestart) *quotestart = qs;
    if(quoteend) *quoteend = qe;
    p = skiplistspace(p);
    if(*p == ';') p++;
    return true;
}

int listlength(const char *s)
{
    int n = 0;
    while(parselistelement(s)) n++;
    return n;
}

int listindexof(const char *s, const char *word, int len)
{
    const char *start, *end;
    for(int n = 0; parselistelement(s, &start, &end); n++)
    {
        if(end - start == len && !memcmp(start, word, len)) return n;
    }
    return -1;
}

void splitlist(const char *s, growarray<char *> &elems, int limit)
{
    const char *start, *end;
    while((limit < 0 || elems.length() < limit) && parselistelement(s, &start, &end))
    {
        elems.add(dupstring(start, end - start));
    }
}

char *listitemat(const char *s, int n)
{
    const char *start, *end;
    for(int i = 0; parselistelement(s, &start, &end); i++)
    {
        if(i == n) return dupstring(start, end - start);
    }
    return dupstring("");
}

bool validblocktext(const char *s)
{
    char brackets[MAXWORDBRACKETS];
    int depth = 0;
    for(const char *p = s; *p; p++) switch(*p)
    {
        case '\f': case '@':
            return false;
        case '"':
            // The closing quote must come on the same line; a trailing "^"
            // would swallow the closing bracket when read back.
            for(p++;; p++)
            {
                if(*p == '"') break;
                if(!*p || *p == '\n' || *p == '\r') return false;
                if(*p == '^' && !*++p) return false;
            }
            break;
        case '/':
            if(p[1] == '/') return false;
            break;
        case '(': case '[':
            if(depth >= MAXWORDBRACKETS) return false;
            brackets[depth++] = *p;
            break;
        case ')':
            if(depth <= 0 || brackets[--depth] != '(') return false;
            break;
        case ']':
            if(depth <= 0 || brackets[--depth] != '[') return false;
            break;
    }
    return depth == 0;
}

// --- Builtins ------------------------------------------------------------------

DEFCOMMAND("listlen", "s", (char *list), resultint(listlength(list)));
DEFCOMMAND("indexof", "ss", (char *list, char *word), resultint(listindexof(list, word, int(strlen(word)))));

// at list i j ...: each index picks an element of the element picked before.
// The parse of an element is not cut off at its end: inside a bracketed
// element the list ends at its closing bracket, but after a quoted element
// it runs on into the text behind it.
static void atcmd(scriptvalue *args, int numargs)
{
    if(!numargs) return;
    const char *start = args[0].gettext(), *end = start + strlen(start);
    for(int i = 1; i < numargs; i++)
    {
        const char *p = start;
        int skip = args[i].getint();
        for(; skip > 0; skip--) if(!parselistelement(p)) break;
        if(skip > 0 || !parselistelement(p, &start, &end)) start = end = "";
    }
    resultstring(dupstring(start, end - start));
}
SCRIPTCOMMAND("at", "si1V", atcmd);

static void substrcmd(char *text, int *start, int *count, int *numargs)
{
    const int len = int(strlen(text));
    const int offset = clampvalue(*start, 0, len);
    const int n = *numargs >= 3 ? clampvalue(*count, 0, len - offset) : len - offset;
    resultstring(dupstring(text + offset, n));
}
SCRIPTCOMMAND("substr", "siiN", substrcmd);

// sublist list skip [count]: a run of elements as written, separators and
// comments between them included.
static void sublistcmd(char *list, int *skip, int *count, int *numargs)
{
    const char *p = list;
    const int offset = *skip > 0 ? *skip : 0;
    for(int i = 0; i < offset; i++) if(!parselistelement(p)) break;
    if(*numargs < 3)
    {
        if(offset > 0) p = skiplistspace(p);
        resultcopy(p);
        return;
    }
    const char *first = nullptr, *last = nullptr, *qstart, *qend;
    for(int i = 0; i < *count; i++)
    {
        if(!parselistelement(p, nullptr, nullptr, &qstart, &qend)) break;
        if(!first) first = qstart;
        last = qend;
    }
    resultstring(first ? dupstring(first, last - first) : dupstring(""));
}
SCRIPTCOMMAND("sublist", "siiN", sublistcmd);
