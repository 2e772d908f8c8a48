// The compiler: statement forms, words, blocks with substitution, errors,
// and the layout of compiled words.
#include "scripttest.h"

static std::string lastjoined;
static int joinedcalls = 0;
static void joinone(char *s) { lastjoined = s; joinedcalls++; }
SCRIPTCOMMAND("cjoin", "s", joinone);

static std::vector<std::string> seenvalues;
static void collect(scriptvalue *args, int numargs)
{
    seenvalues.clear();
    for(int i = 0; i < numargs; i++)
        seenvalues.push_back(args[i].type == VAL_CODE ? "<code>" : args[i].gettext());
}
SCRIPTCOMMAND("ccollect", "e1V", collect);

TEST(ScriptCompiler, NumberStatements)
{
    struct { const char *text; int type; const char *value; } cases[] = {
        { "42", VAL_INT, "42" }, { "0x1F", VAL_INT, "31" }, { "010", VAL_INT, "8" }, { "4x2", VAL_STR, "4x2" },
        { "-.5x", VAL_STR, "-.5x" }, { "-7", VAL_INT, "-7" }, { "99999999999", VAL_INT, "1215752191" },
    };
    for(auto &c : cases)
    {
        scriptvalue v;
        evalvalue(c.text, v);
        EXPECT_EQ(v.type, c.type) << c.text;
        EXPECT_STREQ(v.gettext(), c.value) << c.text;
        v.cleanup();
    }
    // A sign or point needs a digit to make a number ("-" alone is a command name).
    for(const char *word : { "-", "+", ".", "-x", "+.", "-.x" }) EXPECT_FALSE(looksnumeric(word)) << word;
    for(const char *word : { "-1", "+.5", ".5", "7up" }) EXPECT_TRUE(looksnumeric(word)) << word;
    EXPECT_EQ(outputof("-x"), lines{ "unknown command: -x" });
}

TEST(ScriptCompiler, AssignmentForms)
{
    EXPECT_EQ(evalstr("assigned = 5; result $assigned"), "5");
    // No blank after '=': a call of assigned2 with the argument "=5".
    EXPECT_EQ(outputof("assigned2 =5"), lines{ "unknown command: assigned2" });
    EXPECT_EQ(evalstr("assigned = 5 [6]; result $assigned"), "5");
    EXPECT_EQ(evalstr("assigned =; result $assigned"), "");
    EXPECT_EQ(evalstr("assigned = x // comment\nresult $assigned"), "x");
    // A computed name.
    EXPECT_EQ(evalstr("which = computedtarget; $which = 7; result $computedtarget"), "7");
}

TEST(ScriptCompiler, TrailingStringJoinsTheRest)
{
    evalint("cjoin a b c");
    EXPECT_EQ(lastjoined, "a b c");
    std::string text = "cjoin";
    for(int i = 1; i <= 27; i++) text += " w" + std::to_string(i);
    joinedcalls = 0;
    evalint(text.c_str());
    std::string expect = "w1";
    for(int i = 2; i <= 26; i++) expect += " w" + std::to_string(i);
    EXPECT_EQ(lastjoined, expect);
    EXPECT_EQ(joinedcalls, 1);
}

TEST(ScriptCompiler, RepeatingSignatureTakes25)
{
    std::string text = "ccollect";
    for(int i = 1; i <= 30; i++) text += " [w" + std::to_string(i) + "]";
    evalint(text.c_str());
    EXPECT_EQ(seenvalues.size(), 25u);
    EXPECT_EQ(seenvalues[0], "<code>");
}

TEST(ScriptCompiler, CallByNameResolvesLater)
{
    uint *code = compilescript("definedlater 3");
    EXPECT_EQ(lines(capture([&] { scriptvalue r; runscriptcode(code + 1, r); r.cleanup(); })), lines{ "unknown command: definedlater" });
    evalint("alias definedlater [result [got@arg1]]");
    scriptvalue r;
    runscriptcode(code + 1, r);
    EXPECT_STREQ(r.gettext(), "got3");
    r.cleanup();
    releasecode(code);
}

