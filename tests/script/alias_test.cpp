// Aliases, arguments, push, nodebug and the alias stack after errors.
#include "scripttest.h"

// nest1 calls nest2 ... nestN, which raises an error.
static void definenest(int depth)
{
    // With depth 1 the loop does not run and nest1 fails itself. Each call redefines nest1 up to
    // the given depth, so a shorter chain after a longer one does not run on into old aliases.
    for(int i = 1; i < depth; i++)
        evalint(("alias nest" + std::to_string(i) + " [nest" + std::to_string(i + 1) + "]").c_str());
    evalint(("alias nest" + std::to_string(depth) + " [error-here-no-such-command]").c_str());
}

TEST(ScriptAlias, StackLinesAfterAnError)
{
    // dbgalias limits the stack lines. When the stack is deeper than that, the last line goes to
    // the outermost call, marked with "..": depth 6 with a limit of 4 prints 6, 5, 4 and then 1.
    // At depth 4 nothing is left out, so there are no dots.
    struct { int depth, dbg; lines expect; } cases[] = {
        { 6, 4, { "unknown command: error-here-no-such-command", "  6) nest6", "  5) nest5", "  4) nest4", "  ..1) nest1" } },
        { 4, 4, { "unknown command: error-here-no-such-command", "  4) nest4", "  3) nest3", "  2) nest2", "  1) nest1" } },
        { 6, 1, { "unknown command: error-here-no-such-command", "  ..1) nest1" } },
        { 1, 1, { "unknown command: error-here-no-such-command", "  1) nest1" } },
        { 6, 0, { "unknown command: error-here-no-such-command" } },
    };
    for(auto &c : cases)
    {
        definenest(c.depth);
        dbgalias = c.dbg;
        EXPECT_EQ(outputof("nest1"), c.expect) << "depth " << c.depth << " dbgalias " << c.dbg;
    }
    // Later tests share this variable, and RefusedAssignments expects to find 4.
    dbgalias = 4;
    // Outside any call: the error line alone.
    EXPECT_EQ(outputof("error-here-no-such-command"), lines{ "unknown command: error-here-no-such-command" });
}

TEST(ScriptAlias, ArgumentsAreLocalToTheCall)
{
    evalint("arg3 = outer");
    // Two arguments are passed, so arg3 is unbound in the call and reads empty instead of showing
    // the outer value.
    EXPECT_EQ(evalstr("alias argprobe [result $arg3]; argprobe a b"), "");
    // The assignment binds arg3 for this call only, which is why the next line still finds
    // "outer".
    EXPECT_EQ(evalstr("alias argprobe [arg3 = inner; result $arg3]; argprobe a b"), "inner");
    EXPECT_EQ(evalstr("result $arg3"), "outer");
    EXPECT_EQ(evalstr("alias argprobe [result $arg2]; argprobe a b"), "b");
    EXPECT_EQ(evalstr("alias argprobe [result $numargs]; argprobe a b c"), "3");
    EXPECT_EQ(evalint("result $numargs"), 0);
    // Nested calls each see their own arguments.
    EXPECT_EQ(evalstr("alias argouter [argprobe2 x; result $arg1]; alias argprobe2 [result $arg1]; argouter y"), "y");
    // Assigning an unbound argument through setalias binds it in the call too.
    EXPECT_EQ(evalstr("alias argprobe [alias arg4 set; result $arg4]; argprobe a"), "set");
    EXPECT_EQ(evalstr("result $arg4"), "");
}

TEST(ScriptAlias, MissingArgumentsReadEmpty)
{
    // The inner block is substituted when missingargs runs, not when it is defined, so @arg1 sees
    // the call's argument.
    EXPECT_EQ(evalstr("alias missingargs [result [<@arg1|@arg2>]]; missingargs a"), "<a|>");
}

TEST(ScriptAlias, TopLevelArgumentIsOrdinary)
{
    EXPECT_EQ(evalstr("arg1 = hello; result $arg1"), "hello");
    // The call binds arg1 to "inner" and must put the top-level value back when it returns.
    EXPECT_EQ(evalstr("alias topprobe [result $arg1]; topprobe inner; result $arg1"), "hello");
}

TEST(ScriptAlias, Push)
{
    evalint("pushed = old");
    EXPECT_EQ(evalstr("push pushed new [result $pushed]"), "new");
    EXPECT_EQ(evalstr("result $pushed"), "old");
    // Not an alias, or an argument alias: the body does not run.
    evalint("pushran = 0");
    // The three targets are an argument alias, a builtin variable and a command. If push accepted
    // one of them, its body would set pushran to 1.
    evalint("push arg1 x [pushran = 1]");
    evalint("push dbgalias 3 [pushran = 1]");
    evalint("push push 3 [pushran = 1]");
    EXPECT_EQ(evalstr("result $pushran"), "0");
}

TEST(ScriptAlias, NodebugSilencesErrors)
{
    EXPECT_TRUE(outputof("nodebug [no-such-command-here; nodebug [also-missing]]").empty());
    EXPECT_EQ(evalstr("nodebug [result 5]"), "5");
    // The nested blocks must undo each step they added. A count left above 0 would silence the
    // errors that later tests look for.
    EXPECT_EQ(nodebugdepth, 0);
}

