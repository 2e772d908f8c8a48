// Random script texts from a fixed seed: compiling and running any text ends
// without a crash, a leak or a read outside what it owns (the sanitizer build
// checks the last two).
#include "scripttest.h"

#include <random>

TEST(ScriptRandomText, AnyTextCompilesAndRuns)
{
    static const char *pieces[] = {
        "(", ")", "[", "]", "@", "@@", "$", "\"", "^", ";", "\n", " ", " ", " ", "//", "/", "\r", "=", " = ",
        "local ", "result ", "push ", "alias ", "nodebug ", "getalias ", "resetvar ", "echo ", "error ",
        "rz", "rz ", "rx", "ry", "arg1", "arg2", "arg3", "numargs", "dbgalias ", "0x1", "-.5", "7", "2.5", "99999999999",
        "rzalias", "[rz]", "[rzalias $arg1]", "(rzalias 1 2)", "$rx", "@rx", "@(rx)", "@[rx]", "\"q^\"", "^n",
    };
    const int numpieces = sizeof(pieces) / sizeof(pieces[0]);
    std::mt19937 rng(12345);
    evalint("alias rzalias [rzalias2 $arg2 $arg1]; alias rzalias2 [result [@arg1 @arg2]]; rx = ry; ry = 3");
    int savedbg = dbgalias;
    testing::internal::CaptureStdout();
    for(int round = 0; round < 3000; round++)
    {
        std::string text;
        int len = 1 + int(rng() % 40);
        for(int i = 0; i < len; i++) text += pieces[rng() % numpieces];
        scriptvalue v;
        evalvalue(text.c_str(), v);
        v.cleanup();
        // The scripts may define rz in terms of itself: keep it harmless.
        if(round % 50 == 0) evalint("alias rz [result rz]; dbgalias 4");
    }
    testing::internal::GetCapturedStdout();
    dbgalias = savedbg;
    // The script state is still sound afterwards.
    EXPECT_EQ(evalstr("alias rzcheck [result [ok @arg1]]; rzcheck fine"), "ok fine");
    EXPECT_EQ(numargs, 0);
    EXPECT_EQ(nodebugdepth, 0);
    EXPECT_EQ(curframe->alias, nullptr);
}
