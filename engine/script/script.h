// The script language: identifiers (variables, builtin commands, aliases, the
// keyword "local") in one table, script values, compiled code and the entry
// points that run script text, code blocks and script files.
//
// Registering from any source file (static initialisers, before main):
//
//   INTVAR(maxfps, 0, 200, 1000);                       // int maxfps, range 0..1000
//   INTVARF(fullscreen, 0, 1, 1, IDF_PERSISTENT);       // with flags
//   INTVARFN(gamma, 30, 100, 300, IDF_PERSISTENT, { applygamma(gamma); });
//   FLOATVAR(sensitivity, 0.01f, 3, 1000); STRINGVARF(name, "player", IDF_PERSISTENT);
//   static void echocmd(char *text) { ... }
//   SCRIPTCOMMAND("echo", "C", echocmd);
//   DEFCOMMAND("+", "ii", (int *a, int *b), resultint(*a + *b));
//
// A builtin function receives one parameter per counted signature letter
// (at most 8), in order: 'i' 'b' 'N' 'D' int *, 'f' float *, 's' char *,
// 't' scriptvalue *, 'e' const uint * (code to run), 'r' and '$' identifier *.
// A "C" builtin takes (char *text); a "V" builtin takes (scriptvalue *args,
// int numargs). A function whose parameter count differs from what its
// signature passes stops the program at registration, as a bad signature
// does. It hands back its result with resultint, resultfloat, resultstring,
// resultcopy or resultvalue; without one the result is null. A builtin that
// runs a code argument as its own result uses runcodeintoresult; loop
// variables are bound with pushaliasvalue and given back with unbindargument.
#pragma once

#include "foundation/tools.h"
#include <cstdarg>

// --- Script values -----------------------------------------------------------

// Value types; also the result-type field of code words (0-3).
enum { VAL_NULL = 0, VAL_INT, VAL_FLOAT, VAL_STR, VAL_ANY, VAL_CODE, VAL_MACRO, VAL_IDENT };

struct identifier;

// A tagged value. VAL_STR owns its heap text (free()); VAL_MACRO views text
// owned by someone else; VAL_CODE points at the first instruction of a block.
struct scriptvalue
{
    union
    {
        int i;
        float f;
        char *s;            // VAL_STR
        const char *cstr;   // VAL_MACRO
        const uint *code;   // VAL_CODE
        identifier *id;     // VAL_IDENT
    };
    int type;

    void setnull() { type = VAL_NULL; s = nullptr; }
    void setint(int v) { type = VAL_INT; i = v; }
    void setfloat(float v) { type = VAL_FLOAT; f = v; }
    void setstr(char *v) { type = VAL_STR; s = v; }               // takes ownership
    void setmacro(const char *v) { type = VAL_MACRO; cstr = v; }  // a view, never freed
    void setcode(const uint *v) { type = VAL_CODE; code = v; }
    void setident(identifier *v) { type = VAL_IDENT; id = v; }
    bool istext() const { return type == VAL_STR || type == VAL_MACRO; }

    int getint() const;            // int; float truncated; text parsed (base prefixes); else 0
    float getfloat() const;        // float; int converted; text parsed; else 0
    const char *gettext() const;   // text, or a number text (rotating buffers); else ""
    // Frees what the value owns; the type is left as it was. Inline: most
    // values own nothing and the check is all it costs.
    void cleanup()
    {
        if(type == VAL_STR) free(s);
        else if(type == VAL_CODE) freeownedcode();
    }
    void release() { cleanup(); setnull(); }
    void freeownedcode();          // the code part of cleanup
};

// Frees the values of an array (strings, owned code).
inline void freevalues(scriptvalue *values, int count)
{
    for(int i = 0; i < count; i++) values[i].cleanup();
}

// Result slot of the running builtin (a static null value outside any run).
extern scriptvalue *resultslot;

void resultint(int n);                  // stores an int result
void resultfloat(float f);              // stores a float result
void resultstring(char *text);          // stores a heap text result; the slot takes it over
void resultcopy(const char *text);      // stores a heap copy of the text
void resultvalue(scriptvalue &value);   // moves the value into the slot (value becomes null)