TEST(ScriptCompiler, BlockSubstitution)
{
    evalint("subst = V");
    struct { const char *text, *value; } cases[] = {
        { "result [a @subst c]", "a V c" },
        { "result [[@subst]]", "[@subst]" },
        { "result [[@@subst]]", "[V]" },
        { "result [a @ b]", " b" },
        { "result [@(result x)y]", "xy" },
        { "result [@[subst]!]", "V!" },
        { "result [@\"subst\"]", "V" },
        { "result [a // gone\nb]", "a \nb" },
        { "result [\"// kept\"]", "\"// kept\"" },
        { "result [x\r\ny]", "x\ny" },
    };
    for(auto &c : cases) EXPECT_EQ(evalstr(c.text), c.value) << c.text;
    EXPECT_EQ(outputof("result [@@subst]"), lines{ "too many @s" });
    EXPECT_EQ(evalstr("nodebug [result [@@subst]]"), "V");
}

TEST(ScriptCompiler, ManySubstitutions)
{
    std::string text = "result [";
    std::string expect;
    for(int i = 0; i < 60; i++) { text += "@subst" + std::to_string(i % 3) + "-"; expect += std::to_string(i % 3) + "-"; }
    text += "]";
    evalint("subst0 = 0; subst1 = 1; subst2 = 2");
    EXPECT_EQ(evalstr(text.c_str()), expect);
}

TEST(ScriptCompiler, ParenthesesNest)
{
    EXPECT_EQ(evalstr("result (result (result (result deep)))"), "deep");
    EXPECT_EQ(evalstr("nestv = 4; result (result $nestv)"), "4");
    // A word's own brackets keep it whole.
    evalint("cjoin f(x) a[b]c");
    EXPECT_EQ(lastjoined, "f(x) a[b]c");
}

TEST(ScriptCompiler, LookupDefaults)
{
    // '$' followed by a blank where code is wanted: an empty block.
    EXPECT_EQ(evalstr("nodebug $ "), "(null)");
    EXPECT_EQ(evalstr("result $"), "(null)");
    // A builtin read as a value runs with defaults.
    EXPECT_EQ(evalstr("result $getvarmax"), "0");
}

TEST(ScriptCompiler, Errors)
{
    EXPECT_EQ(outputof("result 1 )"), lines{ "unexpected \")\"" });
    EXPECT_EQ(outputof("result (result 1"), lines{ "missing \")\"" });
    EXPECT_EQ(outputof("result [abc"), lines{ "missing \"]\"" });
    // Compiling goes on after the error.
    EXPECT_EQ(evalstr("result 1 ); result 2"), "2");
    // An unterminated quote ends with its line.
    EXPECT_EQ(evalstr("cjoin \"open quote\nresult after"), "after");
    EXPECT_EQ(lastjoined, "open quote");
}

TEST(ScriptCompiler, CommentsAndSeparators)
{
    EXPECT_EQ(evalstr("result a // comment ; result b\n"), "a");
    EXPECT_EQ(evalstr("result a; result b"), "b");
    evalint("cjoin x/y");
    EXPECT_EQ(lastjoined, "x/y");
}

static float floatsseen[3];
static void cfloatcmd(float *a, float *b, float *c) { floatsseen[0] = *a; floatsseen[1] = *b; floatsseen[2] = *c; }
SCRIPTCOMMAND("cfloat", "fff", cfloatcmd);
static int intsseen[2];
static void cintcmd(int *a, int *b) { intsseen[0] = *a; intsseen[1] = *b; }
SCRIPTCOMMAND("cint", "ii", cintcmd);

