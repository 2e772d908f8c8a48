// The identifier table and registration.
#include "scripttest.h"

#include <unistd.h>

// Registered before the table may exist: static initialisers of this file.
static int queuedvar = 0;
// The arguments run minimum, default, maximum, then flags. The tests below expect 0, 7 and 10
// back, so no script may assign this variable before they run.
INTVARF(identtestvar, 0, 7, 10, IDF_PERSISTENT);
FLOATVAR(identtestfloat, 0.5f, 1, 2);
STRINGVAR(identteststring, "hello");
static int firstcalls = 0, secondcalls = 0;
static void firstfn() { firstcalls++; }
static void secondfn() { secondcalls++; }
// Two functions claim one name, each with its own counter, so a call shows which registration the
// table kept. Initialisers within one source file run in order of definition, so firstfn comes
// first.
SCRIPTCOMMAND("identtwice", "", firstfn);
SCRIPTCOMMAND("identtwice", "", secondfn);

TEST(ScriptIdent, ArgumentAliasesComeFirst)
{
    growarray<identifier *> &list = identlist();
    // The 25 argument aliases and the dummy fill indices 0 to 25. The assertion ends the test
    // before the loop could index past a shorter list.
    ASSERT_GT(list.length(), 26);
    for(int i = 0; i < 25; i++)
    {
        EXPECT_EQ(list[i]->name, "arg" + std::to_string(i + 1));
        EXPECT_EQ(list[i]->kind, ID_ALIAS);
        EXPECT_TRUE(list[i]->flags & IDF_ARGUMENT);
    }
    EXPECT_STREQ(list[25]->name, "//dummy");
    EXPECT_EQ(list[25], dummyident);
    // numargs was queued by the initialiser after what other files queued.
    identifier *numargsid = findident("numargs");
    // An assertion, not an expectation, because the next lines dereference the pointer.
    ASSERT_NE(numargsid, nullptr);
    EXPECT_GT(numargsid->index, 25);
    EXPECT_TRUE(numargsid->flags & IDF_READONLY);
}

TEST(ScriptIdent, RegisteredVariablesHoldDefaults)
{
    EXPECT_EQ(identtestvar, 7);
    EXPECT_FLOAT_EQ(identtestfloat, 1);
    EXPECT_STREQ(identteststring, "hello");
    EXPECT_EQ(intvarmin("identtestvar"), 0);
    EXPECT_EQ(intvarmax("identtestvar"), 10);
    EXPECT_EQ(intvarvalue("identtestvar"), 7);
    EXPECT_FLOAT_EQ(floatvarmin("identtestfloat"), 0.5f);
    EXPECT_FLOAT_EQ(floatvarmax("identtestfloat"), 2);
    // The wrong kind or no variable at all reads as 0.
    EXPECT_EQ(intvarmin("identtestfloat"), 0);
    EXPECT_EQ(intvarmax("nosuchvariable"), 0);
    EXPECT_FLOAT_EQ(floatvarmin("identtestvar"), 0);
    EXPECT_EQ(evalint("getvarmax identtestvar"), 10);
    EXPECT_EQ(evalstr("getfvarmin identtestfloat"), "0.5");
    // The script command follows the same rule as the C++ call: a float variable has no integer
    // minimum to report.
    EXPECT_EQ(evalint("getvarmin identtestfloat"), 0);
    (void)queuedvar;
}

TEST(ScriptIdent, RegisteringTwiceKeepsTheFirst)
{
    // The exact count of 1 holds only while nothing else calls identtwice.
    evalint("identtwice");
    EXPECT_EQ(firstcalls, 1);
    EXPECT_EQ(secondcalls, 0);
}

TEST(ScriptIdent, NumberLikeNamesAreRefused)
{
    // A name is refused if it starts, after an optional sign, with a digit or with a point and a
    // digit. So "-2x" and "+.5" fail, while "-." passes because no digit follows the point.
    struct { const char *name; bool refused; } cases[] = {
        { "1abc", true }, { "+1", true }, { "-2x", true }, { "+.5", true }, { ".5", true }, { "-.5", true },
        { "+", false }, { ".", false }, { "-a", false }, { "a1", false }, { "-.", false },
    };
    for(auto &c : cases)
    {
        lines out = capture([&] {
            // A refused name yields the shared dummyident, not null, so callers must compare
            // against it. Accepted names stay in the table as real aliases.
            identifier *id = findoraddalias(c.name, 0);
            EXPECT_EQ(id == dummyident, c.refused) << c.name;
        });
        if(c.refused) EXPECT_EQ(out, lines{ "number " + std::string(c.name) + " is not a valid identifier name" });
        else EXPECT_TRUE(out.empty()) << c.name;
    }
}

