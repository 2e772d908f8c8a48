// The executor: runs compiled code words over a small value stack per run.
// It knows the word format of scriptimpl.h and nothing of script text.
#include "engine/script/scriptimpl.h"

// One slot more than MAXARGS, because callbyname keeps the command's name in args[0] and hands on
// the values from args + 1, which leaves room for MAXARGS arguments.
enum { MAXRUNDEPTH = 255, STACKSIZE = identifier::MAXARGS + 1 };

// Counts active runscriptcode calls, so nested expressions and the tail of a run after "local" use
// up depth just as alias calls do.
static int rundepth = 0;

// The key code keeps release actions; a program without it (tools, tests of
// the script core alone) discards them.
const char *queuereleaseaction(char *text) __attribute__((weak));

// Takes text over: it goes to the queue, or is freed here when no queue is linked in. True only
// when the queue returned a non-null name.
static bool offerreleaseaction(char *text)
{
    // A weak function that no linked object defines has a null address, so this tests whether the
    // key code is in the program.
    if(queuereleaseaction) return queuereleaseaction(text) != nullptr;
    free(text);
    return false;
}

// The operand is an index into identarray, looked up afresh each time because adding identifiers
// can move that array.
static inline identifier *identat(uint word) { return identarray[codeoperand(word)]; }
// Bit i of usedargs says that argument i has a value in the current alias call. The shift makes
// sense only for argument aliases, whose indexes are small, so callers apply it to those alone.
static inline bool argbound(const identifier *id) { return (curframe->usedargs & (1u << id->index)) != 0; }

// forcevalue with the cases that change nothing decided here: most words
// want no conversion or already have the type they want.
static inline void convertvalue(scriptvalue &v, int ret)
{
    // VAL_NULL as the wanted type means "leave it as it is", not "make it null".
    if(ret != VAL_NULL && v.type != ret) forcevalue(v, ret);
}

// A macro only views text that may go away: values that outlive the
// statement hold a copy.
static inline void ownvalue(scriptvalue &v)
{
    // A macro owns no memory, so it can be overwritten without a cleanup first.
    if(v.type == VAL_MACRO) v.setstr(dupstring(v.cstr));
}

// The empty value of a result type: null, 0, 0.0 or a new empty text.
static void setempty(scriptvalue &v, int ret)
{
    // The empty text is allocated like other strings, so whoever frees the value need not treat it
    // specially.
    switch(ret)
    {
        case VAL_INT: v.setint(0); break;
        case VAL_FLOAT: v.setfloat(0); break;
        case VAL_STR: v.setstr(dupstring("")); break;
        default: v.setnull(); break;
    }
}

// An alias's value converted to a result type (none: numbers as they are,
// texts copied, anything else null).
static void convertaliasvalue(const scriptvalue &a, scriptvalue &v, int ret)
{
    switch(ret)
    {
        case VAL_INT: v.setint(a.getint()); break;
        case VAL_FLOAT: v.setfloat(a.getfloat()); break;
        case VAL_STR:
            if(a.type == VAL_INT)
            {
                // Formatting into a local buffer leaves the rotating number buffers behind gettext
                // alone and gives the length for the copy. The longest int, -2147483648, needs 11
                // characters and a terminator.
                char num[16];
                int len = formatint(num, a.i);
                v.setstr(dupstring(num, len));
            }
            else v.setstr(dupstring(a.gettext()));
            break;
        default:
            // With no type asked for, numbers can be copied whole, but texts need their own copy:
            // the alias and the stack value are freed separately.
            switch(a.type)
            {
                case VAL_INT: case VAL_FLOAT: v = a; break;
                case VAL_STR: case VAL_MACRO: v.setstr(dupstring(a.cstr)); break;
                default: v.setnull(); break;
            }
            break;
    }
}

static inline void getaliasvalue(const identifier *id, scriptvalue &v, int ret)
{
    const scriptvalue &a = id->value;
    // A number read as its own type (or null as none) is a plain copy;
    // a text is never shared, so strings take the slow path.
    if(a.type == ret && ret != VAL_STR) v = a;
    else convertaliasvalue(a, v, ret);
}

