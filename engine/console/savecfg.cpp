// The saved configuration: the player's settings written as a script that
// simply runs at the next start-up. Every value is written in a form that
// reads back to the same text: bare when safe, in square brackets when the
// text is a well-formed block, quoted with escapes otherwise.
#include "engine/console/console.h"
#include "engine/gamehooks/gamehooks.h"
#include "foundation/stream.h"
#include "foundation/tools.h"

void (*savecrosshairshook)(stream *f) = nullptr;

const char *quotename(const char *name)
{
    // Characters that end or change a bare word of the compiler.
    return strpbrk(name, "\"/;()[]@ \f\t\r\n") ? quotestring(name) : name;
}

static bool identless(const identifier *x, const identifier *y) { return strcmp(x->name, y->name) < 0; }

static void collectident(identifier &id, void *data)
{
    static_cast<growarray<identifier *> *>(data)->add(&id);
}

static void writevariable(stream *f, const identifier &id)
{
    switch(id.kind)
    {
        case ID_VAR: f->writef("%s %d\n", quotename(id.name), *id.intstore); break;
        case ID_FVAR: f->writef("%s %s\n", quotename(id.name), floattext(*id.floatstore)); break;
        case ID_SVAR: f->writef("%s %s\n", quotename(id.name), quotestring(*id.strstore ? *id.strstore : "")); break;
    }
}

static void writealias(stream *f, const identifier &id)
{
    const scriptvalue &v = id.value;
    switch(v.type)
    {
        case VAL_INT: f->writef("%s = [%d]\n", quotename(id.name), v.i); break;
        case VAL_FLOAT: f->writef("%s = [%s]\n", quotename(id.name), floattext(v.f)); break;
        case VAL_STR:
        case VAL_MACRO:
        {
            const char *text = v.type == VAL_STR ? v.s : v.cstr;
            if(!text || !text[0]) break;
            if(validblocktext(text)) f->writef("%s = [%s]\n", quotename(id.name), text);
            else f->writef("%s = %s\n", quotename(id.name), quotestring(text));
            break;
        }
    }
}

bool writecfg(const char *name)
{
    if(!name || !name[0]) name = userconfigpath();
    // The file stream writes a temporary file and renames it over the old
    // one only when everything reached the disk.
    stream *f = openutf8(normalizedcopy(name), "w");
    if(!f) return false;

    f->writef("// automatically written on exit, DO NOT MODIFY\n// delete this file to have %s overwrite these settings\n"
              "// modify settings in game, or put settings in %s to override anything\n\n",
              defaultspath(), startupscriptpath());
    writegameconfig(f);
    f->writef("\n");
    if(savecrosshairshook) savecrosshairshook(f);

    growarray<identifier *> ids;
    enumerateidents(collectident, &ids);
    sortrange(ids, identless);
    for(identifier *id : ids)
    {
        if(id->kind <= ID_SVAR && (id->flags & IDF_PERSISTENT)) writevariable(f, *id);
    }
    f->writef("\n");
    savebinds(f);
    f->writef("\n");
    for(identifier *id : ids)
    {
        if(id->kind == ID_ALIAS && (id->flags & IDF_PERSISTENT) && !(id->flags & IDF_OVERRIDDEN)) writealias(f, *id);
    }
    f->writef("\n");
    savecompletions(f);
    return closestream(f);
}

static void writecfgcmd(char *name) { writecfg(name); }
SCRIPTCOMMAND("writecfg", "s", writecfgcmd);
