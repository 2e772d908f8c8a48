// The model property commands during a load and outside one, the model
// variables, and animation names matched by findanims.
#include "tests/model/testformats.h"
#include "engine/platform/platform.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Runs the text with m as the loading model, as its configuration would.
void duringload(testmodel &m, const char *text)
{
    // The commands find their target through this global, so it is set only around the evaluation
    // and cleared again afterwards; a pointer left behind would outlive the caller's local model
    // and let later commands write to it.
    loadingmodel = &m;
    evalint(text);
    loadingmodel = nullptr;
}
}

// Commands that store a value are checked by reading the model's field back; those that hand a
// value on are checked through the text testmodel records in applied.
TEST_F(modeltest, propertycommands)
{
    struct fieldcase
    {
        const char *command;
        // A member pointer lets one loop check different fields. The rows give members of model,
        // which convert to members of the derived testmodel.
        float testmodel::*field;
        float expected;
    };
    // Scale is given in percent: 50 becomes 0.5 and 250 becomes 2.5, while 0 selects 0.3 and a
    // negative value ends at 0. A row checks one field, so a command that sets several appears
    // once for each.
    const fieldcase fields[] = {
        { "mdlscale 50", &model::scale, 0.5f },
        { "mdlscale 0", &model::scale, 0.3f },
        { "mdlscale -5", &model::scale, 0.0f },
        { "mdlscale 250", &model::scale, 2.5f },
        { "mdlyaw -45.5", &model::offsetyaw, -45.5f },
        { "mdlpitch 12", &model::offsetpitch, 12.0f },
        { "mdlspin 90 -30", &model::spinyaw, 90.0f },
        { "mdlspin 90 -30", &model::spinpitch, -30.0f },
        { "mdlbb 5 20 0.75", &model::collideradius, 5.0f },
        { "mdlbb 5 20 0.75", &model::collideheight, 20.0f },
        { "mdlbb 5 20 0.75", &model::eyeheightfactor, 0.75f },
        { "mdlbb -3 0 7", &model::eyeheightfactor, 7.0f }, // stored unchecked
    };
    for(const fieldcase &c : fields)
    {
        SCOPED_TRACE(c.command);
        // A new model for each row, so that a value set by an earlier row can't satisfy this one.
        testmodel m("m", MDL_MD3);
        duringload(m, c.command);
        EXPECT_FLOAT_EQ(m.*c.field, c.expected);
    }

    testmodel m("m", MDL_MD3);
    // Both commands run within one load, separated by a semicolon, and must reach the same model.
    duringload(m, "mdlextendbb 1 2 3; mdltrans -4 5 -6");
    EXPECT_EQ(m.bbextend.z, 3);
    EXPECT_EQ(m.translate.x, -4);
    EXPECT_EQ(m.translate.z, -6);
    struct switchcase
    {
        const char *command;
        bool testmodel::*field;
        bool expected;
    };
    // Nonzero means on, including 7 and -1. These rows share m and their order matters: each one
    // flips the value the field had before it, so a command that did nothing would fail. For
    // example shadow starts true, goes false with 0, then true again with 7.
    const switchcase switches[] = {
        { "mdlshadow 0", &model::shadow, false },          { "mdlshadow 7", &model::shadow, true },
        { "mdlcollide 0", &model::collide, false },        { "mdlcollide -1", &model::collide, true },
        { "mdlellipsecollide 1", &model::ellipsecollide, true }, { "mdlellipsecollide 0", &model::ellipsecollide, false },
        { "mdlalphadepth 0", &model::alphadepth, false },  { "mdldepthoffset 2", &model::depthoffset, true },
    };
    for(const switchcase &c : switches)
    {
        SCOPED_TRACE(c.command);
        duringload(m, c.command);
        EXPECT_EQ(m.*c.field, c.expected);
    }

    // What each apply command passes on.
    struct applycase
    {
        const char *command, *applied;
    };
    // Spec, ambient and glow are percentages, where 0 picks a default (1, 0.3 and 3) and a
    // negative value gives 0. The second glow argument is passed on as a difference from the
    // first: 0 and 100 give 1 - 3 = -2, and 50 and 75 give 0.75 - 0.5 = 0.25. The third is divided
    // by 1000, so 500 gives 0.5. Glare goes through unscaled, alphatest is held to 0..1, and
    // envmap takes its maximum before its minimum but passes the minimum first.
    const applycase applies[] = {
        { "mdlspec 0", "spec 1" },
        { "mdlspec 150", "spec 1.5" },
        { "mdlspec -1", "spec 0" },
        { "mdlambient 0", "ambient 0.3" },
        { "mdlambient 40", "ambient 0.4" },
        { "mdlambient -40", "ambient 0" },
        { "mdlglow 0 100 500", "glow 3 -2 0.5" },
        { "mdlglow 50 75 0", "glow 0.5 0.25 0" },
        { "mdlglow -5 0 -100", "glow 0 0 0" },
        { "mdlglare 2 0.5", "glare 2 0.5" },
        { "mdlalphatest 1.5", "alphatest 1" },
        { "mdlalphatest -2", "alphatest 0" },
        { "mdlalphatest 0.25", "alphatest 0.25" },
        { "mdlalphablend 3", "alphablend 1" },
        { "mdlcullface 0", "cullface 0" },
        { "mdlfullbright 0.6", "fullbright 0.6" },
        { "mdlenvmap 0.8 0.2 \"\"", "envmap 0.2 0.8 none" },
        { "mdlshader nosuchshader", "shader none" },
    };
    for(const applycase &c : applies)
    {
        SCOPED_TRACE(c.command);
        // The record grows with every apply call on the shared m. Emptied here, it must hold
        // exactly one entry below, which also catches a command that applies twice.
        m.applied.clear();
        duringload(m, c.command);
        EXPECT_EQ(m.applied, std::vector<std::string> { c.applied });
    }
    // Set by hand because duringload discards the result of the text, and mdlname is tested by
    // what it returns.
    loadingmodel = &m;
    EXPECT_EQ(eval("mdlname"), "m");
    loadingmodel = nullptr;
}

