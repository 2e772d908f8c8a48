// Variables: checks, messages, printing and override mode.
#include "scripttest.h"

// Checks the script variables through both routes into them, script text run by evalint or
// outputof and the setters called from code. The tests share the variables and counters declared
// here, so each sets a starting value or zeroes a counter before relying on it. The counters show
// whether an on-change body ran. Override tests assign a base value, change it inside
// overridingrun, then call restoreoverrides and check what came back.
static int changes = 0;
INTVARFN(vartestint, 0, 50, 100, 0, { changes++; });
INTVARF(vartestcolour, 0, 0x102030, 0xFFFFFF, IDF_HEX);
INTVARF(vartesthexbig, 0x100, 0x100, 0xFFFF, IDF_HEX);
INTVARF(vartestpersist, 0, 1, 10, IDF_PERSISTENT);
// A minimum above the maximum leaves no valid value, which is what makes this variable read-only
// in the ReadOnly test.
INTVARF(vartestreadonly, 1, 0, 0, 0);
FLOATVAR(vartestfloat, 0.25f, 1, 2.5f);
static int stringchanges = 0;
STRINGVARFN(varteststring, "start", 0, { stringchanges++; });
static int mapchanges = 0;
// IDF_OVERRIDE makes a plain assignment count as an override, even without overridingrun.
INTVARFN(vartestmapvar, 0, 3, 10, IDF_OVERRIDE, { mapchanges++; });

// Runs with override mode on, as a map's scripts do.
template<class F> static void overridingrun(F f)
{
    // The flag is cleared afterwards rather than put back to its earlier state, so a nested call
    // would end the outer run's override mode early.
    scriptflags |= SCRIPT_OVERRIDING;
    f();
    scriptflags &= ~SCRIPT_OVERRIDING;
}

TEST(ScriptVars, RangeFromScriptAndFromCode)
{
    // A script value out of range is still assigned, but clamped: 150 becomes 100 and -5 becomes
    // 0, each with the message.
    EXPECT_EQ(outputof("vartestint 150"), lines{ "valid range for vartestint is 0..100" });
    EXPECT_EQ(vartestint, 100);
    EXPECT_EQ(outputof("vartestint -5"), lines{ "valid range for vartestint is 0..100" });
    EXPECT_EQ(vartestint, 0);
    // From code: stored as given unless clamping is asked for, and silent.
    EXPECT_TRUE(capture([] { setintvar("vartestint", 150, false, false); }).empty());
    EXPECT_EQ(vartestint, 150);
    setintvar("vartestint", 150, false, true);
    EXPECT_EQ(vartestint, 100);

    // Bounds of a hex variable print in hex, except that zero stays a plain 0.
    EXPECT_EQ(outputof("vartestcolour 0x1000000"), lines{ "valid range for vartestcolour is 0..0xFFFFFF" });
    EXPECT_EQ(outputof("vartesthexbig 1"), lines{ "valid range for vartesthexbig is 0x100..0xFFFF" });
    EXPECT_EQ(outputof("vartestfloat 3"), lines{ "valid range for vartestfloat is 0.25..2.5" });
    EXPECT_FLOAT_EQ(vartestfloat, 2.5f);
    EXPECT_EQ(outputof("vartestfloat 0"), lines{ "valid range for vartestfloat is 0.25..2.5" });
    EXPECT_FLOAT_EQ(vartestfloat, 0.25f);
}

TEST(ScriptVars, ReadOnly)
{
    EXPECT_EQ(outputof("vartestreadonly 5"), lines{ "variable vartestreadonly is read-only" });
    EXPECT_EQ(vartestreadonly, 0);
    EXPECT_EQ(outputof("numargs 3"), lines{ "variable numargs is read-only" });
    // resetvar refuses a read-only variable with the same message as an assignment, while an
    // unknown name is passed over silently.
    EXPECT_EQ(outputof("resetvar vartestreadonly"), lines{ "variable vartestreadonly is read-only" });
    EXPECT_TRUE(outputof("resetvar nosuchnameatall").empty());
}