// Constants of every size that the compiler stores in different ways reach
// the program unchanged, as results and as arguments.
TEST(ScriptCodeLayout, ConstantsKeepTheirValues)
{
    for(int v : { 0, 1, -1, 255, 256, 8388607, 8388608, -8388608, -8388609, 2147483647, -2147483647 - 1 })
    {
        std::string text = std::to_string(v);
        EXPECT_EQ(evalint(("result " + text).c_str()), v) << v;
        EXPECT_EQ(evalint(text.c_str()), v) << v;
        evalint(("cint " + text + " " + text).c_str());
        EXPECT_EQ(intsseen[0], v);
        EXPECT_EQ(intsseen[1], v);
    }
    struct { const char *text; float a, b, c; } floats[] = {
        { "cfloat 2.0 2.5 1e10", 2.0f, 2.5f, 1e10f },
        { "cfloat -0.5 0 8388609", -0.5f, 0.0f, 8388609.0f },
        { "cfloat 1e-8 -3 0.1", 1e-8f, -3.0f, 0.1f },
    };
    for(auto &f : floats)
    {
        evalint(f.text);
        EXPECT_EQ(floatsseen[0], f.a) << f.text;
        EXPECT_EQ(floatsseen[1], f.b) << f.text;
        EXPECT_EQ(floatsseen[2], f.c) << f.text;
    }
    // Texts of every length around the word size, with bytes that look like
    // instructions, come back whole.
    for(int len = 0; len <= 9; len++)
    {
        std::string text;
        for(int i = 0; i < len; i++) text += "a\x04\x03z"[i % 4];
        EXPECT_EQ(evalstr((std::string("result ") + quotestring(text.c_str())).c_str()), text) << len;
        EXPECT_EQ(evalstr(("result [" + text + "]").c_str()), text) << len;
    }
}

TEST(ScriptCodeLayout, InnerBlocksFindTheirHeader)
{
    uint *code = compilescript("ccollect [ccollect [ccollect [c]]]");
    // Word 1 is the outer inner block; its body starts two words later.
    ASSERT_EQ(codeop(code[1]), OP_BLOCK);
    ASSERT_EQ(codeop(code[2]), OP_BLOCKOFFSET);
    EXPECT_EQ(codeoperand(code[2]), 3u);
    int blockend = 2 + int(codeoperand(code[1]));
    EXPECT_EQ(codeop(code[blockend]), OP_COMMANDLIST);
    EXPECT_EQ(codeop(code[blockend + 1]), OP_END);
    // Every inner block, at any depth, counts on the same header.
    int inner = 0;
    for(int i = 2; i < blockend; i++)
        if(codeop(code[i]) == OP_BLOCKOFFSET)
        {
            inner++;
            addcoderef(code + i + 1);
            EXPECT_EQ(codeoperand(code[0]), 2u);
            releasecode(code + i + 1);
        }
    EXPECT_EQ(inner, 3);
    EXPECT_EQ(codeoperand(code[0]), 1u);
    // A word that is neither header nor block start changes nothing.
    addcoderef(code + 4);
    EXPECT_EQ(codeoperand(code[0]), 1u);
    releasecode(code);
}

TEST(ScriptCodeLayout, QuoteStringRoundTrips)
{
    const char *texts[] = { "plain", "tab\there", "quote\"inside", "caret^", "nl\nff\f", "", "cr\r\"; echo injected" };
    for(const char *t : texts)
    {
        std::string script = std::string("result ") + quotestring(t);
        EXPECT_EQ(evalstr(script.c_str()), t);
    }
    // A quoted text with a carriage return, read back as a statement of its
    // own, runs nothing that was inside it.
    EXPECT_EQ(evalstr((std::string("result ") + quotestring("x\r\n\rresult 1")).c_str()), "x\r\n\rresult 1");
}

TEST(ScriptCompiler, HostileNestingEndsTheCompile)
{
    for(const char *open : { "(", "$", "[@(" })
    {
        std::string text = "result ";
        for(int i = 0; i < 200000; i++) text += open;
        lines out = outputof(text.c_str());
        ASSERT_FALSE(out.empty()) << open;
        EXPECT_EQ(out[0], "script nested too deeply");
        // What did compile runs as far as it can and reports its own errors.
    }
    // Ordinary nesting is untouched.
    std::string text = "result ";
    for(int i = 0; i < 100; i++) text += "(result ";
    text += "deep";
    for(int i = 0; i < 100; i++) text += ")";
    EXPECT_EQ(evalstr(text.c_str()), "deep");
}