static void getvarvalue(const identifier *id, scriptvalue &v, int ret)
{
    switch(id->kind)
    {
        case ID_VAR: v.setint(*id->intstore); break;
        case ID_FVAR: v.setfloat(*id->floatstore); break;
        case ID_SVAR:
            // For a number the variable's text is only viewed as a macro and parsed in place,
            // which saves an allocation. Other requests get a copy, since the variable may change
            // while the value is still in use.
            if(ret == VAL_INT || ret == VAL_FLOAT) { v.setmacro(*id->strstore); convertvalue(v, ret); }
            else v.setstr(dupstring(*id->strstore));
            return;
    }
    convertvalue(v, ret);
}

// Calls a builtin's function with counted values: payloads for the letters
// in its mask, pointers to the value otherwise.
static void callhandler(identifier *id, scriptvalue *args, int count)
{
    // The handler receives only an array of pointers. They point into args or at its payloads, so
    // the values must stay alive until the handler returns; the callers free them afterwards.
    void *ptrs[identifier::MAXARGS];
    for(int i = 0; i < count; i++)
    {
        scriptvalue &v = args[i];
        if(!(id->argmask & (1u << i))) { ptrs[i] = &v; continue; }
        switch(v.type)
        {
            case VAL_STR: ptrs[i] = v.s; break;
            case VAL_MACRO: ptrs[i] = const_cast<char *>(v.cstr); break;
            case VAL_CODE: ptrs[i] = const_cast<uint *>(v.code); break;
            case VAL_IDENT: ptrs[i] = v.id; break;
            // A value without a pointer payload, such as null, is passed as an empty text, so a
            // handler expecting a pointer here does not get a null one.
            default: ptrs[i] = const_cast<char *>(""); break;
        }
    }
    id->handler(ptrs);
}

// Joins all values into one text and passes that as the single argument. The text lives in buf and
// goes away on return. With nothing appended buf.data can be null, hence the constant empty text.
static void calltext(identifier *id, scriptvalue *args, int count)
{
    bytevector buf;
    appendvalues(buf, args, count, true);
    void *ptrs[1] = { buf.data ? (void *)buf.data : (void *)const_cast<char *>("") };
    id->handler(ptrs);
}

// Passes the value array and the address of its count, which is how variadic builtins such as cond
// get args and numargs. The handler may change the values in place; the caller still frees them.
static void calllist(identifier *id, scriptvalue *args, int count)
{
    void *ptrs[2] = { args, &count };
    id->handler(ptrs);
}