TEST_F(modeltest, propertycommandsoutsideaload)
{
    // Typed at the console, every command complains and changes nothing:
    // neither the last model loaded nor any other.
    folder("last", { MDL_MD2 });
    testmodel *last = static_cast<testmodel *>(modelbyname("last"));
    ASSERT_NE(last, nullptr);
    const char *const commands[] = {
        "mdlbb 1 2 3", "mdlextendbb 1 2 3", "mdltrans 1 2 3", "mdlscale 50", "mdlspin 1 2", "mdlyaw 5",
        "mdlpitch 5", "mdlshadow 0", "mdlcollide 0", "mdlellipsecollide 1", "mdlalphadepth 0", "mdldepthoffset 1",
        "mdlshader stdworld", "mdlspec 5", "mdlambient 5", "mdlglow 1 2 3", "mdlglare 1 2", "mdlenvmap 1 2 sky",
        "mdlfullbright 1", "mdlalphatest 0.5", "mdlalphablend 1", "mdlcullface 0", "mdlname",
    };
    for(const char *command : commands)
    {
        SCOPED_TRACE(command);
        int lines = numconsolelines();
        EXPECT_EQ(eval(command), "(null)");
        // The count must be checked first: every command leaves the same message, so without a new
        // line the next check would pass on the previous command's.
        ASSERT_EQ(numconsolelines(), lines + 1);
        EXPECT_EQ(lastline(), "not loading a model");
        EXPECT_EQ(getconsoleline(0).type, CON_ERROR);
    }
    // An untouched model supplies the default scale to compare with.
    testmodel fresh("fresh", MDL_MD2);
    EXPECT_TRUE(last->applied.empty());
    EXPECT_EQ(last->scale, fresh.scale);
    EXPECT_EQ(last->collideradius, 0.0f);
    EXPECT_TRUE(last->shadow && last->collide && last->alphadepth);
    EXPECT_FALSE(last->ellipsecollide || last->depthoffset);
}