// Number text: "%d"; "%.1f" when whole, else "%.7g". Three rotating buffers.
const char *inttext(int n);
const char *floattext(float f);

// Base-0 integer parse (decimal, 0x hex, leading-0 octal) that wraps as 32-bit
// two's complement and never overflows; end (if given) is where parsing stopped.
int parseint(const char *text, const char **end = nullptr);
// Decimal float parse, with the integer parse when the text is "0x...".
float parsefloat(const char *text);
// Script truth: non-zero numbers; texts unless empty or reading as 0; else false.
bool truthvalue(const scriptvalue &value);
// Converts a value in place to VAL_INT, VAL_FLOAT or VAL_STR (0: unchanged).
void forcevalue(scriptvalue &value, int resulttype);
// Copies start..end turning "^n" "^t" "^f" "^x" into characters; no terminator.
int unescaperange(char *dst, const char *start, const char *end);
// The end of a quoted string's body that starts at text.
const char *scanquoted(const char *text);
// The text in script quotes with ^ escapes (three rotating buffers).
const char *quotestring(const char *text);

// The values' texts joined (spaces between when withspaces), after an
// optional prefix; a new heap text.
char *concatvalues(const scriptvalue *values, int count, bool withspaces, const char *prefix = nullptr);
// The same appended to a byte buffer, which stays zero-terminated (the
// terminator is not counted).
void appendvalues(bytevector &buf, const scriptvalue *values, int count, bool withspaces, const char *prefix = nullptr, int prefixlen = 0);

// --- Identifiers -----------------------------------------------------------

enum { ID_VAR = 0, ID_FVAR, ID_SVAR, ID_COMMAND, ID_ALIAS, ID_KEYWORD };

enum
{
    IDF_PERSISTENT = 1,    // written to the saved configuration; never overridden
    IDF_OVERRIDE = 2,      // a map setting
    IDF_HEX = 4,           // int shown and range-reported in hexadecimal
    IDF_READONLY = 8,      // scripts cannot assign it (set when min > max)
    IDF_OVERRIDDEN = 0x10, // changed while overriding; restoreoverrides gives the old value back
    IDF_UNKNOWN = 0x20,    // an alias made by looking up an undefined name
    IDF_ARGUMENT = 0x40    // arg1..arg25
};

// scriptflags bits.
enum { SCRIPT_PERSISTENT = IDF_PERSISTENT, SCRIPT_OVERRIDING = IDF_OVERRIDDEN };
// The script module's mode word: every alias assigned takes it as its flags.
extern int scriptflags;

// A value an alias gets back later (argument binding, push, loop variables).
struct savedvalue
{
    scriptvalue value;
    savedvalue *prev;
};

typedef void (*scriptthunkfn)(void **args);

struct identifier
{
    int kind;              // ID_*
    const char *name;      // static text for registered names, heap copy for aliases
    int flags;             // IDF_*
    int index;             // position in identlist
    // int and float variables: range, storage, saved value, on-change hook
    union { int minint; float minfloat; };
    union { int maxint; float maxfloat; };
    union { int *intstore; float *floatstore; char **strstore; };
    union { int savedint; float savedfloat; char *savedstr; };
    void (*onchange)();
    // builtins (and the keyword, whose signature is "")
    const char *signature;
    uint argmask;          // bit i: counted argument i is passed as its payload
    scriptthunkfn handler;
    // aliases
    scriptvalue value;
    uint *code;            // compiled body (its header word), null until first call
    savedvalue *chain;     // values to give back, newest first

    bool isalias() const { return kind == ID_ALIAS; }
    bool isargument() const { return kind == ID_ALIAS && index < MAXARGS; }
    enum { MAXARGS = 25 };
};

// Every identifier by index; 0..24 are arg1..arg25, 25 is "//dummy".
growarray<identifier *> &identlist();
// Stands in for a missing or number-like identifier.
extern identifier *dummyident;

