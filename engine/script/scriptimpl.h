// Inside the script core: the code-word format shared by the compiler and the
// executor, and the state the core's files share. Other subsystems use
// engine/script/script.h only.
#pragma once

#include "engine/script/script.h"

// A code word: bits 0-5 opcode, 6-7 result type, 8-31 operand.
// ORDER: compiled code depends on these numbers; never renumber.
enum
{
    OP_HEADER = 0, OP_BLOCKOFFSET, OP_DROP, OP_NESTED, OP_END, OP_CONST, OP_CONSTINLINE, OP_MACRO,
    OP_UNUSED8, OP_BLOCK, OP_COMPILEVALUE, OP_CONVERT, OP_SETRESULT, OP_IDENT, OP_IDENTBYNAME,
    OP_ARGIDENT, OP_COMMAND, OP_COMMANDKEY, OP_COMMANDTEXT, OP_COMMANDLIST, OP_CONCAT, OP_CONCATWORD,
    OP_CONCATRESULT, OP_UNUSED23, OP_GETSTRVAR, OP_SETSTRVAR, OP_GETINTVAR, OP_SETINTVAR, OP_SETINTVAR2,
    OP_SETINTVAR3, OP_GETFLOATVAR, OP_SETFLOATVAR, OP_GETALIAS, OP_GETBYNAME, OP_GETARG, OP_SETALIAS,
    OP_SETBYNAME, OP_SETARG, OP_CALLALIAS, OP_CALLBYNAME, OP_UNUSED40, OP_PRINTVAR, OP_LOCAL,
    OP_MASK = 0x3F
};

enum { RET_NULL = VAL_NULL << 6, RET_INT = VAL_INT << 6, RET_FLOAT = VAL_FLOAT << 6, RET_STR = VAL_STR << 6, RET_MASK = 0xC0 };

static inline int codeop(uint word) { return word & OP_MASK; }
static inline int coderet(uint word) { return (word >> 6) & 3; }
static inline uint codeoperand(uint word) { return word >> 8; }
// The operand as a signed 24-bit number.
static inline int codesigned(uint word) { return int(word) >> 8; }
static inline uint codeword(int op, int ret, uint operand) { return uint(op) | (uint(ret) << 6) | (operand << 8); }
// Words taken by the payload of a text of len bytes (at least one zero byte).
static inline int textwords(int len) { return len / 4 + 1; }

// The result type a wanted value type puts on emitted words (none above string).
static inline int rettype(int wanted) { return wanted <= VAL_STR ? wanted : VAL_NULL; }

// Code arrays are made with checkedalloc and freed with free().
// Compiles text with the given header count and result type on the final end.
uint *compilecode(const char *text, int refs, int endret);
// A header-0 array that the value owning it frees (opcompilevalue); returns word 1.
const uint *compilevalue(const scriptvalue &value);
// The same from a value's text (a code argument of a by-name call); returns word 1.
const uint *compiletextvalue(const scriptvalue &value);
// A shared empty block, never freed; returns word 1.
const uint *emptycodeblock();

// identlist()'s elements, for the executor's per-word lookups (a plain pointer
// needs no guard on each read); kept current by addidentifier.
extern identifier **identarray;

// The int as "%d" into buf (at least 12 bytes), terminated; returns its length.
int formatint(char *buf, int n);

// Calls a builtin with values converted by its signature (by-name calls and lookups).
void callbuiltin(identifier *id, scriptvalue *args, int numargs, bool lookup);

// Frees every alias's name (freealiases).
void forgetaliasnames();

// The script file being run and its text (for compile-error locations);
// null outside a script file.
extern const char *sourcefile;
extern const char *sourcetext, *sourceend;

// Fatal stop for registration errors.
[[noreturn]] void scriptfatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Handlers of the core builtins that initscript registers, in their own files.
void nodebugcmd(const uint *body);
void pushcmd(identifier *id, scriptvalue *value, const uint *body);
void resetvarcmd(char *name);
void aliascmd(char *name, scriptvalue *value);
void execcmd(char *path);
void resultcmd(scriptvalue *value);
void unescapecmd(char *text);
void stripcolorscmd(char *text);
void getaliascmd(char *name);
void getvarmincmd(char *name);
void getvarmaxcmd(char *name);
void getfvarmincmd(char *name);
void getfvarmaxcmd(char *name);
void echocmd(char *text);
void errorcmd(char *text);
void sleepcmd(int *delay, char *command);
void clearsleepcmd(int *overridesonly);

// Registers a function from inside a function (initscript keeps its own order).
#define REGISTERCOMMAND(name, sig, fun) \
    registercommand(name, scriptthunkof<decltype(&fun)>::template thunk<&fun>, sig, scriptthunkof<decltype(&fun)>::count)