TEST_F(modeltest, variables)
{
    struct varcase
    {
        const char *name;
        int kind;
        // Floats serve both kinds of variable; the integer limits here, up to 30000, are exact in
        // a float, so the casts below lose nothing.
        float minval, defval, maxval;
        bool persistent;
    };
    const varcase vars[] = {
        { "oqdynent", ID_VAR, 0, 1, 1, true },
        { "animationinterpolationtime", ID_VAR, 0, 150, 1000, true },
        { "lightmodels", ID_VAR, 0, 1, 1, true },
        { "envmapmodels", ID_VAR, 0, 1, 1, true },
        { "glowmodels", ID_VAR, 0, 1, 1, true },
        { "bumpmodels", ID_VAR, 0, 1, 1, true },
        { "fullbrightmodels", ID_VAR, 0, 0, 200, true },
        { "showboundingbox", ID_VAR, 0, 0, 2, false },
        { "maxmodelradiusdistance", ID_VAR, 10, 200, 1000, true },
        { "animoverride", ID_VAR, -1, 0, 37, false },
        { "testanims", ID_VAR, 0, 0, 1, false },
        { "testpitch", ID_VAR, -90, 0, 90, false },
        { "ragdolltimestepmin", ID_VAR, 1, 5, 50, false },
        { "ragdolltimestepmax", ID_VAR, 1, 10, 50, false },
        { "ragdollrotfric", ID_FVAR, 0, 0.85f, 1, false },
        { "ragdollrotfricstop", ID_FVAR, 0, 0.1f, 1, false },
        { "ragdollconstrain", ID_VAR, 1, 5, 100, false },
        { "ragdollbodyfric", ID_FVAR, 0, 0.95f, 1, false },
        { "ragdollbodyfricscale", ID_FVAR, 0, 2, 10, false },
        { "ragdollwaterfric", ID_FVAR, 0, 0.85f, 1, false },
        { "ragdollgroundfric", ID_FVAR, 0, 0.8f, 1, false },
        { "ragdollairfric", ID_FVAR, 0, 0.996f, 1, false },
        { "ragdollunstick", ID_FVAR, 0, 10, 1000, false },
        { "ragdollexpireoffset", ID_VAR, 0, 1500, 30000, false },
        { "ragdollwaterexpireoffset", ID_VAR, 0, 3000, 30000, false },
        { "ragdolleyesmooth", ID_FVAR, 0, 0.5f, 1, false },
        { "ragdolleyesmoothmillis", ID_VAR, 1, 250, 10000, false },
        { "gpuskel", ID_VAR, 0, 1, 1, true },
        { "matskel", ID_VAR, 0, 1, 1, true },
    };
    for(const varcase &c : vars)
    {
        SCOPED_TRACE(c.name);
        identifier *id = findident(c.name);
        ASSERT_NE(id, nullptr);
        ASSERT_EQ(id->kind, c.kind);
        if(c.kind == ID_VAR)
        {
            EXPECT_EQ(id->minint, int(c.minval));
            // This reads the live value, not a stored default, so a test that changes one of these
            // variables has to put it back.
            EXPECT_EQ(*id->intstore, int(c.defval));
            EXPECT_EQ(id->maxint, int(c.maxval));
        }
        else
        {
            EXPECT_FLOAT_EQ(id->minfloat, c.minval);
            EXPECT_FLOAT_EQ(*id->floatstore, c.defval);
            EXPECT_FLOAT_EQ(id->maxfloat, c.maxval);
        }
        EXPECT_EQ((id->flags & IDF_PERSISTENT) != 0, c.persistent);
        EXPECT_EQ(id->flags & (IDF_OVERRIDE | IDF_READONLY), 0);
    }
    // Ranges hold: a value past the top is clamped.
    run("animoverride 99");
    EXPECT_EQ(intvarvalue("animoverride"), 37);
    // Back to the default that the table above expects.
    run("animoverride 0");
    // Read-only at 192.
    identifier *id = findident("maxskelanimdata");
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->flags & IDF_READONLY);
    EXPECT_EQ(*id->intstore, 192);
    run("maxskelanimdata 5");
    EXPECT_EQ(*id->intstore, 192);
}

TEST_F(modeltest, findanims)
{
    // The expected result of a lone star: the numbers of all names without a space, since a star
    // matches one word. Built from animnames, it follows changes to the single-word names.
    std::string nospace;
    for(int i = 0; i < NUMANIMS; i++)
    {
        if(strchr(animnames[i], ' ')) continue;
        if(!nospace.empty()) nospace += " ";
        nospace += std::to_string(i);
    }
    struct animcase
    {
        const char *pattern;
        std::string numbers;
    };
    // Alternatives are split at the bar and compared word by word. In "a*k 1" the star swallows
    // the rest of "attack", leaving nothing for the k to match. "gun *|gun idle" matches 30 twice
    // but lists it once.
    const animcase cases[] = {
        { "dead|dying", "0 1" },
        { "dying|dead", "0 1" },                           // in number order, each once
        { "attack *|pain", "14 15 16 17 18 19 20 21" },
        { "hold *", "7 8 9 10 11 12 13" },
        { "hold*", "" },                                   // a star takes a whole word
        { "", "" },
        { "idle|", "2" },                                  // an empty alternative matches nothing
        { "*", nospace },
        { "* *", "7 8 9 10 11 12 13 14 15 16 17 18 19 20 30 31 32 33" },
        { "* idle", "30 32" },
        { "a*k 1", "" },                                   // a star gives nothing back
        { "Idle", "" },                                    // case matters
        { "idle|idle|*dle", "2" },
        { "gun *|gun idle", "30 31" },
        { "trigger|mapmodel", "36 37" },
    };
    for(const animcase &c : cases)
    {
        SCOPED_TRACE(c.pattern);
        // Quoting keeps a pattern with spaces, such as "hold *", a single argument.
        std::string command = std::string("findanims ") + quotestring(c.pattern);
        EXPECT_EQ(eval(command.c_str()), c.numbers);
    }
    // matchanims appends to what the array holds.
    growarray<int> anims;
    // A value already in the array, so that a matchanims that cleared it first would give a length
    // of 2, not 3.
    anims.add(99);
    matchanims("pain|jump", anims);
    ASSERT_EQ(anims.length(), 3);
    EXPECT_EQ(anims[1], 21);
    EXPECT_EQ(anims[2], 22);
}