// Builds the table and inserts queued registrations; runs before main.
bool initscript();
// Inserts a whole record (returns it), or queues it while the table is not ready (returns null).
identifier *addidentifier(const identifier &record);
// Registers a builtin; bad signatures are fatal. Returns false.
bool registercommand(const char *name, scriptthunkfn handler, const char *signature, int numparams = -1);
// Registers an int variable; returns the default for the caller's storage.
int registerintvar(const char *name, int minval, int defval, int maxval, int *storage, void (*onchange)(), int flags);
// Registers a float variable; returns the default.
float registerfloatvar(const char *name, float minval, float defval, float maxval, float *storage, void (*onchange)(), int flags);
// Registers a string variable; returns a heap copy of the default (the variable's value).
char *registerstringvar(const char *name, const char *defval, char **storage, void (*onchange)(), int flags);
// Inserts a keyword identifier (kind ID_KEYWORD).
bool addkeyword(int kind, const char *name);

identifier *findident(const char *name);                   // exact lookup, null when missing
bool hasident(const char *name);                           // any identifier of that name
identifier *identforread(const char *name);                // as findident; unbound arguments count as absent
identifier *findoraddalias(const char *name, int flags);   // creates an empty alias when missing
bool looksnumeric(const char *name);                       // digit, sign+digit, sign+point+digit, point+digit
int intvarmin(const char *name);                           // 0 unless an int variable
int intvarmax(const char *name);
int intvarvalue(const char *name);
float floatvarmin(const char *name);                       // 0 unless a float variable
float floatvarmax(const char *name);
void notifyvarchange(const char *name);                    // calls a variable's on-change hook
// Visits every identifier of the table, bucket by bucket.
void enumerateidents(void (*visit)(identifier &id, void *data), void *data);

// --- Variables ---------------------------------------------------------------

// Assignment from a script: read-only, override and range checks with messages.
void setintvarchecked(identifier *id, int value);
void setfloatvarchecked(identifier *id, float value);
void setstringvarchecked(identifier *id, const char *text);
// Assignment from program code: override rule, optional silent clamp.
void setintvar(const char *name, int value, bool callonchange = true, bool clamp = true);
void setfloatvar(const char *name, float value, bool callonchange = true, bool clamp = true);
void setstringvar(const char *name, const char *text, bool callonchange = true);
// "name = value" info lines.
void printvariable(identifier *id);
void printintvalue(identifier *id, int value);
void printfloatvalue(identifier *id, float value);
void printstringvalue(identifier *id, const char *text);
// The value within the range, reporting the range when it was outside.
int clampintvalue(identifier *id, int value, int minval, int maxval);
float clampfloatvalue(identifier *id, float value, float minval, float maxval);
// Gives an overridden identifier its saved value back.
void clearoverride(identifier &id);
// clearoverride on every identifier (map change).
void restoreoverrides();

// --- Aliases, arguments and errors ------------------------------------------

// The frame of one running alias call.
struct aliasframe
{
    identifier *alias;
    aliasframe *prev;
    uint usedargs;
    savedvalue *argslots;   // MAXARGS slots
};
extern aliasframe *curframe;
extern int numargs;
extern int dbgalias;

// Assigns a value to an alias (created when missing); takes the value over.
void setalias(const char *name, scriptvalue &value);
// Assigns a heap copy of the text.
void setaliasstring(const char *name, const char *text);
// findoraddalias, binding an unbound argument alias in the current call.
identifier *identforwrite(const char *name, int flags);
// An alias's value as text; "" when no alias or an unbound argument.
const char *aliastext(const char *name);
// Binds an argument alias in the current frame / gives its saved value back.
void bindargument(identifier *id, scriptvalue &value);
void unbindargument(identifier *id);
// Loop variables and push: saves the alias's value in slot (on its chain),
// gives it the value (taken over), releases its code and clears IDF_UNKNOWN.
// Give the old value back with unbindargument.
void pushaliasvalue(identifier *id, savedvalue &slot, scriptvalue &value);
// Drops an alias's compiled body.
void clearaliascode(identifier *id);
// Replaces an alias's value (frees its old string, takes the new one over,
// drops its code). Inline: every assignment and loop pass comes here.
inline void replacealiasvalue(identifier *id, scriptvalue &value)
{
    id->value.cleanup();
    id->value = value;
    value.setnull();
    if(id->code) clearaliascode(id);
}

