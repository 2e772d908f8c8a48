// The identifier table: every name the script language knows, registration of
// builtins and variables (queued while the table does not exist yet) and the
// lookups by name.
#include "engine/script/scriptimpl.h"

#include <cstdio>

typedef chaintable<const char *, identifier> identtable;

// Plain pointers and flags only: they are zero before any static initialiser
// runs, so registrations from other files may arrive in any order.
static identtable *idents = nullptr;
static bool tableready = false;
static growarray<identifier> *regqueue = nullptr;

identifier *dummyident = nullptr;
identifier **identarray = nullptr;

growarray<identifier *> &identlist()
{
    static growarray<identifier *> list;
    return list;
}

// The program's fatal-error routine and its log belong to start-up; until
// they are linked in, a registration error still stops the program with its
// message.
[[noreturn]] void fatalerror(const char *fmt, ...) __attribute__((weak));
void logprint(const char *fmt, ...) __attribute__((weak));

void scriptfatal(const char *fmt, ...)
{
    char msg[512];
    va_list args;
    va_start(args, fmt);
    formattextv(msg, sizeof(msg), fmt, args);
    va_end(args);
    if(fatalerror) fatalerror("%s", msg);
    if(logprint) logprint("%s", msg);
    fprintf(stderr, "%s\n", msg);
    exit(1);
}

identifier *addidentifier(const identifier &record)
{
    if(!tableready)
    {
        if(!regqueue) regqueue = new growarray<identifier>;
        regqueue->add(record);
        return nullptr;
    }
    identifier *id = idents->find(record.name);
    if(!id)
    {
        id = &idents->access(record.name);
        *id = record;
    }
    growarray<identifier *> &list = identlist();
    id->index = list.length();
    list.add(id);
    identarray = list.data; // the array may have moved
    return id;
}

static identifier blankident()
{
    identifier id;
    memset((void *)&id, 0, sizeof(id));
    id.value.setnull();
    return id;
}

// Walks a signature as the caller will: returns the counted arguments and
// their payload mask; stops the program on letters it does not know.
static int countsignature(const char *name, const char *sig, uint &mask, bool &variadic)
{
    int count = 0;
    mask = 0;
    variadic = false;
    for(int i = 0; sig[i]; i++) switch(sig[i])
    {
        case '$': case 'e': case 'r': case 's':
            if(count < identifier::MAXARGS) { mask |= 1u << count; count++; }
            break;
        case 'D': case 'N': case 'b': case 'f': case 'i': case 't':
            if(count < identifier::MAXARGS) count++;
            break;
        case '1': case '2': case '3': case '4':
        {
            if(count >= identifier::MAXARGS) break;
            int n = sig[i] - '0';
            // A repeat must reach back over at least one counted letter,
            // otherwise it would never end.
            bool counts = i - n >= 0;
            for(int j = i - n; counts && j < i; j++) if(strchr("$erDNbfit", sig[j])) goto found;
            scriptfatal("builtin %s declared with illegal type: %s", name, sig);
        found:
            i -= n + 1;
            break;
        }
        case 'C': case 'V':
            variadic = true;
            break;
        default:
            scriptfatal("builtin %s declared with illegal type: %s", name, sig);
    }
    if(!variadic && count > 8) scriptfatal("builtin %s declared with too many args: %d", name, count);
    return count;
}

bool registercommand(const char *name, scriptthunkfn handler, const char *signature, int numparams)
{
    uint mask;
    bool variadic;
    int count = countsignature(name, signature, mask, variadic);
    if(numparams >= 0)
    {
        // The function must take what the signature hands it.
        int expect = count;
        for(const char *c = signature; *c; c++) if(*c == 'C' || *c == 'V') { expect = *c == 'C' ? 1 : 2; break; }
        if(numparams != expect) scriptfatal("builtin %s takes %d parameters but its signature %s passes %d", name, numparams, signature, expect);
    }
    identifier id = blankident();
    id.kind = ID_COMMAND;
    id.name = name;
    id.signature = signature;
    id.argmask = mask;
    id.handler = handler;
    addidentifier(id);
    return false;
}

// What the three kinds of variable share; the caller adds range and storage.
// A range whose minimum lies above its maximum makes the variable read-only.
static identifier varident(int kind, const char *name, void (*onchange)(), int flags, bool readonly)
{
    identifier id = blankident();
    id.kind = kind;
    id.name = name;
    id.onchange = onchange;
    id.flags = flags | (readonly ? IDF_READONLY : 0);
    return id;
}

int registerintvar(const char *name, int minval, int defval, int maxval, int *storage, void (*onchange)(), int flags)
{
    identifier id = varident(ID_VAR, name, onchange, flags, minval > maxval);
    id.minint = minval;
    id.maxint = maxval;
    id.intstore = storage;
    addidentifier(id);
    return defval;
}

float registerfloatvar(const char *name, float minval, float defval, float maxval, float *storage, void (*onchange)(), int flags)
{
    identifier id = varident(ID_FVAR, name, onchange, flags, minval > maxval);
    id.minfloat = minval;
    id.maxfloat = maxval;
    id.floatstore = storage;
    addidentifier(id);
    return defval;
}

char *registerstringvar(const char *name, const char *defval, char **storage, void (*onchange)(), int flags)
{
    identifier id = varident(ID_SVAR, name, onchange, flags, false);
    id.strstore = storage;
    addidentifier(id);
    return dupstring(defval);
}

