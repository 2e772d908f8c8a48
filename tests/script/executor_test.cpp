// The executor and builtin calls.
#include "scripttest.h"

#include <algorithm>

static std::vector<std::string> got;
static void record(const std::string &s) { got.push_back(s); }

static void iicmd(int *a, int *b) { got.clear(); record(std::to_string(*a)); record(std::to_string(*b)); }
SCRIPTCOMMAND("xii", "ii", iicmd);
static void bcmd(int *a) { got.clear(); record(std::to_string(*a)); }
SCRIPTCOMMAND("xb", "b", bcmd);
static void sncmd(char *s, int *n) { got.clear(); record(s); record(std::to_string(*n)); resultint(*n); }
SCRIPTCOMMAND("xsn", "sN", sncmd);
static void listcmd(scriptvalue *args, int n)
{
    got.clear();
    for(int i = 0; i < n; i++)
    {
        const char *types[] = { "null", "int", "float", "str", "any", "code", "macro", "ident" };
        record(std::string(types[args[i].type]) + ":" + (args[i].type == VAL_IDENT ? args[i].id->name : args[i].gettext()));
    }
}
SCRIPTCOMMAND("xat", "si1V", listcmd);
SCRIPTCOMMAND("xcond", "ee2V", listcmd);
SCRIPTCOMMAND("xand", "e1V", listcmd);
static void keycmd(char *s, int *down) { got.clear(); record(s); record(std::to_string(*down)); }
SCRIPTCOMMAND("xkey", "sD", keycmd);
static void idcmd(identifier *id, identifier *self) { got.clear(); record(id->name); record(self->name); }
SCRIPTCOMMAND("xid", "r$", idcmd);
static void textcmd(char *s) { got.clear(); record(s); }
SCRIPTCOMMAND("xtext", "C", textcmd);
static void docmd(const uint *body) { runcodeintoresult(body); }
SCRIPTCOMMAND("xdo", "e", docmd);
FLOATVAR(exectestfloat, 0, 1, 10);
STRINGVAR(execteststring, "");

// Each call made directly ("xii 7") and through a computed name
// ("cmdname = xii; $cmdname 7"): the compiler converts a direct call's
// arguments, the executor a computed call's, and both must agree except where
// a row says otherwise.
TEST(ScriptBuiltinCalls, DirectAndComputedCalls)
{
    struct row { const char *command, *args; lines direct, computed; };
    const row rows[] = {
        { "xii", "x 5", { "0", "5" }, { "0", "5" } },
        { "xii", "7", { "7", "0" }, { "7", "0" } },
        { "xii", "0x10 2.9", { "16", "2" }, { "16", "2" } },
        { "xb", "", { "-2147483648" }, { "-2147483648" } },   // a missing "b" argument
        { "xb", "3", { "3" }, { "3" } },
        { "xsn", "", { "", "0" }, { "", "0" } },              // "N": the number of arguments given
        { "xsn", "word", { "word", "1" }, { "word", "1" } },
        // A direct call's block is a macro; a computed call has only values.
        { "xat", "list 1 0x2 3x", { "macro:list", "int:1", "int:2", "int:3" }, { "str:list", "int:1", "int:2", "int:3" } },
        { "xkey", "hello", { "hello", "0" }, { "hello", "0" } }, // "D" outside a key press: 0
        { "xid", "someidentname", { "someidentname", "xid" }, { "someidentname", "xid" } },
        { "xid", "", { "//dummy", "xid" }, { "//dummy", "xid" } },
        { "xtext", "x 3", { "x 3" }, { "x 3" } },
        { "xtext", "a 1 (result 2.5) [b c]", { "a 1 2.5 b c" }, { "a 1 2.5 b c" } },
    };
    for(const row &r : rows)
    {
        std::string args = r.args[0] ? std::string(" ") + r.args : "";
        got.clear();
        evalint((r.command + args).c_str());
        EXPECT_EQ(got, r.direct) << r.command << args;
        got.clear();
        evalint((std::string("cmdname = ") + r.command + "; $cmdname" + args).c_str());
        EXPECT_EQ(got, r.computed) << "computed " << r.command << args;
    }
    EXPECT_EQ(evalint("result $xsn"), -1);
}

TEST(ScriptBuiltinCalls, RepeatingSignatures)
{
    // A computed call of "ee2V" with three values gets exactly three.
    evalint("cmdname = xcond; $cmdname a b c");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "code:");
    // At most 25 values reach a repeating signature.
    std::string text = "xand";
    for(int i = 0; i < 30; i++) text += " w" + std::to_string(i);
    evalint(text.c_str());
    EXPECT_EQ(got.size(), 25u);
    evalint(("cmdname = xand; $cmdname" + text.substr(4)).c_str());
    EXPECT_EQ(got.size(), 25u);
}

TEST(ScriptExecutor, RecursionLimit)
{
    evalint("alias recurse [recurse]");
    lines out = outputof("recurse; result after");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "exceeded recursion limit");
    EXPECT_EQ(std::count(out.begin(), out.end(), "exceeded recursion limit"), 1);
    // The program goes on: the enclosing runs continue.
    EXPECT_EQ(evalstr("nodebug [recurse]; result after"), "after");
}

