// Loops that collect or search: loopconcat builds a text from the results of
// a counted loop, looplist and listfind walk the elements of a list, sortlist
// sorts one with a comparison block. Each binds an alias as its variable and
// gives it back its old value afterwards.
#include "engine/script/script.h"

// Gives a loop variable the pass number i (controlflow.cpp); pass 0 saves its old value.
void setloopint(identifier *id, savedvalue &saved, int i);

// Hands a zero-terminated byte buffer over as a heap text.
static char *takebuffer(bytevector &buf)
{
    if(buf.empty()) return dupstring("");
    buf.add('\0');
    char *s = reinterpret_cast<char *>(buf.data);
    buf.data = nullptr;
    buf.capacity = buf.count = 0;
    return s;
}

static void loopconcatbody(identifier *id, int n, const uint *body, bool withspaces)
{
    if(n < 1 || !id->isalias()) return;
    bytevector buf;
    savedvalue saved;
    for(int i = 0; i < n; i++)
    {
        setloopint(id, saved, i);
        scriptvalue r;
        r.setnull();
        runcodevalue(body, r);
        const char *text = r.gettext();
        if(withspaces && i) buf.add(' ');
        buf.put(reinterpret_cast<const uchar *>(text), int(strlen(text)));
        r.release();
    }
    unbindargument(id);
    resultstring(takebuffer(buf));
}

static void loopconcatcmd(identifier *id, int *n, const uint *body) { loopconcatbody(id, *n, body, true); }
static void loopconcatwordcmd(identifier *id, int *n, const uint *body) { loopconcatbody(id, *n, body, false); }
SCRIPTCOMMAND("loopconcat", "rie", loopconcatcmd);
SCRIPTCOMMAND("loopconcatword", "rie", loopconcatwordcmd);

// Walks the list binding id to each element's content; stops early when
// stopwhen is set and the body is true. Returns the element index where it
// stopped, or -1.
static int walklist(identifier *id, const char *list, const uint *body, bool stopwhentrue)
{
    savedvalue saved;
    int found = -1, n = 0;
    const char *start, *end;
    for(const char *p = list; parselistelement(p, &start, &end); n++)
    {
        scriptvalue v;
        v.setstr(dupstring(start, end - start));
        if(!n) pushaliasvalue(id, saved, v);
        else replacealiasvalue(id, v);
        if(runcodebool(body) && stopwhentrue) { found = n; n++; break; }
    }
    if(n) unbindargument(id);
    return found;
}

static void looplistcmd(identifier *id, char *list, const uint *body)
{
    if(!id->isalias()) return;
    walklist(id, list, body, false);
}
SCRIPTCOMMAND("looplist", "rse", looplistcmd);

static void listfindcmd(identifier *id, char *list, const uint *body)
{
    if(!id->isalias()) { resultint(-1); return; }
    resultint(walklist(id, list, body, true));
}
SCRIPTCOMMAND("listfind", "rse", listfindcmd);

// An element being sorted: its content, terminated inside the working copy,
// and its written form (with quotes or brackets) inside the original list.
struct sortelement
{
    const char *text;
    const char *source;
    int sourcelen;
};

static void setsortvar(identifier *id, const char *text)
{
    scriptvalue v;
    v.setmacro(text);
    replacealiasvalue(id, v);
}

static void sortlistcmd(char *list, identifier *x, identifier *y, const uint *body)
{
    if(x == y || !x->isalias() || !y->isalias()) return;

    // The comparison block sees views into one working copy: elements are
    // never copied while sorting.
    char *copy = dupstring(list);
    growarray<sortelement> elems;
    int total = 0;
    const char *start, *end, *qstart, *qend;
    for(const char *p = list; parselistelement(p, &start, &end, &qstart, &qend);)
    {
        copy[end - list] = '\0';
        sortelement &e = elems.add();
        e.text = copy + (start - list);
        e.source = qstart;
        e.sourcelen = int(qend - qstart);
        total += e.sourcelen;
    }

    savedvalue savedx, savedy;
    scriptvalue nullvalue;
    nullvalue.setnull();
    pushaliasvalue(x, savedx, nullvalue);
    nullvalue.setnull();
    pushaliasvalue(y, savedy, nullvalue);
    sortrange(elems, [x, y, body](const sortelement &a, const sortelement &b) {
        setsortvar(x, a.text);
        setsortvar(y, b.text);
        return runcodebool(body);
    });
    unbindargument(x);
    unbindargument(y);

    char *sorted = static_cast<char *>(checkedalloc(total + elems.length() + 1));
    char *out = sorted;
    for(int i = 0; i < elems.length(); i++)
    {
        if(i) *out++ = ' ';
        memcpy(out, elems[i].source, elems[i].sourcelen);
        out += elems[i].sourcelen;
    }
    *out = '\0';
    free(copy);
    resultstring(sorted);
}
SCRIPTCOMMAND("sortlist", "srre", sortlistcmd);