// Walks the signature with q as the next slot, converting given values in place and filling
// missing ones with defaults, then calls the handler. It frees the values itself, so callers must
// not free them again. args needs room for the defaults beyond numargs. The handler's result goes
// to resultslot, which the caller has to set up.
void callbuiltin(identifier *id, scriptvalue *args, int numargs, bool lookup)
{
    int q = 0, numdefaults = 0;
    bool repeating = false;
    for(const char *s = id->signature; *s; s++)
    {
        char letter = *s;
        switch(letter)
        {
            case 'i': case 'b': case 'f': case 's': case 't': case 'e': case 'r':
                if(q < numargs)
                {
                    scriptvalue &v = args[q];
                    switch(letter)
                    {
                        case 'i': case 'b': convertvalue(v, VAL_INT); break;
                        case 'f': convertvalue(v, VAL_FLOAT); break;
                        case 's': convertvalue(v, VAL_STR); break;
                        case 'e':
                            if(v.type != VAL_CODE)
                            {
                                // Compile before the cleanup, because the source text may belong
                                // to v.
                                const uint *code = compiletextvalue(v);
                                v.cleanup();
                                v.setcode(code);
                            }
                            break;
                        case 'r':
                        {
                            // A text names an alias, which is created as IDF_UNKNOWN if it does
                            // not exist yet. Anything that is neither text nor identifier becomes
                            // dummyident, so the handler still gets an identifier. The lookup
                            // comes before the cleanup that may free the name.
                            identifier *found = dummyident;
                            if(v.istext()) found = findoraddalias(v.cstr, IDF_UNKNOWN);
                            else if(v.type == VAL_IDENT) found = v.id;
                            v.cleanup();
                            v.setident(found);
                            break;
                        }
                    }
                }
                else
                {
                    // Once a group repeats, a partial last group is not padded. For "ee2V" with
                    // three values the second round takes the third value and adds nothing, so
                    // cond sees a count of 3 and treats the lone block as its else. With one value
                    // the first round does pad, giving a count of 2.
                    if(repeating) break;
                    scriptvalue &v = args[q];
                    switch(letter)
                    {
                        case 'i': v.setint(0); break;
                        // Unlike 'i', a missing 'b' is the lowest int rather than 0, so a handler
                        // can tell an omitted number from a given zero.
                        case 'b': v.setint(int(0x80000000u)); break;
                        case 'f': v.setfloat(0); break;
                        case 's': v.setstr(dupstring("")); break;
                        case 't': v.setnull(); break;
                        case 'e': v.setcode(emptycodeblock()); break;
                        case 'r': v.setident(dummyident); break;
                    }
                    numdefaults++;
                }
                q++;
                break;
            case '$':
                // The slot is filled by the executor, so a value the caller put there is freed
                // before it is overwritten.
                if(q < numargs) args[q].cleanup();
                args[q++].setident(id);
                break;
            case 'N':
                if(q < numargs) args[q].cleanup();
                // Gives the handler the number of slots before this one that were not filled by
                // default: with "iiN" and one value, q is 2 and numdefaults 1, so it gets 1. A
                // lookup passes -1 instead, which tells reading a builtin as a value from calling
                // it.
                args[q].setint(lookup ? -1 : q - numdefaults);
                q++;
                break;
            case 'D':
            {
                if(q < numargs) args[q].cleanup();
                // The release action is the builtin's name joined with the values so far. The slot
                // then tells the handler whether the action was queued, and it counts as a default
                // so that a later 'N' leaves it out.
                bool pressed = offerreleaseaction(concatvalues(args, q, true, id->name));
                args[q++].setint(pressed ? 1 : 0);
                numdefaults++;
                break;
            }
            case '1': case '2': case '3': case '4':
                // Steps back over the last 1 to 4 letters while values remain. In "ite2V" the
                // digit is at index 3; taking away 3 gives 0 and the loop's s++ lands on the 't'
                // at index 1, so "te" repeats and 'i' does not.
                if(q < numargs) { s -= letter - '0' + 1; repeating = true; }
                break;
            case 'C': case 'V':
            {
                // q is larger when defaults were added, numargs when more values came than the
                // signature names; the larger one covers every filled slot.
                int count = q > numargs ? q : numargs;
                if(letter == 'C') calltext(id, args, count);
                else calllist(id, args, count);
                freevalues(args, count);
                return;
            }
        }
    }
    if(q <= 8) callhandler(id, args, q);
    freevalues(args, q > numargs ? q : numargs);
}

// Runs nothing: walks to the end of the code a refused run would have run.
static const uint *skipcode(const uint *code, scriptvalue &result)
{
    // Counts open nested runs, because only the OP_END at level 0 closes this one. OP_LOCAL needs
    // no count: the code after it shares its run's OP_END. Words stored inline must be stepped
    // over, or plain data would be read as instructions.
    int level = 0;
    for(;;)
    {
        uint op = *code++;
        switch(codeop(op))
        {
            case OP_NESTED: level++; break;
            case OP_END:
                if(level > 0) { level--; break; }
                convertvalue(result, coderet(op));
                return code;
            case OP_MACRO: code += textwords(int(codeoperand(op))); break;
            case OP_CONST:
                switch(coderet(op))
                {
                    case VAL_STR: code += textwords(int(codeoperand(op))); break;
                    case VAL_INT: case VAL_FLOAT: code++; break;
                }
                break;
            case OP_BLOCK: code += codeoperand(op); break;
        }
    }
}

