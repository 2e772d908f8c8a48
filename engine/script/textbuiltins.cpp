// Text building builtins: joining values, the positional template, search
// and replace, quoting, and three list editors.
#include "engine/script/script.h"

static void concatcmd(scriptvalue *args, int numargs) { resultstring(concatvalues(args, numargs, true)); }
static void concatwordcmd(scriptvalue *args, int numargs) { resultstring(concatvalues(args, numargs, false)); }
SCRIPTCOMMAND("concat", "V", concatcmd);
SCRIPTCOMMAND("concatword", "V", concatwordcmd);

// A growing text, terminated whenever it is handed over.
struct textbuilder
{
    bytevector buf;

    void put(const char *s, int len) { buf.put(reinterpret_cast<const uchar *>(s), len); }
    void put(const char *s) { put(s, int(strlen(s))); }
    void put(char c) { buf.add(uchar(c)); }
    bool empty() const { return buf.empty(); }
    // The text as a heap string; the builder is left empty.
    char *take()
    {
        buf.add('\0');
        char *s = reinterpret_cast<char *>(buf.data);
        buf.data = nullptr;
        buf.capacity = buf.count = 0;
        return s;
    }
};

// format template a1 .. a9: "%1".."%9" insert the arguments, "%" before any
// other character inserts that character, a final lone "%" is dropped.
static void formatcmd(scriptvalue *args, int numargs)
{
    textbuilder out;
    if(numargs > 0)
    {
        // The template is copied: the arguments' number texts share rotating buffers.
        char *tmpl = dupstring(args[0].gettext());
        for(const char *p = tmpl; *p; p++)
        {
            if(*p != '%') { out.put(*p); continue; }
            const char c = *++p;
            if(!c) break;
            if(c >= '1' && c <= '9')
            {
                const int i = c - '0';
                if(i < numargs) out.put(args[i].gettext());
            }
            else out.put(c);
        }
        free(tmpl);
    }
    resultstring(out.take());
}
SCRIPTCOMMAND("format", "V", formatcmd);

DEFCOMMAND("escape", "s", (char *text), resultcopy(quotestring(text)));

static void strreplacecmd(char *text, char *oldtext, char *newtext)
{
    const int oldlen = int(strlen(oldtext));
    if(!oldlen) { resultcopy(text); return; }
    textbuilder out;
    const char *p = text;
    for(const char *found; (found = strstr(p, oldtext)); p = found + oldlen)
    {
        out.put(p, int(found - p));
        out.put(newtext);
    }
    out.put(p);
    resultstring(out.take());
}
SCRIPTCOMMAND("strreplace", "sss", strreplacecmd);

// Blanks and "//" comments, as between list elements.
static const char *skipblanks(const char *p)
{
    for(;;)
    {
        p += strspn(p, " \t\r\n");
        if(p[0] != '/' || p[1] != '/') return p;
        p += strcspn(p, "\n");
    }
}

// listsplice list values skip [count]: replaces count elements after the
// first skip with the values; without a count nothing is removed.
static void listsplicecmd(char *list, char *values, int *skip, int *count, int *numargs)
{
    const int offset = *skip > 0 ? *skip : 0;
    const int len = *numargs >= 4 ? (*count > 0 ? *count : 0) : 0;
    const char *p = list, *qend = list;
    for(int i = 0; i < offset; i++) if(!parselistelement(p, nullptr, nullptr, nullptr, &qend)) break;

    textbuilder out;
    if(offset > 0) out.put(list, int(qend - list));
    if(values[0])
    {
        if(!out.empty()) out.put(' ');
        out.put(values);
    }
    for(int i = 0; i < len; i++) if(!parselistelement(p)) break;
    p = skipblanks(p);
    if(*p && *p != ')' && *p != ']')
    {
        if(!out.empty()) out.put(' ');
        out.put(p);
    }
    resultstring(out.take());
}
SCRIPTCOMMAND("listsplice", "ssiiN", listsplicecmd);

// listdel list elements: the list without the elements that occur in the second.
static void listdelcmd(char *list, char *remove)
{
    textbuilder out;
    const char *start, *end, *qstart, *qend;
    for(const char *p = list; parselistelement(p, &start, &end, &qstart, &qend);)
    {
        if(listindexof(remove, start, int(end - start)) >= 0) continue;
        if(!out.empty()) out.put(' ');
        out.put(qstart, int(qend - qstart));
    }
    resultstring(out.take());
}
SCRIPTCOMMAND("listdel", "ss", listdelcmd);

// prettylist list [conjunction]: "a, b, and c", or "a and b" for two.
static void prettylistcmd(char *list, char *conj)
{
    textbuilder out;
    const int n = listlength(list);
    const char *start, *end;
    int i = 0;
    for(const char *p = list; parselistelement(p, &start, &end); i++)
    {
        out.put(start, int(end - start));
        if(i + 1 >= n) continue;
        if(n != 2 || !conj[0]) out.put(',');
        if(i + 2 == n && conj[0])
        {
            out.put(' ');
            out.put(conj);
        }
        out.put(' ');
    }
    resultstring(out.take());
}
SCRIPTCOMMAND("prettylist", "ss", prettylistcmd);
