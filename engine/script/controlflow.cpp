// Control-flow builtins: conditions, choices and loops take code blocks as
// arguments and run them with the executor. The blocks of do, if, cond, the
// case family, && and || run into the builtin's own result slot, so their
// result is the builtin's; loop bodies run into a local value that is freed
// after each pass, so loops have no result.
#include "engine/script/script.h"
#include "foundation/stream.h"

// Runs a loop body and drops what it produced.
static void runbody(const uint *body)
{
    scriptvalue v;
    v.setnull();
    runcodevalue(body, v);
    v.release();
}

// A loop variable is an alias whose old value waits on its saved-value chain
// for the whole loop; each pass gives it the pass's value. Pass 0 saves the
// old value in saved; unbindargument gives it back. Shared with listloops.cpp.
void setloopint(identifier *id, savedvalue &saved, int i)
{
    // An int with no compiled body is simply overwritten: the hot path of
    // every counted loop.
    if(i && id->value.type == VAL_INT && !id->code) { id->value.i = i; return; }
    scriptvalue v;
    v.setint(i);
    if(!i) pushaliasvalue(id, saved, v);
    // Otherwise compiled code is always dropped: a body that calls the
    // variable as a command must see this pass's number, not the first pass's.
    else replacealiasvalue(id, v);
}

static void docmd(const uint *body) { runcodeintoresult(body); }
SCRIPTCOMMAND("do", "e", docmd);

static void ifcmd(scriptvalue *cond, const uint *yes, const uint *no)
{
    runcodeintoresult(truthvalue(*cond) ? yes : no);
}
SCRIPTCOMMAND("if", "tee", ifcmd);

// A block argument of a variadic builtin: compiled code, or (from a computed
// call that could not compile it) a plain value, which stands for itself.
static void runintoresult(scriptvalue &arg)
{
    if(arg.type == VAL_CODE) runcodeintoresult(arg.code);
    else resultvalue(arg);
}
static bool runbool(scriptvalue &arg)
{
    return arg.type == VAL_CODE ? runcodebool(arg.code) : truthvalue(arg);
}

// cond c0 b0 c1 b1 ... [else]: the body of the first true condition.
static void condcmd(scriptvalue *args, int numargs)
{
    for(int i = 0; i < numargs; i += 2)
    {
        if(i + 1 >= numargs) { runintoresult(args[i]); return; } // the lone last block is the else
        if(runbool(args[i])) { runintoresult(args[i + 1]); return; }
    }
}
SCRIPTCOMMAND("cond", "ee2V", condcmd);

// case value t0 b0 t1 b1 ...: a null test matches anything; a lone last
// argument is never run.
template<class F> static void casebody(scriptvalue *args, int numargs, F matches)
{
    for(int i = 1; i + 1 < numargs; i += 2)
    {
        if(args[i].type == VAL_NULL || matches(args[i])) { runintoresult(args[i + 1]); return; }
    }
}

static void caseintcmd(scriptvalue *args, int numargs)
{
    if(numargs < 3) return;
    const int value = args[0].getint();
    casebody(args, numargs, [value](const scriptvalue &test) { return test.getint() == value; });
}
SCRIPTCOMMAND("case", "ite2V", caseintcmd);

static void casefloatcmd(scriptvalue *args, int numargs)
{
    if(numargs < 3) return;
    const float value = args[0].getfloat();
    casebody(args, numargs, [value](const scriptvalue &test) { return test.getfloat() == value; });
}
SCRIPTCOMMAND("casef", "fte2V", casefloatcmd);

static void casestringcmd(scriptvalue *args, int numargs)
{
    if(numargs < 3) return;
    // The value's text is copied: a test's number text may reuse the rotating buffers.
    char *value = dupstring(args[0].gettext());
    casebody(args, numargs, [value](const scriptvalue &test) { return !strcmp(test.gettext(), value); });
    free(value);
}
SCRIPTCOMMAND("cases", "ste2V", casestringcmd);

// && runs blocks until one is false, || until one is true; the last block
// run gives the result.
static void andcmd(scriptvalue *args, int numargs)
{
    if(!numargs) { resultint(1); return; }
    for(int i = 0; i < numargs; i++)
    {
        if(i) resultslot->release();
        runintoresult(args[i]);
        if(!truthvalue(*resultslot)) return;
    }
}
SCRIPTCOMMAND("&&", "e1V", andcmd);

static void orcmd(scriptvalue *args, int numargs)
{
    if(!numargs) { resultint(0); return; }
    for(int i = 0; i < numargs; i++)
    {
        if(i) resultslot->release();
        runintoresult(args[i]);
        if(truthvalue(*resultslot)) return;
    }
}
SCRIPTCOMMAND("||", "e1V", orcmd);

static void loopcmd(identifier *id, int *n, const uint *body)
{
    if(*n <= 0 || !id->isalias()) return;
    savedvalue saved;
    for(int i = 0; i < *n; i++)
    {
        setloopint(id, saved, i);
        runbody(body);
    }
    unbindargument(id);
}
SCRIPTCOMMAND("loop", "rie", loopcmd);

static void loopwhilecmd(identifier *id, int *n, const uint *cond, const uint *body)
{
    if(*n <= 0 || !id->isalias()) return;
    savedvalue saved;
    for(int i = 0; i < *n; i++)
    {
        setloopint(id, saved, i);
        if(!runcodebool(cond)) break;
        runbody(body);
    }
    unbindargument(id);
}
SCRIPTCOMMAND("loopwhile", "riee", loopwhilecmd);

static void whilecmd(const uint *cond, const uint *body)
{
    while(runcodebool(cond)) runbody(body);
}
SCRIPTCOMMAND("while", "ee", whilecmd);

// Drops names listed before: the same file may be found in the current
// folder, the home folder and several package folders. The first stays in
// its place.
static void dropduplicatenames(growarray<char *> &names)
{
    int buckets = 16;
    while(buckets < names.length() * 2) buckets *= 2;
    chaintable<const char *, int> seen(buckets);
    int kept = 0;
    for(int i = 0; i < names.length(); i++)
    {
        char *name = names[i];
        if(seen.find(name)) { free(name); continue; }
        seen[name] = 1;
        names[kept++] = name;
    }
    names.shrink(kept);
}

static void loopfilescmd(identifier *id, char *folder, char *ext, const uint *body)
{
    if(!id->isalias()) return;
    growarray<char *> names;
    listnames(folder, ext[0] ? ext : nullptr, names);
    dropduplicatenames(names);
    savedvalue saved;
    for(int i = 0; i < names.length(); i++)
    {
        scriptvalue v;
        v.setstr(names[i]); // the alias takes the name over
        if(!i) pushaliasvalue(id, saved, v);
        else replacealiasvalue(id, v);
        runbody(body);
    }
    if(names.length()) unbindargument(id);
}
SCRIPTCOMMAND("loopfiles", "rsse", loopfilescmd);