// Binds the values to the first count argument aliases, runs the body and puts the old argument
// values back. It takes the values over, so callers must not free them. The compiled body is kept
// on the alias for later calls.
static void callalias(identifier *id, scriptvalue *args, int count, scriptvalue &result)
{
    result.cleanup();
    result.setnull();
    // The saved values live in this stack frame and are linked into the arguments' chains, so each
    // one has to be unbound before this function returns.
    savedvalue argslots[identifier::MAXARGS];
    identifier **list = identarray;
    for(int i = 0; i < count; i++)
    {
        identifier *arg = list[i];
        argslots[i].value = arg->value;
        argslots[i].prev = arg->chain;
        arg->chain = &argslots[i];
        ownvalue(args[i]);
        arg->value = args[i];
        // The alias owns the value now; null here keeps it from being freed twice.
        args[i].setnull();
        // Code compiled from the argument's previous value would otherwise run when the body calls
        // the argument as a command.
        clearaliascode(arg);
    }
    int oldnumargs = numargs, oldflags = scriptflags;
    numargs = count;
    // Aliases assigned with OP_SETALIAS take their flags from scriptflags, so what an overridden
    // alias defines is marked overridden too.
    scriptflags |= id->flags & IDF_OVERRIDDEN;
    // The low count bits mark the given arguments as bound: three values give (1 << 3) - 1 = 7,
    // which is arguments 0 to 2.
    aliasframe frame = { id, curframe, (1u << count) - 1, argslots };
    curframe = &frame;
    if(!id->code)
    {
        // Floats are copied out of floattext's buffer into this one, which stays unchanged while
        // compilescript reads it. Values that are neither number nor text compile as an empty
        // body.
        char num[64];
        const char *text = "";
        switch(id->value.type)
        {
            case VAL_INT: formatint(num, id->value.i); text = num; break;
            case VAL_FLOAT: copytext(num, floattext(id->value.f), sizeof(num)); text = num; break;
            case VAL_STR: case VAL_MACRO: text = id->value.cstr; break;
        }
        id->code = compilescript(text);
    }
    // The run holds its own reference: redefining the alias inside its body
    // leaves this array alive until the run ends.
    uint *body = id->code;
    addcoderef(body);
    // References are counted on the start of the array, but execution begins one word in.
    runscriptcode(body + 1, result);
    releasecode(body);
    curframe = frame.prev;
    scriptflags = oldflags;
    list = identarray; // the body may have added identifiers and moved the array
    for(int i = 0; i < count; i++) unbindargument(list[i]);
    // Arguments the body bound itself: walk the set bits above count only.
    for(uint extra = frame.usedargs & ~((1u << count) - 1); extra; extra &= extra - 1)
        unbindargument(list[__builtin_ctz(extra)]);
    numargs = oldnumargs;
}

// 'local': the aliases on the stack are null for the rest of the run.
static const uint *runlocal(const uint *code, scriptvalue *args, int count, scriptvalue &result)
{
    result.cleanup();
    result.setnull();
    savedvalue saved[STACKSIZE];
    identifier *locals[STACKSIZE];
    // Names are unbound from the last to the first. A name listed twice is pushed twice, and its
    // second saved value must come off the chain before the first.
    int numlocals = 0;
    for(int i = 0; i < count; i++)
    {
        if(args[i].type != VAL_IDENT) continue;
        identifier *id = args[i].id;
        // Variables, builtins and argument aliases are passed over; arguments are saved and
        // restored by callalias instead.
        if(id->kind != ID_ALIAS || id->index < identifier::MAXARGS) continue;
        scriptvalue null;
        null.setnull();
        pushaliasvalue(id, saved[numlocals], null);
        locals[numlocals++] = id;
    }
    // The rest of the statement list runs as an inner run that consumes the OP_END of the outer
    // one. The returned position is therefore already past the whole run.
    code = runscriptcode(code, result);
    while(numlocals > 0) unbindargument(locals[--numlocals]);
    return code;
}