TEST(ScriptAlias, EchoAndError)
{
    // echo gets separate words and joins them with one blank, so the double blank is lost.
    EXPECT_EQ(outputof("echo hello  there 5"), lines{ "hello there 5" });
    definenest(2);
    evalint("alias nest2 [error custom message]");
    // An error raised by the error command prints its message alone, without stack lines, although
    // it comes from two calls deep.
    EXPECT_EQ(outputof("nest1"), lines{ "custom message" });
}

TEST(ScriptAlias, RefusedAssignments)
{
    EXPECT_EQ(outputof("alias dbgalias 3"), lines{ "cannot redefine builtin dbgalias with an alias" });
    EXPECT_EQ(dbgalias, 4);
    EXPECT_EQ(outputof("alias 5x 3"), lines{ "cannot alias number 5x" });
    // The refusal must not leave an identifier behind under the bad name.
    EXPECT_EQ(findident("5x"), nullptr);
}

TEST(ScriptAlias, AssignmentTakesScriptFlags)
{
    scriptflags = SCRIPT_PERSISTENT;
    evalint("flaggedalias = 1");
    // Reset at once, since each assignment takes the flags in force at that moment. The second
    // assignment below shows it by dropping the persistent flag.
    scriptflags = 0;
    EXPECT_EQ(findident("flaggedalias")->flags, IDF_PERSISTENT);
    evalint("flaggedalias = 2");
    EXPECT_EQ(findident("flaggedalias")->flags, 0);
    // A lookup of an undefined name makes an unknown alias; assigning clears it.
    evalint("result $laterdefined");
    EXPECT_TRUE(findident("laterdefined")->flags & IDF_UNKNOWN);
    evalint("laterdefined = x");
    EXPECT_FALSE(findident("laterdefined")->flags & IDF_UNKNOWN);
}

TEST(ScriptAlias, AliasTextAndGetAlias)
{
    evalint("textalias = 12; floatalias = (result 2.5)");
    EXPECT_STREQ(aliastext("textalias"), "12");
    // A builtin and an unknown name both give an empty text, not a null pointer.
    EXPECT_STREQ(aliastext("dbgalias"), "");
    EXPECT_STREQ(aliastext("nosuchaliasname"), "");
    EXPECT_EQ(evalstr("getalias textalias"), "12");
    setaliasstring("textalias", "set from code");
    EXPECT_EQ(evalstr("result $textalias"), "set from code");
}

TEST(ScriptAlias, LocalRestoresAfterTheBlock)
{
    evalint("localx = outer");
    EXPECT_EQ(evalstr("alias localprobe [local localx; localx = inner; result $localx]; localprobe"), "inner");
    EXPECT_EQ(evalstr("result $localx"), "outer");
    // A value assigned inside is freed at the end; the alias is null meanwhile,
    // so calling it does nothing.
    EXPECT_TRUE(outputof("alias localprobe [local localx; localx]; localprobe").empty());
    // Inside the block the alias reads empty until it is assigned; the outer value does not show
    // through.
    EXPECT_EQ(evalstr("alias localprobe [local localx; result $localx]; localprobe"), "");
    EXPECT_EQ(evalstr("result $localx"), "outer");
    // The same alias named twice comes back right.
    EXPECT_EQ(evalstr("alias localprobe [local localx localx; localx = 2]; localprobe; result $localx"), "outer");
}

static std::string seen;
static void writearg6()
{
    // Asks for arg6 from C++ while a script call is running. That call passed no arguments, so the
    // write has to bind arg6 in the call and leave the global one alone.
    identifier *id = identforwrite("arg6", 0);
    scriptvalue v;
    v.setstr(dupstring("written"));
    replacealiasvalue(id, v);
    // Read before the command returns, while the call's binding is still in place.
    seen = aliastext("arg6");
}
SCRIPTCOMMAND("writearg6", "", writearg6);

TEST(ScriptAlias, IdentForWriteBindsInTheCall)
{
    evalint("arg6 = global6");
    EXPECT_EQ(evalstr("alias writer [writearg6; result $arg6]; writer"), "written");
    EXPECT_EQ(seen, "written");
    EXPECT_EQ(evalstr("result $arg6"), "global6");
}

TEST(ScriptAliasDeathTest, FreeAliasesLeavesNothingHeld)
{
    // Gives the clean-up both kinds of content to free: an alias holding only text, and one that
    // has been called and so may hold compiled code.
    evalint("heldalias = [some text]; alias heldcalled [result 1]; heldcalled");
    // The block runs in a child process, so freeing every alias there does not touch the tests
    // that follow, and the exit code carries the result back.
    EXPECT_EXIT(
        {
            freealiases();
            bool clean = true;
            growarray<identifier *> &list = identlist();
            for(int i = 0; i < list.length(); i++)
            {
                identifier *id = list[i];
                if(id->kind != ID_ALIAS) continue;
                // The identifiers stay in the list after the clean-up, so each alias is checked
                // for an empty name, code and value.
                if(id->name || id->code || id->value.type != VAL_NULL) clean = false;
            }
            // Lookups after the clean-up read nothing freed.
            if(findident("heldalias")) clean = false;
            exit(clean ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