bool addkeyword(int kind, const char *name)
{
    identifier id = blankident();
    id.kind = kind;
    id.name = name;
    id.signature = "";
    addidentifier(id);
    return true;
}

static inline bool isdecimal(char c) { return c >= '0' && c <= '9'; }

bool looksnumeric(const char *name)
{
    if(isdecimal(name[0])) return true;
    if(name[0] == '+' || name[0] == '-') return isdecimal(name[1]) || (name[1] == '.' && isdecimal(name[2]));
    return name[0] == '.' && isdecimal(name[1]);
}

identifier *findident(const char *name)
{
    return idents ? idents->find(name) : nullptr;
}

bool hasident(const char *name) { return findident(name) != nullptr; }

identifier *identforread(const char *name)
{
    identifier *id = findident(name);
    if(id && id->isargument() && !(curframe->usedargs & (1u << id->index))) return nullptr;
    return id;
}

identifier *findoraddalias(const char *name, int flags)
{
    identifier *id = findident(name);
    if(id) return id;
    if(looksnumeric(name))
    {
        scripterror("number %s is not a valid identifier name", name);
        return dummyident;
    }
    identifier rec = blankident();
    rec.kind = ID_ALIAS;
    rec.name = dupstring(name);
    rec.flags = flags;
    return addidentifier(rec);
}

static identifier *findkind(const char *name, int kind)
{
    identifier *id = findident(name);
    return id && id->kind == kind ? id : nullptr;
}

int intvarmin(const char *name) { identifier *id = findkind(name, ID_VAR); return id ? id->minint : 0; }
int intvarmax(const char *name) { identifier *id = findkind(name, ID_VAR); return id ? id->maxint : 0; }
int intvarvalue(const char *name) { identifier *id = findkind(name, ID_VAR); return id ? *id->intstore : 0; }
float floatvarmin(const char *name) { identifier *id = findkind(name, ID_FVAR); return id ? id->minfloat : 0; }
float floatvarmax(const char *name) { identifier *id = findkind(name, ID_FVAR); return id ? id->maxfloat : 0; }

void notifyvarchange(const char *name)
{
    identifier *id = findident(name);
    if(!id || id->kind > ID_SVAR || !id->onchange) return;
    id->onchange();
}

void enumerateidents(void (*visit)(identifier &id, void *data), void *data)
{
    if(!idents) return;
    idents->each([&](const char *, identifier &id) { visit(id, data); });
}

// Frees the names of all aliases. The table's key is the alias's own name,
// so it is pointed at an empty text first: a late lookup reads nothing freed.
void forgetaliasnames()
{
    static const char emptyname[] = "";
    if(!idents) return;
    for(int b = 0; b < idents->numbuckets; b++) for(identtable::node *n = idents->buckets[b]; n; n = n->next)
    {
        identifier &id = n->value;
        if(id.kind != ID_ALIAS || !id.name) continue;
        n->key = emptyname;
        free(const_cast<char *>(id.name));
        id.name = nullptr;
    }
}

bool initscript()
{
    static bool done = false;
    if(done) return true;
    done = true;

    idents = new identtable(1024);
    registerintvar("numargs", identifier::MAXARGS, 0, 0, &numargs, nullptr, 0);
    numargs = 0;
    resultslot->setnull();
    tableready = true;

    for(int i = 1; i <= identifier::MAXARGS; i++)
    {
        char name[16];
        snprintf(name, sizeof(name), "arg%d", i);
        findoraddalias(name, IDF_ARGUMENT);
    }
    dummyident = findoraddalias("//dummy", IDF_UNKNOWN);

    if(regqueue)
    {
        for(int i = 0; i < regqueue->length(); i++) addidentifier((*regqueue)[i]);
        delete regqueue;
        regqueue = nullptr;
    }

    dbgalias = registerintvar("dbgalias", 0, 4, 1000, &dbgalias, nullptr, 0);

    REGISTERCOMMAND("nodebug", "e", nodebugcmd);
    REGISTERCOMMAND("push", "rte", pushcmd);
    addkeyword(ID_KEYWORD, "local");
    REGISTERCOMMAND("resetvar", "s", resetvarcmd);
    REGISTERCOMMAND("alias", "st", aliascmd);
    REGISTERCOMMAND("exec", "s", execcmd);
    REGISTERCOMMAND("result", "t", resultcmd);
    REGISTERCOMMAND("unescape", "s", unescapecmd);
    REGISTERCOMMAND("stripcolors", "s", stripcolorscmd);
    REGISTERCOMMAND("getalias", "s", getaliascmd);
    REGISTERCOMMAND("getvarmin", "s", getvarmincmd);
    REGISTERCOMMAND("getvarmax", "s", getvarmaxcmd);
    REGISTERCOMMAND("getfvarmin", "s", getfvarmincmd);
    REGISTERCOMMAND("getfvarmax", "s", getfvarmaxcmd);
    REGISTERCOMMAND("echo", "C", echocmd);
    REGISTERCOMMAND("error", "C", errorcmd);
    REGISTERCOMMAND("sleep", "is", sleepcmd);
    REGISTERCOMMAND("clearsleep", "i", clearsleepcmd);
    return true;
}

// The table exists before main: this runs among the static initialisers, and
// everything registered before it was queued.
static bool scriptinitialised = initscript();
