// Control-flow builtins and list loops run as script text.
#include "scriptrun.h"

namespace {

TEST(ControlFlow, ConditionsAndChoices)
{
    const scriptcase cases[] = {
        {"if \"0.0\" [result a] [result b]", "b"},
        {"if x [result a] [result b]", "a"},
        {"if 0 [result a]", "<null>"},
        {"if (+ 1 1) [+ 2 3]", "5"},
        {"do [result inner]", "inner"},
        {"cond [= 1 0] [result a] [result c]", "c"},
        {"cond [= 1 0] [result a]", "<null>"},
        {"cond [= 1 0] [result a] [= 1 1] [result b] [result c]", "b"},
        {"cond", "<null>"},
        {"case 2 1 [result a] 2 [result b]", "b"},
        {"case 5 () [result d] 5 [result e]", "d"},
        {"case 3 1 [result a] [result z]", "<null>"},
        {"case 3 1 [result a] () [result z]", "z"},
        {"case 0 x [result a]", "a"},
        {"case 1", "<null>"},
        {"cases (+f 1 0.5) 1.5 [result y] 1 [result n]", "y"},
        {"cases abc abd [result n] abc [result y]", "y"},
        {"cases \"\" x [result n] \"\" [result y]", "y"},
        {"casef 1 \"1.0\" [result y]", "y"},
        {"casef 1 0x1 [result y]", "y"},
        {"casef 0.5 1 [result n] 0.5 [result y]", "y"},
        // a missing block is an empty one, whose result is null
        {"&&", "<null>"},
        {"&& [result 1] []", "<null>"},
        {"&& [result 1] [result x]", "x"},
        {"|| [result 0] [result \"\"] [result 7]", "7"},
        {"|| [result 0] [result \"\"]", ""},
    };
    runcases(cases);
}

TEST(ControlFlow, ShortCircuitStopsRunningBlocks)
{
    EXPECT_EQ(runscript("ran = no; r = (&& [result 1] [result 0] [ran = yes]); concat $r $ran"), "0 no");
    EXPECT_EQ(runscript("ran = no; r = (|| [result 0] [result 2] [ran = yes]); concat $r $ran"), "2 no");
    EXPECT_EQ(runscript("ran = no; case 4 1 [ran = one] [ran = lone]; result $ran"), "no");
}

TEST(ControlFlow, LoopsGiveTheirVariableBack)
{
    const scriptcase cases[] = {
        {"x = old; loop x 0 [x = changed]; result $x", "old"},
        {"x = old; loop x 3 [x = text]; result $x", "old"},
        {"s = \"\"; loop i 3 [s = (concatword $s $i)]; result $s", "012"},
        // a body that changed the variable's type still sees the next number
        {"s = \"\"; loop i 3 [s = (concatword $s $i); i = text]; result $s", "012"},
        // calling the variable as a command gives this pass's number
        {"s = \"\"; loop i 3 [s = (concatword $s (i))]; result $s", "012"},
        {"s = \"\"; x = old; loopwhile x 5 [< $x 3] [s = (concatword $s $x)]; concat $s $x", "012 old"},
        {"s = none; x = old; loopwhile x 5 [result 0] [s = ran]; concat $s $x", "none old"},
        {"n = 0; while [< $n 5] [n = (+ $n 1)]; result $n", "5"},
        {"n = 0; while [result 0] [n = 1]; result $n", "0"},
        // nested loops over the same variable each restore their own value
        {"i = top; s = \"\"; loop i 2 [loop i 2 [s = (concatword $s $i)]; s = (concatword $s - $i)]; concat $s $i",
         "01-001-1 top"},
        // loops have no result
        {"loop i 3 [result $i]", "<null>"},
        {"looplist e [a [b c] \"d\"] [result $e]", "<null>"},
    };
    runcases(cases);
}

TEST(ControlFlow, LoopVariableInsideAnAliasCall)
{
    // An argument alias used as a loop variable keeps its own value afterwards.
    EXPECT_EQ(runscript("lvtest = [s = \"\"; loop arg1 3 [s = (concatword $s $arg1)]; concat $s $arg1]; lvtest keep"), "012 keep");
    // A number or a builtin is no loop variable: nothing runs.
    EXPECT_EQ(runscript("s = none; loop echo 3 [s = ran]; result $s"), "none");
}

TEST(ListLoops, CollectSearchAndWalk)
{
    const scriptcase cases[] = {
        {"loopconcat i 3 [result $i]", "0 1 2"},
        {"loopconcatword i 3 [result $i]", "012"},
        {"loopconcat i 0 [result $i]", "<null>"},
        {"loopconcat i 3 [if (= $i 1) [+f 0.5 1] [result x]]", "x 1.5 x"},
        {"loopconcat i 2 []", " "},
        {"i = old; loopconcat i 2 [i = changed]; result $i", "old"},
        {"s = \"\"; looplist e [a [b c] \"d e\"] [s = (concat $s (concatword < $e >))]; result $s", " <a> <b c> <d e>"},
        {"e = old; looplist e \"a b\" [e = x]; result $e", "old"},
        {"e = old; looplist e \"\" [e = x]; result $e", "old"},
        {"listfind e \"\" [result 1]", "-1"},
        {"listfind e \"a b c\" [strcmp $e b]", "1"},
        {"listfind e \"a b c\" [strcmp $e z]", "-1"},
        {"n = 0; listfind e \"a b c d\" [n = (+ $n 1); strcmp $e b]; result $n", "2"},
        {"e = old; listfind e \"a b\" [result 1]; result $e", "old"},
    };
    runcases(cases);
}

TEST(ListLoops, SortList)
{
    const scriptcase cases[] = {
        {"sortlist [b \"a c\" [d]] x y [<s $x $y]", "\"a c\" b [d]"},
        {"sortlist \"3 1 2\" x y [< $x $y]", "1 2 3"},
        {"sortlist \"3 1 2\" x y [> $x $y]", "3 2 1"},
        {"sortlist \"\" x y [<s $x $y]", ""},
        {"sortlist \"b a\" x x [<s $x $x]", "<null>"},
        // up to 10 elements, equal elements keep their order
        {"sortlist \"b1 a1 b2 a2 b3 a3\" x y [<s (substr $x 0 1) (substr $y 0 1)]", "a1 a2 a3 b1 b2 b3"},
        {"x = ox; y = oy; sortlist \"b a\" x y [<s $x $y]; concat $x $y", "ox oy"},
        // a comparison that assigns the variables does not disturb the sort
        {"sortlist \"c a b\" x y [r = (<s $x $y); x = junk; result $r]", "a b c"},
    };
    runcases(cases);
}

TEST(ListLoops, SortManyWordsAndInconsistentComparisons)
{
    std::string list;
    for(int i = 0; i < 500; i++) list += "w" + std::to_string((i * 7919) % 1009) + " ";
    std::string sorted = runscript("sortlist [" + list + "] a b [<s $a $b]");
    std::vector<std::string> words;
    for(size_t p = 0, q; p < sorted.size(); p = q + 1)
    {
        q = sorted.find(' ', p);
        if(q == std::string::npos) q = sorted.size();
        words.push_back(sorted.substr(p, q - p));
    }
    ASSERT_EQ(words.size(), 500u);
    for(size_t i = 1; i < words.size(); i++) EXPECT_LE(words[i - 1], words[i]);
    // A comparison that is not an ordering gives some order, never a crash.
    std::string shuffled = runscript("sortlist [" + list + "] a b [= (rnd 2) 0]");
    EXPECT_EQ(shuffled.size(), sorted.size());
}

} // namespace