// A script error (console type 4) followed by the alias-stack lines.
void scripterror(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A compile error at position pos, prefixed with "file:line: " inside a script file.
void compileerror(const char *pos, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The message prefixed with the file and line of pos, or the message itself.
const char *errorlocation(const char *pos, const char *message);
// Shutdown: frees every alias's name, value and code.
void freealiases();
// Number of nodebug bodies running (errors are silent while above 0).
extern int nodebugdepth;

// --- Compiled code ------------------------------------------------------------

// Compiles text; returns the block's header word with a reference count of 1.
uint *compilescript(const char *text);
// Reference counting by any entry pointer (header, word 1, or an inner block's body).
void addcoderef(const uint *code);
void releasecode(const uint *code);
// Runs code from its first instruction into result; returns the word after its end.
const uint *runscriptcode(const uint *code, scriptvalue &result);

// --- Entry points ---------------------------------------------------------------

int evalint(const char *text);                     // runs text, result as int
void evalvalue(const char *text, scriptvalue &result); // runs text into result (caller frees it)
bool evalbool(const char *text);                   // runs text, truth of the result
char *evalstring(const char *text);                // heap text of the result; null for null
void runcodevalue(const uint *code, scriptvalue &result); // runs code into result
int runcodeint(const uint *code);
bool runcodebool(const uint *code);
char *runcodestring(const uint *code);
// Runs code into the running builtin's own result slot (do, if, cond...).
void runcodeintoresult(const uint *code);
// Reads and runs a script file; with report, a missing file is reported.
bool runscriptfile(const char *path, bool report);

// Sleep queue: runs command text after delay game milliseconds.
void addsleep(int delay, const char *command);
// Drops queued commands (only those queued while overriding, when asked).
void dropsleeps(bool overridesonly);
// Runs the queued commands that are due at now (the main loop, once a frame).
void runduesleeps(int now);

// Provided by the key code: keeps text as the release action of the key being
// handled and returns that key's name, or frees text and returns null.
const char *queuereleaseaction(char *text);

// --- Registration macros ----------------------------------------------------

#define SCRIPT_CAT2(a, b) a##b
#define SCRIPT_CAT(a, b) SCRIPT_CAT2(a, b)

template<class T> struct scriptparam { static T get(void *p) { return static_cast<T>(p); } };
template<> struct scriptparam<int> { static int get(void *p) { return *static_cast<int *>(p); } };

template<class F> struct scriptthunkof;
template<class... A> struct scriptthunkof<void (*)(A...)>
{
    enum { count = sizeof...(A) };
    template<void (*F)(A...), size_t... I> static void call(void **args, std::index_sequence<I...>)
    {
        F(scriptparam<A>::get(args[I])...);
    }
    template<void (*F)(A...)> static void thunk(void **args) { call<F>(args, std::index_sequence_for<A...>()); }
};

// Registers function fun as builtin name with signature sig.
#define SCRIPTCOMMAND(name, sig, fun) \
    static bool SCRIPT_CAT(scriptreg_, __COUNTER__) = \
        registercommand(name, scriptthunkof<decltype(&fun)>::template thunk<&fun>, sig, scriptthunkof<decltype(&fun)>::count)
// Defines and registers a builtin in one step: DEFCOMMAND("+", "ii", (int *a, int *b), resultint(*a + *b));
// Several may share a line (inside another macro).
#define DEFCOMMAND(name, sig, params, ...) SCRIPT_DEFCOMMAND(SCRIPT_CAT(scriptcmd_, __COUNTER__), name, sig, params, __VA_ARGS__)
#define SCRIPT_DEFCOMMAND(fn, name, sig, params, ...) \
    static void fn params { __VA_ARGS__; } \
    SCRIPTCOMMAND(name, sig, fn)

// Variables: the macro defines the storage (prefix with static for a file-local one).
#define INTVARFN(name, lo, def, hi, flags, ...) int name = registerintvar(#name, lo, def, hi, &name, []() __VA_ARGS__, flags)
#define INTVARF(name, lo, def, hi, flags) int name = registerintvar(#name, lo, def, hi, &name, nullptr, flags)
#define INTVAR(name, lo, def, hi) INTVARF(name, lo, def, hi, 0)
#define FLOATVARFN(name, lo, def, hi, flags, ...) float name = registerfloatvar(#name, lo, def, hi, &name, []() __VA_ARGS__, flags)
#define FLOATVARF(name, lo, def, hi, flags) float name = registerfloatvar(#name, lo, def, hi, &name, nullptr, flags)
#define FLOATVAR(name, lo, def, hi) FLOATVARF(name, lo, def, hi, 0)
#define STRINGVARFN(name, def, flags, ...) char *name = registerstringvar(#name, def, &name, []() __VA_ARGS__, flags)
#define STRINGVARF(name, def, flags) char *name = registerstringvar(#name, def, &name, nullptr, flags)
#define STRINGVAR(name, def) STRINGVARF(name, def, 0)

// Console output: every message the program shows goes through here. Lines
// are kept newest first with their message type and time, and copied without
// colour codes to the log. The language prints through these; the console
// (engine/console/) keeps the lines and draws them.

// Message-type bits of console lines; the console filters are masks of them.
enum
{
    CON_INFO = 1 << 0, CON_WARN = 1 << 1, CON_ERROR = 1 << 2, CON_DEBUG = 1 << 3, CON_INIT = 1 << 4,
    CON_ECHO = 1 << 5, CON_CHAT = 1 << 8, CON_TEAMCHAT = 1 << 9, CON_GAMEINFO = 1 << 10,
    CON_FRAG_SELF = 1 << 11, CON_FRAG_OTHER = 1 << 12, CON_TEAMKILL = 1 << 13
};

enum
{
    CONLINELEN = 512, // bytes of a line's text buffer, terminator included
    CONLOGLEN = 259   // characters of a line copied to the log
};

// One stored message: text (colour codes kept), type bits, and the value of
// elapsedmillis when it was added.
struct consoleline
{
    char *text;
    int type;
    int time;
};

// printf-style output with a message type: formatted into 511 characters,
// stored as a console line and written to the log. Not re-entrant.
void consoleprint(int type, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void consoleprintv(int type, const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));
// consoleprint with type CON_INFO.
void consoleinfo(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Stores a line without formatting or logging.
void addconsoleline(int type, const char *text);

// Number of stored lines, and line i counted from the newest (0).
int numconsolelines();
const consoleline &getconsoleline(int i);
// Removes and frees every line.
void clearconsole();

// What the language asks of the program around it: whether editing is allowed
// now, whether a map setting may change now (when editing is, and no edit
// of the player's waits on the server), and the message that tells the
// other players of a map setting changed in cooperative editing. The game
// supplies them (engine/gamehooks/gamehooks.h lists them with its other hooks).
bool checkedittoggle();
bool mapvarallowed();
void sendmapvar(identifier *id);

// Script lists: plain text of words, quoted strings and bracketed blocks,
// parsed again from the start by every list user with one element parser.


// One parse step: false at the end of the list (a closing bracket or the end
// of text). Otherwise true with the element's content [start, end) and its
// written form [quotestart, quoteend) including quotes or brackets; the cursor
// moves past the element and its separators. Contents are raw: escapes are
// not processed and nested brackets stay.
bool parselistelement(const char *&p, const char **start = nullptr, const char **end = nullptr,
                      const char **quotestart = nullptr, const char **quoteend = nullptr);
// The end of a bare word starting at p.
const char *scanword(const char *p);
// Number of elements of a list.
int listlength(const char *s);
// Index of the first element whose content is exactly the len bytes of word, -1 when none.
int listindexof(const char *s, const char *word, int len);
// Appends heap copies of the element contents while the array holds fewer
// than limit texts (a negative limit: no limit). The caller frees them.
void splitlist(const char *s, growarray<char *> &elems, int limit = -1);
// Heap copy of the content of element n (from 0), or of "" when there is none.
char *listitemat(const char *s, int n);
// Whether s can be written between square brackets and read back unchanged.
bool validblocktext(const char *s);