TEST(ScriptExecutor, RefusedRunSkipsConstants)
{
    // At the limit every run is skipped: its constants and blocks must be
    // stepped over, not run as words.
    // Payload words chosen to look like an end (0x..04) or a nested run (0x..03)
    // when read as instructions: 2130706436 is 0x7F000004, 'D' is 0x44, 'C' 0x43.
    evalint("alias deepskip [xii 2130706436 (result 8388608); result [DDDD long string]; xdo [CCCC; xii 1 2]; cfloat 2.5 1e10 -3; deepskip]");
    got.clear();
    EXPECT_EQ(evalstr("nodebug [deepskip]; result ok"), "ok");
    // The deepest level that runs is the last to call xii: its nested
    // (result 8388608) was refused and gives null, and the words after each
    // refused run were read from the right place.
    // (The levels above it got 8388608 from the nested run.)
    EXPECT_EQ(got, lines({ "2130706436", "0" }));
}

TEST(ScriptExecutor, ComputedFirstWord)
{
    EXPECT_EQ(evalint("(result 3)"), 3);
    EXPECT_EQ(evalstr("(result \"7 8\")"), "7 8");
    EXPECT_EQ(outputof("(result \"\")"), lines{ "unknown command: " });
    EXPECT_EQ(outputof("(result nothingnamedthis)"), lines{ "unknown command: nothingnamedthis" });
}

TEST(ScriptExecutor, UnboundArgumentCalledByNameDoesNothing)
{
    evalint("arg5 = [result wrong]");
    EXPECT_EQ(evalstr("alias unboundcall [(result arg5)]; unboundcall a"), "(null)");
}

// A body that creates many identifiers moves the table's array while the call
// runs: the arguments it bound are still given back afterwards.
TEST(ScriptExecutor, ArgumentsRestoredAfterTheTableGrows)
{
    evalint("arg1 = outer1; arg3 = outer3");
    evalint("alias growtable [arg3 = inner3; loop j 3000 [alias (concatword growident $j) $j]; result $arg1]");
    EXPECT_EQ(evalstr("growtable inner1"), "inner1");
    EXPECT_EQ(evalstr("result $growident2999"), "2999");
    EXPECT_EQ(evalstr("concat $arg1 $arg3"), "outer1 outer3");
}

TEST(ScriptExecutor, RedefiningARunningAlias)
{
    evalint("alias selfdef [alias selfdef [result second]; result first]");
    EXPECT_EQ(evalstr("selfdef"), "first");
    EXPECT_EQ(evalstr("selfdef"), "second");
}

TEST(ScriptExecutor, UnknownLookups)
{
    EXPECT_EQ(outputof("result $neverdefinedname"), lines{ "unknown alias lookup: neverdefinedname" });
    EXPECT_EQ(outputof("neverdefinedname"), lines{ "unknown command: neverdefinedname" });
    EXPECT_EQ(outputof("result $[computed-unknown-name]"), lines{ "unknown alias lookup: computed-unknown-name" });
}

// Each kind of variable, set and printed by its name and by a computed name.
TEST(ScriptExecutor, VariablesDirectAndByComputedName)
{
    struct row { const char *name, *set, *value, *printed; };
    const row rows[] = {
        { "dbgalias", "6", "6", "dbgalias = 6" },
        { "exectestfloat", "2.5", "2.5", "exectestfloat = 2.5" },
        { "exectestfloat", "1", "1.0", "exectestfloat = 1.0" },
        { "execteststring", "[two words]", "two words", "execteststring = \"two words\"" },
    };
    for(const row &r : rows)
    {
        for(bool computed : { false, true })
        {
            std::string name = computed ? "$varname" : r.name;
            evalint((std::string("varname = ") + r.name).c_str());
            evalint((name + " " + r.set).c_str());
            EXPECT_EQ(evalstr((std::string("result $[") + r.name + "]").c_str()), r.value) << r.name << " " << computed;
            EXPECT_EQ(evalstr((std::string("result $") + r.name).c_str()), r.value) << r.name << " " << computed;
            EXPECT_EQ(outputof(name.c_str()), lines{ r.printed }) << r.name << " " << computed;
        }
    }
    EXPECT_EQ(dbgalias, 6);
    EXPECT_EQ(exectestfloat, 1.0f);
    EXPECT_STREQ(execteststring, "two words");
    evalint("dbgalias 0");
}

TEST(ScriptExecutor, LocalByComputedName)
{
    evalint("lname = outerval");
    EXPECT_EQ(evalstr("alias lprobe [kw = local; $kw lname; lname = innerval; result $lname]; lprobe"), "innerval");
    EXPECT_EQ(evalstr("result $lname"), "outerval");
}

TEST(ScriptExecutor, ResultTypes)
{
    scriptvalue v;
    evalvalue("result (result 5)", v);
    EXPECT_EQ(v.type, VAL_STR); // 't' from a parenthesised word: run result kept, here the text "5"
    v.cleanup();
    evalvalue("xdo [result 2.5]", v);
    EXPECT_STREQ(v.gettext(), "2.5");
    v.cleanup();
    EXPECT_EQ(evalint("result 1.9"), 1);
    EXPECT_EQ(evalint("result 0x10"), 16);
    EXPECT_EQ(evalint("cjoinnothing = 1"), 0);
    EXPECT_EQ(evalstring("cjoinnothing = 1"), nullptr);
}

TEST(ScriptEntryPoints, TruthAndStrings)
{
    EXPECT_FALSE(evalbool("result 0.0"));
    EXPECT_TRUE(evalbool("result 0.5"));
    EXPECT_FALSE(evalbool("entrynull = 1"));
    uint *code = compilescript("result 0x10");
    EXPECT_EQ(runcodeint(code + 1), 16);
    EXPECT_TRUE(runcodebool(code + 1));
    char *s = runcodestring(code + 1);
    EXPECT_STREQ(s, "0x10");
    free(s);
    releasecode(code);
    s = evalstring("result 2.0");
    EXPECT_STREQ(s, "2.0");
    free(s);
}
