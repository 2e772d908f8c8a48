// Tab completion on the command line: the first word completes to any
// identifier's name; the argument of a command registered with complete
// completes to file names of a folder, and with listcomplete to the elements
// of a list. Each further Tab takes the next candidate in byte order.
#include "engine/console/console.h"
#include "engine/platform/platform.h"
#include "foundation/stream.h"
#include "foundation/tools.h"

// 0: no completion in progress; else the number of characters (after the
// command prefix) the player had typed when it started.
static int completelen = 0;
static textbuf lastcomplete = "";

// Key of a completion source: sources with equal keys are one shared source.
struct completekey
{
    int kind;
    const char *text;
    const char *ext; // null: any file
};
static inline uint hashkey(const completekey &k) { return hashkey(k.text); }
static inline bool keyequal(const completekey &x, const completekey &y)
{
    if(x.kind != y.kind || strcmp(x.text, y.text)) return false;
    if(!x.ext || !y.ext) return x.ext == y.ext;
    return !strcmp(x.ext, y.ext);
}

struct completionsource
{
    int kind = COMPLETE_FOLDER;
    char *text = nullptr, *ext = nullptr;  // owned, shared with the table key
    growarray<char *> names;
    int refreshed = -1;                    // elapsedmillis of the last folder listing
};

// Sources live for the whole run; node values never move, so commands point
// straight at them.
static chaintable<completekey, completionsource> sources(1024);
// Command name (owned) to its source; a removed registration keeps its
// name with no source.
static chaintable<const char *, completionsource *> completions(1024);

// Sources and registrations live for the whole run; freed as the program ends.
static struct completioncleanup
{
    ~completioncleanup()
    {
        completions.each([](const char *name, completionsource *) { free(const_cast<char *>(name)); });
        completions.clear();
        sources.each([](const completekey &, completionsource &s)
        {
            while(s.names.length()) free(s.names.pop());
            free(s.text);
            free(s.ext);
        });
        sources.clear();
    }
} completioncleanup;

void endcompletion() { completelen = 0; }

void addcompletion(const char *command, int kind, const char *text, const char *ext)
{
    if(scriptflags & SCRIPT_OVERRIDING)
    {
        consoleprint(CON_ERROR, "cannot override complete %s", command);
        return;
    }
    if(!text[0])
    {
        completionsource **entry = completions.find(command);
        if(entry) *entry = nullptr;
        return;
    }
    textbuf folder;
    copytext(folder, text);
    if(kind == COMPLETE_FOLDER)
    {
        int len = int(strlen(folder));
        while(len > 0 && (folder[len - 1] == '/' || folder[len - 1] == '\\')) folder[--len] = '\0';
        if(ext && (!ext[0] || strchr(ext, '*'))) ext = nullptr;
    }
    else ext = nullptr;
    completekey key = { kind, kind == COMPLETE_FOLDER ? folder : text, ext };
    completionsource *source = sources.find(key);
    if(!source)
    {
        key.text = dupstring(key.text);
        key.ext = ext ? dupstring(ext) : nullptr;
        source = &sources.access(key);
        source->kind = kind;
        source->text = const_cast<char *>(key.text);
        source->ext = const_cast<char *>(key.ext);
        if(kind == COMPLETE_LIST) splitlist(source->text, source->names, -1);
    }
    completionsource **entry = completions.find(command);
    if(entry) *entry = source;
    else completions.access(dupstring(command), source);
}

static void completecmd(const char *command, const char *folder, const char *ext)
{
    addcompletion(command, COMPLETE_FOLDER, folder, ext);
}

static void listcompletecmd(const char *command, const char *list)
{
    addcompletion(command, COMPLETE_LIST, list, nullptr);
}

static void refreshsource(completionsource &s)
{
    while(s.names.length()) free(s.names.pop());
    listnames(s.text, s.ext, s.names);
    sortrange(s.names, [](const char *x, const char *y) { return strcmp(x, y) < 0; });
    int kept = 0;
    for(int i = 0; i < s.names.length(); i++)
    {
        if(kept && !strcmp(s.names[kept - 1], s.names[i])) { free(s.names[i]); continue; }
        s.names[kept++] = s.names[i];
    }
    s.names.count = kept;
    s.refreshed = elapsedmillis;
}

struct identmatch
{
    const char *typed;
    int typedlen;
    const char *last, *next;
};

static void considerident(identifier &id, void *data)
{
    identmatch &m = *static_cast<identmatch *>(data);
    if(strncmp(id.name, m.typed, m.typedlen)) return;
    if(strcmp(id.name, m.last) > 0 && (!m.next || strcmp(id.name, m.next) < 0)) m.next = id.name;
}

void completeline(char *buf, const char *prefix)
{
    int p = 0;
    if(prefix)
    {
        p = int(strlen(prefix));
        if(strncmp(buf, prefix, p))
        {
            textbuf joined;
            formatbuf(joined, "%s%s", prefix, buf);
            copytext(buf, joined);
        }
    }
    if(!buf[p]) return;
    if(!completelen)
    {
        completelen = int(strlen(&buf[p]));
        lastcomplete[0] = '\0';
    }

    completionsource *source = nullptr;
    const char *space = strchr(&buf[p], ' ');
    if(space)
    {
        textbuf command;
        copytext(command, &buf[p], size_t(space - &buf[p]) + 1);
        source = completions.find(command, nullptr);
    }

    // The smallest candidate above the last completion.
    const char *next = nullptr;
    auto consider = [&](const char *name)
    {
        if(strcmp(name, lastcomplete) > 0 && (!next || strcmp(name, next) < 0)) next = name;
    };
    int headlen;
    if(source)
    {
        headlen = int(space + 1 - buf);
        if(source->kind == COMPLETE_FOLDER && source->refreshed < commandlineopened()) refreshsource(*source);
        int match = completelen + p - headlen;
        for(const char *name : source->names)
        {
            if(match <= 0 || !strncmp(name, &buf[headlen], match)) consider(name);
        }
    }
    else
    {
        headlen = p;
        identmatch m = { &buf[p], completelen, lastcomplete, nullptr };
        enumerateidents(considerident, &m);
        next = m.next;
    }

    if(next)
    {
        textbuf completed;
        formatbuf(completed, "%.*s%s", headlen, buf, next);
        copytext(buf, completed);
        copytext(lastcomplete, next);
    }
    else lastcomplete[0] = '\0';
}

void savecompletions(stream *f)
{
    growarray<const char *> names;
    completions.each([&](const char *name, completionsource *s) { if(s) names.add(name); });
    sortrange(names, [](const char *x, const char *y) { return strcmp(x, y) < 0; });
    for(const char *name : names)
    {
        const completionsource &s = **completions.find(name);
        if(s.kind == COMPLETE_FOLDER)
            f->writef("complete %s %s %s\n", quotename(name), quotestring(s.text), quotestring(s.ext ? s.ext : "*"));
        else if(validblocktext(s.text)) f->writef("listcomplete %s [%s]\n", quotename(name), s.text);
        else f->writef("listcomplete %s %s\n", quotename(name), quotestring(s.text));
    }
}

SCRIPTCOMMAND("complete", "sss", completecmd);
SCRIPTCOMMAND("listcomplete", "ss", listcompletecmd);
