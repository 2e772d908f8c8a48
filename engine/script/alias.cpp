// Aliases: assignment, argument binding per alias call, push and nodebug,
// the error reports with their alias-stack lines, and shutdown clean-up.
#include "engine/script/scriptimpl.h"
#include "engine/script/script.h"

// At top level every argument alias counts as bound: arg1..arg25 are then
// ordinary aliases.
static aliasframe rootframe = { nullptr, nullptr, (1u << identifier::MAXARGS) - 1, nullptr };
aliasframe *curframe = &rootframe;
int numargs = 0;
int dbgalias = 0;
int nodebugdepth = 0;

static inline bool argbound(const identifier *id) { return (curframe->usedargs & (1u << id->index)) != 0; }

void clearaliascode(identifier *id)
{
    if(id->code) { releasecode(id->code); id->code = nullptr; }
}

// A macro views text that someone else owns and may free: an alias keeps a copy.
static void ownvalue(scriptvalue &value)
{
    if(value.type == VAL_MACRO) value.setstr(dupstring(value.cstr));
}

// Saves the alias's value in slot, chains the slot for unbindargument and
// moves value in (value is left null).
static void chainvalue(identifier *id, savedvalue &slot, scriptvalue &value)
{
    slot.value = id->value;
    slot.prev = id->chain;
    id->chain = &slot;
    id->value = value;
    value.setnull();
    clearaliascode(id);
}

void bindargument(identifier *id, scriptvalue &value)
{
    chainvalue(id, curframe->argslots[id->index], value);
    curframe->usedargs |= 1u << id->index;
}

void unbindargument(identifier *id)
{
    savedvalue *saved = id->chain;
    if(!saved) return;
    id->value.cleanup();
    id->value = saved->value;
    clearaliascode(id);
    id->chain = saved->prev;
}

void pushaliasvalue(identifier *id, savedvalue &slot, scriptvalue &value)
{
    chainvalue(id, slot, value);
    id->flags &= ~IDF_UNKNOWN;
}

void setalias(const char *name, scriptvalue &value)
{
    ownvalue(value);
    identifier *id = findident(name);
    if(id)
    {
        if(id->kind != ID_ALIAS)
        {
            scripterror("cannot redefine builtin %s with an alias", id->name);
            value.release();
            return;
        }
        if(id->isargument())
        {
            if(argbound(id)) replacealiasvalue(id, value);
            else bindargument(id, value);
            return;
        }
        replacealiasvalue(id, value);
        id->flags = scriptflags;
        return;
    }
    if(looksnumeric(name))
    {
        scripterror("cannot alias number %s", name);
        value.release();
        return;
    }
    identifier *created = findoraddalias(name, scriptflags);
    if(created) replacealiasvalue(created, value);
    else value.release();
}

void setaliasstring(const char *name, const char *text)
{
    scriptvalue v;
    v.setstr(dupstring(text));
    setalias(name, v);
}

identifier *identforwrite(const char *name, int flags)
{
    identifier *id = findoraddalias(name, flags);
    if(id && id->isargument() && !argbound(id))
    {
        scriptvalue null;
        null.setnull();
        bindargument(id, null);
    }
    return id;
}

const char *aliastext(const char *name)
{
    identifier *id = findident(name);
    if(!id || id->kind != ID_ALIAS || (id->isargument() && !argbound(id))) return "";
    switch(id->value.type)
    {
        case VAL_INT: return inttext(id->value.i);
        case VAL_FLOAT: return floattext(id->value.f);
        case VAL_STR: case VAL_MACRO: return id->value.cstr;
        default: return "";
    }
}

// --- Error reports -------------------------------------------------------------

// Up to dbgalias lines, innermost call first; when calls were left out the
// outermost one is still shown, marked with "..".
static void printaliasstack()
{
    if(dbgalias <= 0) return;
    int total = 0;
    for(aliasframe *f = curframe; f && f->alias; f = f->prev) total++;
    if(!total) return;
    int num = total, shown = 0;
    aliasframe *f = curframe;
    for(; f && f->alias && shown < dbgalias - 1; f = f->prev, num--, shown++)
        consoleprint(CON_ERROR, "  %d) %s", num, f->alias->name);
    if(!f || !f->alias) return;
    aliasframe *outer = f;
    while(outer->prev && outer->prev->alias) outer = outer->prev;
    if(num == 1) consoleprint(CON_ERROR, "  %d) %s", 1, outer->alias->name);
    else consoleprint(CON_ERROR, "  ..%d) %s", 1, outer->alias->name);
}

// An error line of the script, with the file and line of pos when pos is in
// the script file being run, then the aliases it ran in; nothing while
// errors are hushed.
static void printscripterror(const char *pos, const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));
static void printscripterror(const char *pos, const char *fmt, va_list args)
{
    if(nodebugdepth > 0) return;
    char msg[CONLINELEN];
    formattextv(msg, sizeof(msg), fmt, args);
    consoleprint(CON_ERROR, "%s", errorlocation(pos, msg));
    printaliasstack();
}

void scripterror(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    printscripterror(nullptr, fmt, args);
    va_end(args);
}

// The line of pos in the script file being run, or 0 when pos is not in it.
static int sourceline(const char *pos)
{
    if(!sourcetext || !pos || pos < sourcetext || pos > sourceend) return 0;
    int line = 1;
    for(const char *p = sourcetext; p < pos; p++) if(*p == '\n') line++;
    return line;
}

void compileerror(const char *pos, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    printscripterror(pos, fmt, args);
    va_end(args);
}

const char *errorlocation(const char *pos, const char *message)
{
    int line = sourceline(pos);
    if(!line) return message;
    // As long as a console line. The file name may come from a map name: it
    // is data, never a format.
    static char buf[CONLINELEN];
    if(sourcefile) formattext(buf, sizeof(buf), "%s:%d: %s", sourcefile, line, message);
    else formattext(buf, sizeof(buf), "%d: %s", line, message);
    return buf;
}

// --- Shutdown ---------------------------------------------------------------

void freealiases()
{
    growarray<identifier *> &list = identlist();
    for(int i = 0; i < list.length(); i++)
    {
        identifier *id = list[i];
        if(id->kind != ID_ALIAS) continue;
        id->value.cleanup();
        id->value.setnull();
        if(id->code) { free(id->code); id->code = nullptr; }
    }
    forgetaliasnames();
}

// --- Builtins ---------------------------------------------------------------

void aliascmd(char *name, scriptvalue *value)
{
    scriptvalue v = *value;
    value->setnull();
    setalias(name, v);
}

void getaliascmd(char *name) { resultcopy(aliastext(name)); }

void pushcmd(identifier *id, scriptvalue *value, const uint *body)
{
    if(id->kind != ID_ALIAS || id->isargument()) return;
    ownvalue(*value);
    savedvalue slot;
    pushaliasvalue(id, slot, *value);
    runcodeintoresult(body);
    unbindargument(id);
}

void nodebugcmd(const uint *body)
{
    nodebugdepth++;
    runcodeintoresult(body);
    nodebugdepth--;
}

void echocmd(char *text) { consoleprint(CON_INFO, "\f1%s", text); }
void errorcmd(char *text) { consoleprint(CON_ERROR, "%s", text); }