// The caller empties its stack afterwards (n = 0). Counts go by value, here
// and below, so that the run loop can keep its own count in a register.
static void setresultfromstack(scriptvalue &result, scriptvalue *args, int n, int ret)
{
    result.cleanup();
    if(n > 0)
    {
        // The first value moves into the result, so only the ones after it are freed.
        result = args[0];
        freevalues(args + 1, n - 1);
    }
    else result.setnull();
    convertvalue(result, ret);
}

// A statement whose first word was computed or is not a known identifier.
// Returns -1 when the statement is done (the caller's stack is then empty);
// when the name was the keyword "local", the number of values left: they are
// identifiers from index 0 on, for the caller to run the rest of its code.
static int callbyname(scriptvalue *args, int n, scriptvalue &result, int ret)
{
    scriptvalue &name = args[0];
    // A computed first word that is a number or other non-text value is not a call; it becomes the
    // statement's result.
    if(name.type != VAL_STR) { setresultfromstack(result, args, n, ret); return -1; }
    identifier *id = findident(name.s);
    // An alias that never had a value is called as if it did not exist.
    if(id && id->kind == ID_ALIAS && id->value.type == VAL_NULL && (!id->isargument() || argbound(id))) id = nullptr;
    if(!id)
    {
        // A text such as "5" that names nothing but looks like a number stands for itself instead
        // of being an error.
        if(looksnumeric(name.s)) { setresultfromstack(result, args, n, ret); return -1; }
        scripterror("unknown command: %s", name.s);
        result.cleanup();
        result.setnull();
        freevalues(args, n);
        convertvalue(result, ret);
        return -1;
    }
    result.cleanup();
    result.setnull();
    int first = 0; // values from here on are still ours to free
    switch(id->kind)
    {
        case ID_VAR:
            if(n < 2) printvariable(id);
            else
            {
                int value = args[1].getint();
                // n counts the name too, so this needs at least two values; they are packed as
                // bytes and a missing third is 0. The values 255 128 0 give 255 * 65536 + 128 *
                // 256 + 0 = 16744448.
                if((id->flags & IDF_HEX) && n > 2)
                    value = int((uint(args[1].getint()) << 16) | (uint(args[2].getint()) << 8) | (n > 3 ? uint(args[3].getint()) : 0u));
                setintvarchecked(id, value);
            }
            break;
        case ID_FVAR:
            if(n < 2) printvariable(id);
            else setfloatvarchecked(id, args[1].getfloat());
            break;
        case ID_SVAR:
            if(n < 2) printvariable(id);
            else setstringvarchecked(id, args[1].gettext());
            break;
        case ID_COMMAND:
            // The call below takes over only the values after the name, so the name is freed here.
            // Setting first to n then keeps the common cleanup from touching any of them again.
            name.cleanup();
            callbuiltin(id, args + 1, n - 1, false);
            first = n;
            break;
        case ID_ALIAS:
            // An argument with no value in this call is not run; its values are freed below and
            // the result stays null.
            if(id->isargument() && !argbound(id)) break;
            name.cleanup();
            callalias(id, args + 1, n - 1, result);
            first = n;
            break;
        case ID_KEYWORD:
            name.cleanup();
            // Each name moves down one slot as an identifier: "local", "a", "b" becomes a, b and 2
            // is returned. Slot i is emptied before slot i - 1 is written, and slot 0 is free
            // because the keyword was cleaned up above.
            for(int i = 1; i < n; i++)
            {
                identifier *named = dummyident;
                if(args[i].istext()) named = findoraddalias(args[i].cstr, IDF_UNKNOWN);
                else if(args[i].type == VAL_IDENT) named = args[i].id;
                args[i].cleanup();
                args[i - 1].setident(named);
            }
            return n - 1;
    }
    if(first < n) freevalues(args + first, n - first);
    convertvalue(result, ret);
    return -1;
}