TEST(ScriptVars, PrintForms)
{
    evalint("vartestcolour 0x10FF80; vartestint 42; vartestfloat 1.5");
    // The brackets hold the three bytes from high to low: 0x10 is 16, 0xFF is 255 and 0x80 is 128.
    EXPECT_EQ(outputof("vartestcolour"), lines{ "vartestcolour = 0x10FF80 (16, 255, 128)" });
    EXPECT_EQ(outputof("vartestint"), lines{ "vartestint = 42" });
    EXPECT_EQ(outputof("vartestfloat"), lines{ "vartestfloat = 1.5" });
    // Clamping is off, so -1 gets in below the minimum; a negative value then prints in decimal,
    // without the byte list.
    setintvar("vartestcolour", -1, false, false);
    EXPECT_EQ(outputof("vartestcolour"), lines{ "vartestcolour = -1" });
    // With a maximum of 0xFFFF instead of 0xFFFFFF, the value prints in hex but without the byte
    // list.
    evalint("vartesthexbig 0x1234");
    EXPECT_EQ(outputof("vartesthexbig"), lines{ "vartesthexbig = 0x1234" });
    // Text that contains quotes is printed in square brackets, so the quotes need no escaping;
    // other text is printed in quotes.
    evalint("varteststring [say \"hi\"]");
    EXPECT_EQ(outputof("varteststring"), lines{ "varteststring = [say \"hi\"]" });
    evalint("varteststring plain words");
    EXPECT_EQ(outputof("varteststring"), lines{ "varteststring = \"plain words\"" });
}

TEST(ScriptVars, HexVariablesTakeThreeBytes)
{
    // Three arguments are packed as high, middle and low byte; a missing one counts as zero, so 1
    // 2 gives 0x010200.
    evalint("vartestcolour 16 255 128");
    EXPECT_EQ(vartestcolour, 0x10FF80);
    evalint("vartestcolour 1 2");
    EXPECT_EQ(vartestcolour, 0x010200);
}

TEST(ScriptVars, OverrideSavesFirstValueAndRestores)
{
    evalint("vartestint 10");
    int before = changes;
    overridingrun([] {
        // Only the first assignment may save the old value. If the second saved too, the restore
        // would give 20 instead of 10.
        evalint("vartestint 20");
        evalint("vartestint 30");
    });
    EXPECT_EQ(vartestint, 30);
    identifier *id = findident("vartestint");
    EXPECT_TRUE(id->flags & IDF_OVERRIDDEN);
    // Zeroed here so that the count covers the restore alone, which must run the on-change body
    // once.
    changes = 0;
    restoreoverrides();
    EXPECT_EQ(vartestint, 10);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(id->flags & IDF_OVERRIDDEN);
    (void)before;
}

TEST(ScriptVars, OverrideRefusesPersistent)
{
    evalint("vartestpersist 4");
    lines out;
    overridingrun([&] { out = outputof("vartestpersist 5"); });
    EXPECT_EQ(out, lines{ "cannot override persistent variable vartestpersist" });
    EXPECT_EQ(vartestpersist, 4);
    // The setter called from code is refused as well, with the same message and the value left at
    // 4.
    overridingrun([&] { out = capture([] { setintvar("vartestpersist", 6); }); });
    EXPECT_EQ(out, lines{ "cannot override persistent variable vartestpersist" });
    EXPECT_EQ(vartestpersist, 4);
}

TEST(ScriptVars, OverriddenStringRestores)
{
    evalint("varteststring before");
    // Two assignments again, so the saved text must be "before" and not "during".
    overridingrun([] { evalint("varteststring during; varteststring again"); });
    EXPECT_STREQ(varteststring, "again");
    stringchanges = 0;
    restoreoverrides();
    EXPECT_STREQ(varteststring, "before");
    EXPECT_EQ(stringchanges, 1);
}

TEST(ScriptVars, OverriddenFloatRestores)
{
    evalint("vartestfloat 0.5");
    overridingrun([] { evalint("vartestfloat 2; vartestfloat 1.75"); });
    EXPECT_EQ(vartestfloat, 1.75f);
    EXPECT_TRUE(findident("vartestfloat")->flags & IDF_OVERRIDDEN);
    restoreoverrides();
    EXPECT_EQ(vartestfloat, 0.5f); // the value before the first override, not the second
    EXPECT_FALSE(findident("vartestfloat")->flags & IDF_OVERRIDDEN);
    // Written directly to put the declared starting value back for whatever runs next.
    vartestfloat = 1;
}

