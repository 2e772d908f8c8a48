// List and text builtins run as script text.
#include "scriptrun.h"

namespace {

// runscript turns a missing result into "<null>", so an expected "" means that the builtin did
// return a string and that the string was empty.
TEST(ListBuiltins, PickAndCount)
{
    // An empty entry between two semicolons counts, so a;;b has three elements. Each further index
    // of at looks inside the element just picked: in "a [b c] d", index 1 gives b c and a
    // following 0 gives b. A start below zero acts as 0, so substr abcdef -3 2 gives ab.
    const scriptcase cases[] = {
        {"listlen \"a;b\"", "2"},
        {"listlen \"a;;b\"", "3"},
        {"listlen \" // nothing\"", "0"},
        {"listlen [w [a b] \"c d\" (e)]", "4"},
        {"indexof \"a [b c] d\" d", "2"},
        {"indexof \"a [b c] d\" \"b c\"", "1"},
        {"indexof \"a b\" x", "-1"},
        {"at \"a [b c] d\" 1 0", "b"},
        {"at \"a [b c] d\" 1", "b c"},
        {"at \"a b c\" 5", ""},
        {"at \"a b c\" -2", "a"},
        // the signature fills a missing first index with 0
        {"at \"x y\"", "x"},
        {"at \"a b\" 5 0", ""},
        // a quoted element keeps its escapes
        {"at [\"x ^\"y^\"\"] 0", "x ^\"y^\""},
        // a bracketed element's list ends at its closing bracket
        {"at [[p q] r] 0 1", "q"},
        {"at [[p] r] 0 1", ""},
        {"at", ""},
        {"substr abcdef 2", "cdef"},
        {"substr abcdef -3 2", "ab"},
        {"substr abc 5", ""},
        {"substr abc 1 -1", ""},
        {"substr abc 1 100", "bc"},
        {"sublist [w [a b] \"c d\" (e)] 1 2", "[a b] \"c d\""},
        {"sublist \"a // c^nb c\" 1", "b c"},
        {"sublist \"a b c\" 0", "a b c"},
        {"sublist \"a b c\" 1 0", ""},
        {"sublist \"a b c\" 5 1", ""},
        {"sublist \"a  b c\" -1 2", "a  b"},
    };
    // A mismatch does not end the loop, so one run reports each failing script by its text.
    runcases(cases);
}

TEST(TextBuiltins, JoiningAndFormat)
{
    // Whole floats print with a decimal, 3.0. In format a placeholder without an argument yields
    // nothing, and a percent sign before x or 0 is dropped while the character stays. strreplace
    // goes left to right and does not search its own output, so aaa with aa to b gives ba.
    const scriptcase cases[] = {
        {"concat (+ 0 1) (+f 2 0.5) x", "1 2.5 x"},
        {"concat (+f 1 2)", "3.0"},
        {"concatword a (+ 1 1) b", "a2b"},
        {"concatword", ""},
        {"format \"%1 and %2 at 100%%\" a b", "a and b at 100%"},
        {"format \"%1%3\" a b", "a"},
        {"format \"abc%\"", "abc"},
        {"format \"%x%0\"", "x0"},
        {"format \"%2%1\" (+ 1 0) (+f 0.5 0)", "0.51"},
        {"format \"%9\" 1 2 3 4 5 6 7 8 nine", "nine"},
        {"format", ""},
        {"strreplace banana a aa", "baanaanaa"},
        {"strreplace abc \"\" x", "abc"},
        {"strreplace aaa aa b", "ba"},
        {"strreplace abc abc \"\"", ""},
        {"escape \"a^\"b\"", "\"a^\"b\""},
        {"escape \"x^ny\"", "\"x^ny\""},
    };
    runcases(cases);
}

TEST(TextBuiltins, ListEditors)
{
    // The numbers after the inserted text are the position and how many elements to remove; a
    // position past the end appends. A bracketed element counts as one and keeps its brackets.
    const scriptcase cases[] = {
        {"listsplice \"a b c\" x 1", "a x b c"},
        {"listsplice \"a b c\" x 1 1", "a x c"},
        {"listsplice \"a b c\" x 0 1", "x b c"},
        {"listsplice \"a b c\" \"\" 1 1", "a c"},
        {"listsplice \"a [b c] d\" x 2 1", "a [b c] x"},
        {"listsplice \"a b\" x 5 1", "a b x"},
        {"listsplice \"\" x 0 0", "x"},
        {"listsplice \"a b // note\" \"\" 1 1", "a"},
        {"listdel [a \"b c\" d e] [a e]", "\"b c\" d"},
        {"listdel \"a b\" \"\"", "a b"},
        {"listdel \"a b\" \"b a\"", ""},
        {"prettylist \"a b c\" and", "a, b, and c"},
        {"prettylist \"a b\" or", "a or b"},
        {"prettylist \"a b c\" \"\"", "a, b, c"},
        {"prettylist \"a b\" \"\"", "a, b"},
        {"prettylist a and", "a"},
        {"prettylist \"\" and", ""},
    };
    runcases(cases);
}

} // namespace