static void hasarg3cmd() { resultint(hasident("arg3") ? 1 : 0); }
static void readarg3cmd() { resultint(identforread("arg3") ? 1 : 0); }
SCRIPTCOMMAND("hasarg3", "", hasarg3cmd);
SCRIPTCOMMAND("readarg3", "", readarg3cmd);

TEST(ScriptIdent, UnboundArgumentsExistButAreNotReadable)
{
    // At top level every argument alias is bound: an ordinary alias.
    EXPECT_EQ(evalint("readarg3"), 1);
    // Two arguments leave arg3 unbound during the call: hasident still finds it, while
    // identforread below gives null until a third argument is passed.
    EXPECT_EQ(evalint("alias identcall [hasarg3]; identcall a b"), 1);
    EXPECT_EQ(evalint("alias identcall [readarg3]; identcall a b"), 0);
    EXPECT_EQ(evalint("alias identcall [readarg3]; identcall a b c"), 1);
}

// Never called here: these tests look only at what registration makes of the signature.
static void nothing(void **) {}

TEST(ScriptIdent, SignatureCounting)
{
    // Bit n of argmask stands for argument n, counted from 0. Among these letters s, e, r and $
    // set their bit, while i, N and t take a position without setting one. So "sieN" gives bits 0
    // and 2, which is 5.
    struct { const char *sig; uint mask; } cases[] = {
        { "iN$", 1u << 2 }, { "C", 0 }, { "sieN", (1u << 0) | (1u << 2) }, { "rte", (1u << 0) | (1u << 2) },
    };
    for(auto &c : cases)
    {
        std::string name = std::string("sigtest_") + c.sig;
        // The copy is not freed, so the registered name outlives the local string, which dies at
        // the end of each turn.
        registercommand(strdup(name.c_str()), nothing, c.sig);
        identifier *id = findident(name.c_str());
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->argmask, c.mask) << c.sig;
    }
    // Repeats count up to 25 arguments.
    registercommand("sigtest_e1V", nothing, "e1V");
    // The single letter e repeats over all 25 positions, which sets bits 0 to 24.
    EXPECT_EQ(findident("sigtest_e1V")->argmask, (1u << 25) - 1);
    registercommand("sigtest_ite2V", nothing, "ite2V");
    uint expect = 0;
    // The last two letters repeat after the leading i: t falls on 1, 3, 5 and so on, e on 2, 4, up
    // to 24. Only the e positions set bits.
    for(int i = 2; i <= 24; i += 2) expect |= 1u << i;
    EXPECT_EQ(findident("sigtest_ite2V")->argmask, expect);
    registercommand("sigtest_si1V", nothing, "si1V");
    // The repeated i sets no bits, so only the leading s at position 0 remains.
    EXPECT_EQ(findident("sigtest_si1V")->argmask, 1u);
}

// The fatal-error routine writes to the log (standard output here): the
// death tests read standard error, so the child sends one to the other.
#define FATALREGISTRATION(statement) { dup2(2, 1); statement; }

TEST(ScriptIdentDeathTest, BadSignaturesAreFatal)
{
    // Nine letters, and the message reports that count. ExitedWithCode(1) accepts an ordinary exit
    // only, so a crash or an abort would fail the test.
    EXPECT_EXIT(FATALREGISTRATION(registercommand("toomany", nothing, "iiiiiiiii")), testing::ExitedWithCode(1),
                "builtin toomany declared with too many args: 9");
    EXPECT_EXIT(FATALREGISTRATION(registercommand("badletter", nothing, "iq")), testing::ExitedWithCode(1),
                "builtin badletter declared with illegal type: iq");
    // A repeat over no counted letter would never end.
    EXPECT_EXIT(FATALREGISTRATION(registercommand("badrepeat", nothing, "C1")), testing::ExitedWithCode(1),
                "builtin badrepeat declared with illegal type: C1");
}

static void twoints(int *, int *) {}

TEST(ScriptIdentDeathTest, FunctionMustMatchItsSignature)
{
    // The signature has three letters but the function takes two pointers; the message gives the
    // function's own count.
    EXPECT_EXIT(FATALREGISTRATION(REGISTERCOMMAND("mismatch", "iii", twoints)), testing::ExitedWithCode(1), "mismatch takes 2 parameters");
}

// Two definitions from one macro line.
#define TWOCOMMANDS(a, b) DEFCOMMAND(a, "i", (int *n), resultint(*n + 1)); DEFCOMMAND(b, "i", (int *n), resultint(*n + 2))
// Both definitions expand with the same __LINE__, so helper names built from the line number alone
// would collide here.
TWOCOMMANDS("identplus1", "identplus2");

TEST(ScriptIdent, DefinitionsShareALine)
{
    // The different offsets prove that each name reaches its own body: 1 + 1 and 1 + 2.
    EXPECT_EQ(evalint("identplus1 1"), 2);
    EXPECT_EQ(evalint("identplus2 1"), 3);
}