TEST(ScriptVars, ChangeOutsideOverrideDropsSavedValue)
{
    evalint("vartestint 11");
    overridingrun([] { evalint("vartestint 12"); });
    // An assignment outside override mode discards the saved 11, so the restore has nothing to
    // give back and 13 stays.
    evalint("vartestint 13");
    restoreoverrides();
    EXPECT_EQ(vartestint, 13);
}

// Unlike a variable, an alias gets no earlier value back: the restore empties it, and "old" is
// lost.
TEST(ScriptVars, AliasAssignedWhileOverridingEndsEmpty)
{
    evalint("vartestalias = old");
    overridingrun([] { evalint("vartestalias = new"); });
    EXPECT_TRUE(findident("vartestalias")->flags & IDF_OVERRIDDEN);
    restoreoverrides();
    EXPECT_EQ(evalstr("result $vartestalias"), "");
    EXPECT_FALSE(findident("vartestalias")->flags & IDF_OVERRIDDEN);
}

TEST(ScriptVars, ResetVarGivesSavedValueBack)
{
    evalint("vartestint 21");
    overridingrun([] { evalint("vartestint 22"); });
    // The value returned is the saved 21, not the declared default of 50.
    evalint("resetvar vartestint");
    EXPECT_EQ(vartestint, 21);
}

TEST(ScriptVars, MapVariableNeedsEditPermission)
{
    // Sets the base value, then clears the override this assignment itself may leave, so the 7
    // below is a first override.
    evalint("vartestmapvar 3");
    restoreoverrides();
    ASSERT_EQ(vartestmapvar, 3);
    mapchanges = 0;
    // Without edit permission the assignment is refused, and the on-change body must not run
    // either.
    evalint("allowedittoggle = 0");
    evalint("vartestmapvar 7");
    EXPECT_EQ(vartestmapvar, 3);
    EXPECT_EQ(mapchanges, 0);
    evalint("allowedittoggle = 1");
    evalint("vartestmapvar 7");
    EXPECT_EQ(vartestmapvar, 7);
    EXPECT_EQ(mapchanges, 1);
    EXPECT_TRUE(findident("vartestmapvar")->flags & IDF_OVERRIDDEN);
    // A map variable stays overridden: the map change gives the old value back.
    evalint("vartestmapvar 8");
    restoreoverrides();
    EXPECT_EQ(vartestmapvar, 3);
}

TEST(ScriptVars, SettersFromCode)
{
    // The last argument asks for clamping: 9 becomes 2.5 with it and is stored as 9 without it.
    setfloatvar("vartestfloat", 9, false, true);
    EXPECT_FLOAT_EQ(vartestfloat, 2.5f);
    setfloatvar("vartestfloat", 9, false, false);
    EXPECT_FLOAT_EQ(vartestfloat, 9);
    stringchanges = 0;
    setstringvar("varteststring", "from code", true);
    EXPECT_STREQ(varteststring, "from code");
    EXPECT_EQ(stringchanges, 1);
    // Source and destination are the same text here, so a setter that freed the old string before
    // copying would read released memory.
    setstringvar("varteststring", varteststring, false); // its own text
    EXPECT_STREQ(varteststring, "from code");
    // The wrong kind or an unknown name changes nothing.
    setintvar("varteststring", 5);
    setstringvar("nosuchvariablename", "x");
    EXPECT_STREQ(varteststring, "from code");
    // Of the three notifications below, only the first reaches an on-change body, hence a count of
    // 1.
    stringchanges = 0;
    notifyvarchange("varteststring");
    notifyvarchange("vartestcolour"); // no on-change function
    notifyvarchange("nosuchvariablename");
    EXPECT_EQ(stringchanges, 1);
}

TEST(ScriptVars, ClampWithMessage)
{
    // The limits come from the arguments, not from the variable's own 0..100; the identifier
    // supplies the name in the message, even for the float version.
    identifier *id = findident("vartestint");
    lines out = capture([&] { EXPECT_EQ(clampintvalue(id, 7, 1, 5), 5); });
    EXPECT_EQ(out, lines{ "valid range for vartestint is 1..5" });
    EXPECT_TRUE(capture([&] { EXPECT_EQ(clampintvalue(id, 3, 1, 5), 3); }).empty());
    out = capture([&] { EXPECT_FLOAT_EQ(clampfloatvalue(id, -1, 0.5f, 2), 0.5f); });
    EXPECT_EQ(out, lines{ "valid range for vartestint is 0.5..2.0" });
}