// Runs words up to the matching OP_END and returns the position after it, where an enclosing run
// carries on. result is overwritten without being freed, so it must not own anything on entry.
// Each statement leaves its value there, replacing the one before.
const uint *runscriptcode(const uint *code, scriptvalue &result)
{
    result.setnull();
    if(rundepth >= MAXRUNDEPTH)
    {
        scripterror("exceeded recursion limit");
        // Even a refused run has to return the position after its end, because a run that met
        // OP_NESTED continues from there. rundepth was not raised, so it is not lowered either.
        return skipcode(code, result);
    }
    rundepth++;
    // Builtins write through resultslot, so it points at this run's result and goes back to the
    // outer one on each way out of the loop.
    scriptvalue *prevslot = resultslot;
    resultslot = &result;
    scriptvalue args[STACKSIZE];
    int n = 0;
    for(;;)
    {
        uint op = *code++;
        int ret = coderet(op);
        switch(codeop(op))
        {
            case OP_DROP:
                args[--n].cleanup();
                break;
            case OP_NESTED:
                // The inner run writes straight into the next stack slot; n goes up only after it
                // has finished.
                code = runscriptcode(code, args[n]);
                n++;
                break;
            case OP_END:
                convertvalue(result, ret);
                resultslot = prevslot;
                rundepth--;
                return code;

            case OP_CONST:
                switch(ret)
                {
                    case VAL_INT: args[n++].setint(int(*code++)); break;
                    // The word holds the float's bit pattern, so it is copied as bytes, not
                    // converted as an integer.
                    case VAL_FLOAT: { float f; memcpy(&f, code++, sizeof(f)); args[n++].setfloat(f); break; }
                    case VAL_STR:
                    {
                        int len = int(codeoperand(op));
                        args[n++].setstr(dupstring((const char *)code, len));
                        code += textwords(len);
                        break;
                    }
                    default: args[n++].setnull(); break;
                }
                break;
            case OP_CONSTINLINE:
                switch(ret)
                {
                    case VAL_INT: args[n++].setint(codesigned(op)); break;
                    case VAL_FLOAT: args[n++].setfloat(float(codesigned(op))); break;
                    case VAL_STR:
                    {
                        // Up to three characters sit in the upper bytes of the word, the first one
                        // lowest. Shorter texts are padded with zero bytes, so "ab" ends at the
                        // third character.
                        char text[4] = { char(op >> 8), char(op >> 16), char(op >> 24), '\0' };
                        args[n++].setstr(dupstring(text));
                        break;
                    }
                    default: args[n++].setnull(); break;
                }
                break;
            case OP_MACRO:
                // The macro points into the code array itself and is valid only as long as that
                // array; assignments to aliases copy it with ownvalue.
                args[n++].setmacro((const char *)code);
                code += textwords(int(codeoperand(op)));
                break;
            case OP_BLOCK:
                // The value points one word into the block, and nothing runs yet. The operand
                // counts every word of the block, including the one left out, so adding it lands
                // on the next instruction.
                args[n++].setcode(code + 1);
                code += codeoperand(op);
                break;
            case OP_COMPILEVALUE:
            {
                scriptvalue &v = args[n - 1];
                const uint *compiled = compilevalue(v);
                v.cleanup();
                v.setcode(compiled);
                break;
            }
            case OP_CONVERT:
                convertvalue(args[n - 1], ret);
                break;
            case OP_SETRESULT:
                setresultfromstack(result, args, n, ret);
                n = 0;
                break;

            case OP_IDENT:
                args[n++].setident(identat(op));
                break;
            case OP_ARGIDENT:
            {
                identifier *id = identat(op);
                // A builtin given an unbound argument as its variable needs it to belong to this
                // call. Binding it to null does that, and callalias takes it off again at the end.
                if(!argbound(id)) { scriptvalue null; null.setnull(); bindargument(id, null); }
                args[n++].setident(id);
                break;
            }
            case OP_IDENTBYNAME:
            {
                scriptvalue &v = args[n - 1];
                // The name is read from v, so the lookup must come before v is cleaned up.
                identifier *id = v.istext() ? findoraddalias(v.cstr, IDF_UNKNOWN) : dummyident;
                if(id->isargument() && !argbound(id)) { scriptvalue null; null.setnull(); bindargument(id, null); }
                v.cleanup();
                v.setident(id);
                break;
            }

            case OP_GETINTVAR: case OP_GETFLOATVAR: case OP_GETSTRVAR:
                getvarvalue(identat(op), args[n++], ret);
                break;
            case OP_SETINTVAR:
                setintvarchecked(identat(op), args[0].getint());
                freevalues(args, n);
                n = 0;
                break;
            case OP_SETINTVAR2: case OP_SETINTVAR3:
            {
                // Two or three values are packed as bytes, the first one highest; with two the low
                // byte stays 0.
                uint value = (uint(args[0].getint()) << 16) | (uint(args[1].getint()) << 8);
                if(codeop(op) == OP_SETINTVAR3) value |= uint(args[2].getint());
                setintvarchecked(identat(op), int(value));
                freevalues(args, n);
                n = 0;
                break;
            }
            case OP_SETFLOATVAR:
                setfloatvarchecked(identat(op), args[0].getfloat());
                freevalues(args, n);
                n = 0;
                break;
            case OP_SETSTRVAR:
                setstringvarchecked(identat(op), args[0].gettext());
                freevalues(args, n);
                n = 0;
                break;
            case OP_PRINTVAR:
                printvariable(identat(op));
                break;

            case OP_GETALIAS:
            {
                identifier *id = identat(op);
                // The error is only reported: the read still goes on, so the stack gets the one
                // value the following words expect.
                if(id->flags & IDF_UNKNOWN) scripterror("unknown alias lookup: %s", id->name);
                getaliasvalue(id, args[n++], ret);
                break;
            }
            case OP_GETARG:
            {
                identifier *id = identat(op);
                // An argument this call was not given reads as empty, not as the value it has for
                // an outer call.
                if(!argbound(id)) setempty(args[n++], ret);
                else getaliasvalue(id, args[n++], ret);
                break;
            }
            case OP_GETBYNAME:
            {
                scriptvalue &v = args[n - 1];
                // A value that is not text cannot name anything and stays on the stack as it is.
                if(!v.istext()) break;
                identifier *id = findident(v.cstr);
                scriptvalue value;
                if(!id) { scripterror("unknown alias lookup: %s", v.cstr); setempty(value, ret); }
                else switch(id->kind)
                {
                    case ID_VAR: case ID_FVAR: case ID_SVAR: getvarvalue(id, value, ret); break;
                    case ID_COMMAND:
                    {
                        // The builtin gets its own argument array, because its defaults would
                        // otherwise overwrite values waiting on this stack.
                        scriptvalue lookupargs[identifier::MAXARGS];
                        value.setnull();
                        // The builtin's result is caught in value, so the statement's own result
                        // is left untouched. The slot must point back at result before the next
                        // instruction.
                        resultslot = &value;
                        callbuiltin(id, lookupargs, 0, true);
                        convertvalue(value, ret);
                        resultslot = &result;
                        break;
                    }
                    case ID_ALIAS:
                        if(id->flags & IDF_UNKNOWN) { scripterror("unknown alias lookup: %s", id->name); setempty(value, ret); }
                        else if(id->isargument() && !argbound(id)) setempty(value, ret);
                        else getaliasvalue(id, value, ret);
                        break;
                    default: setempty(value, ret); break;
                }
                v.cleanup();
                v = value;
                break;
            }
            case OP_SETALIAS:
            {
                identifier *id = identat(op);
                scriptvalue &v = args[n - 1];
                ownvalue(v);
                replacealiasvalue(id, v);
                // The flags are replaced as a whole by those of the running code, which callalias
                // sets for the length of a call.
                id->flags = scriptflags;
                // The last value now belongs to the alias, so only the ones before it are freed.
                freevalues(args, n - 1);
                n = 0;
                break;
            }
            case OP_SETBYNAME:
            {
                // A computed name may be a number, and setalias needs it as text.
                convertvalue(args[0], VAL_STR);
                scriptvalue &v = args[n - 1];
                if(n > 1) setalias(args[0].cstr, v);
                freevalues(args, n - 1);
                n = 0;
                break;
            }
            case OP_SETARG:
            {
                identifier *id = identat(op);
                scriptvalue &v = args[n - 1];
                ownvalue(v);
                // The first assignment in a call saves the outer value and marks the argument as
                // bound; later ones only replace the value, so the saved one is kept.
                if(!argbound(id)) bindargument(id, v);
                else replacealiasvalue(id, v);
                freevalues(args, n - 1);
                n = 0;
                break;
            }

            case OP_COMMANDKEY:
            {
                identifier *id = identat(op);
                bool pressed = offerreleaseaction(concatvalues(args, n, true, id->name));
                // The flag becomes the builtin's last argument, after the release action has been
                // built from the values the script gave.
                args[n++].setint(pressed ? 1 : 0);
            }
                [[fallthrough]];
            // The handler gets the stack as it is, with no walk over the signature as in
            // callbuiltin. The old result is dropped first, so a builtin that sets none leaves
            // null.
            case OP_COMMAND:
            {
                identifier *id = identat(op);
                result.cleanup();
                result.setnull();
                if(n <= 8) callhandler(id, args, n);
                freevalues(args, n);
                n = 0;
                convertvalue(result, ret);
                break;
            }
            case OP_COMMANDTEXT: case OP_COMMANDLIST:
            {
                identifier *id = identat(op);
                result.cleanup();
                result.setnull();
                if(codeop(op) == OP_COMMANDTEXT) calltext(id, args, n);
                else calllist(id, args, n);
                freevalues(args, n);
                n = 0;
                convertvalue(result, ret);
                break;
            }
            case OP_CONCAT: case OP_CONCATWORD:
            {
                // Only the top count values are joined. With n = 5 and a count of 3, slots 2 to 4
                // are freed, the text goes into slot 2 and n becomes 3.
                int count = int(codeoperand(op));
                char *text = concatvalues(&args[n - count], count, codeop(op) == OP_CONCAT);
                freevalues(&args[n - count], count);
                n -= count;
                args[n].setstr(text);
                convertvalue(args[n++], ret);
                break;
            }
            case OP_CONCATRESULT:
            {
                int count = int(codeoperand(op));
                char *text = concatvalues(&args[n - count], count, false);
                freevalues(&args[n - count], count);
                n -= count;
                // The text is already built when the old result is dropped, and values below the
                // joined ones stay on the stack.
                result.cleanup();
                result.setstr(text);
                convertvalue(result, ret);
                break;
            }
            case OP_CALLALIAS:
            {
                identifier *id = identat(op);
                if(id->flags & IDF_UNKNOWN)
                {
                    scripterror("unknown command: %s", id->name);
                    freevalues(args, n);
                }
                else callalias(id, args, n, result);
                n = 0;
                convertvalue(result, ret);
                break;
            }
            case OP_CALLBYNAME:
                // A computed "local" goes on as the keyword does.
                n = callbyname(args, n, result, ret);
                // A result of 0 or more means a computed "local", whose identifiers now start at
                // slot 0 just as OP_LOCAL expects them.
                if(n < 0) { n = 0; break; }
                [[fallthrough]];
            case OP_LOCAL:
                // The inner run has already consumed this run's OP_END and converted the result,
                // so this level only undoes its own bookkeeping and returns instead of looping on.
                code = runlocal(code, args, n, result);
                resultslot = prevslot;
                rundepth--;
                return code;
        }
    }
}
