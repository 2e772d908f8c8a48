// The skeletal pitch, pitch-target, pitch-correction and adjust commands:
// what each stores on the part, the bones, the skeleton's lists or the
// format's adjustments, which definition of a bone wins, and the messages.
#include "engine/model/skelmodel.h"
#include "engine/light/light.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/platform/platform.h"
#include "tests/model/loadingscript.h"
#include "tests/model/testskel.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }

// The animation files the mesh groups were asked for.
std::vector<std::string> animreads;
// Models made so far: mesh groups stay cached by file name for the
// program's life, so every model gets a folder of its own.
int mademodels = 0;

// An smd whose mesh files all have the same ten bones (one without a name,
// two of the same name). Animation files with "run" in their name are 20
// frames from frame 100, with "still" one frame at 50; others fail.
struct testsmd : smd
{
    struct group : skelmodel::skelmeshgroup
    {
        animsection run, still;
        animsection *readanims(const char *filename) override
        {
            animreads.push_back(filename);
            run.frame = 100;
            run.range = 20;
            still.frame = 50;
            still.range = 1;
            return strstr(filename, "run") ? &run : strstr(filename, "still") ? &still : nullptr;
        }
    };
    using smd::smd;
    meshgroup *readmeshes(const char *filename, va_list) override
    {
        if(strstr(filename, "missing")) return nullptr;
        group *g = new group;
        g->name = dupstring(filename);
        shareskeleton(g, nullptr);
        setbones(g->skel, { { "root", -1 }, { "spine", 0 }, { "unnamed", 1 }, { "chest", 1 }, { "neck", 3 },
                            { "head", 4 }, { "arm", 3 }, { "hand", 6 }, { "twin", 0 }, { "twin", 0 } });
        free(g->skel->bones[2].name);
        g->skel->bones[2].name = nullptr;
        g->skel->numframes = 120;
        return g;
    }
};

struct skelpitch : ::testing::Test
{
    testsmd *m = nullptr;

    void SetUp() override
    {
        initscript();
        lightworkersrunning = 0;
        clearconsole();
    }
    void TearDown() override
    {
        delete m;
        deleteallmodels();
        smd::adjustments.setsize(0);
        clearconsole();
    }
    // A fresh model configured by the text; its last part.
    skelmodel::skelpart *load(const char *text)
    {
        delete m;
        animreads.clear();
        clearconsole();
        m = new testsmd(("skelly" + std::to_string(mademodels++)).c_str());
        during(*m, text);
        return m->parts.count ? static_cast<skelmodel::skelpart *>(m->parts.last()) : nullptr;
    }
    // More configuration for the same model.
    void more(const char *text) { during(*m, text); }
    skeleton *skel() { return static_cast<skelmodel::skelmeshgroup *>(m->parts.last()->meshes)->skel; }
    std::string folder() const { return std::string("packages/models/") + m->name() + "/"; }
};
}

TEST_F(skelpitch, pitch)
{
    struct pitchcase
    {
        const char *args;
        int bone;                        // -1: the part
        float scale, offset, min, max;
    };
    const pitchcase cases[] = {
        { "\"\" 0.5 10 0 0", -1, 0.5f, 10, -170, 190 },
        { "\"\" -1 0", -1, -1, 0, -360, 360 },
        { "\"\" 0 7 0 0", -1, 0, 7, 7, 7 },
        { "\"\" 1 0 -20 0", -1, 1, 0, -20, 0 },
        { "head 2 5 -30 40", 5, 2, 5, -30, 40 },
        { "neck 0.25 -10", 4, 0.25f, -10, -100, 80 },
        { "twin 1 0 1 2", 8, 1, 0, 1, 2 },
    };
    for(const pitchcase &c : cases)
    {
        SCOPED_TRACE(c.args);
        deftextbuf(text, "smdload body.smd; smdpitch %s", c.args);
        skelmodel::skelpart *p = load(text);
        EXPECT_EQ(lastline(), "");
        // Only the part or only the bone changes.
        EXPECT_EQ(c.bone < 0 ? skel()->bones[5].pitchscale : p->pitchscale, 0);
        const float *field[4] = { c.bone < 0 ? &p->pitchscale : &skel()->bones[c.bone].pitchscale,
                                  c.bone < 0 ? &p->pitchoffset : &skel()->bones[c.bone].pitchoffset,
                                  c.bone < 0 ? &p->pitchmin : &skel()->bones[c.bone].pitchmin,
                                  c.bone < 0 ? &p->pitchmax : &skel()->bones[c.bone].pitchmax };
        EXPECT_EQ(*field[0], c.scale);
        EXPECT_EQ(*field[1], c.offset);
        EXPECT_EQ(*field[2], c.min);
        EXPECT_EQ(*field[3], c.max);
    }
    // The last pitch of a bone holds.
    load("smdload body.smd; smdpitch head 1 0 -5 5; smdpitch head 1 0 -6 6");
    EXPECT_EQ(skel()->bones[5].pitchmax, 6);

    load("smdload body.smd; smdpitch nobody 1 0");
    EXPECT_EQ(lastline(), "could not find bone nobody to pitch");
    load("smdload missing.smd");
    clearconsole();
    more("smdpitch head 1 0");
    EXPECT_EQ(lastline(), "could not find bone head to pitch");
    // Loading, but no part yet; and nothing loading at all.
    load("smdpitch \"\" 1 0");
    EXPECT_EQ(lastline(), "not loading an smd");
    clearconsole();
    evalint("smdpitch \"\" 1 0");
    EXPECT_EQ(lastline(), "not loading an smd");
}

TEST_F(skelpitch, targets)
{
    struct targetcase
    {
        const char *file;
        int offset, frame;
    };
    const targetcase cases[] = {
        { "run.smd", 0, 100 }, { "run.smd", 5, 105 }, { "run.smd", 19, 119 }, { "run.smd", 25, 119 },
        { "run.smd", -3, 100 }, { "still.smd", 4, 50 },
    };
    for(const targetcase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.offset);
        deftextbuf(text, "smdload body.smd; smdpitchtarget head %s %d -45 30", c.file, c.offset);
        load(text);
        EXPECT_EQ(lastline(), "");
        ASSERT_EQ(skel()->pitchtargets.count, 1);
        const pitchtarget &t = skel()->pitchtargets[0];
        EXPECT_EQ(t.bone, 5);
        EXPECT_EQ(t.frame, c.frame);
        EXPECT_EQ(t.pitchmin, -45);
        EXPECT_EQ(t.pitchmax, 30);
        EXPECT_EQ(animreads, std::vector<std::string>{ folder() + c.file });
    }
    // One target per bone, the first; in the order of the commands.
    load("smdload body.smd; smdpitchtarget head run.smd 1 0 0; smdpitchtarget spine run.smd 2 0 0; "
         "smdpitchtarget head run.smd 3 0 0");
    ASSERT_EQ(skel()->pitchtargets.count, 2);
    EXPECT_EQ(skel()->pitchtargets[0].frame, 101);
    EXPECT_EQ(skel()->pitchtargets[1].bone, 1);

    struct failcase
    {
        const char *text, *message;
        int reads;
    };
    const failcase fails[] = {
        { "smdload body.smd; smdpitchtarget head missing.smd 0 0 0", "\frcould not load smd anim file %smissing.smd", 1 },
        { "smdload body.smd; smdpitchtarget nobody run.smd 0 0 0", "\frcould not find bone nobody to pitch target", 1 },
        { "smdload missing.smd; smdpitchtarget head run.smd 0 0 0", "", 0 },
        { "smdpitchtarget head run.smd 0 0 0", "\frnot loading an smd", 0 },
    };
    for(const failcase &c : fails)
    {
        SCOPED_TRACE(c.text);
        load(c.text);
        std::string message = c.message;
        if(message.find("%s") != std::string::npos) message.replace(message.find("%s"), 2, folder());
        if(!strstr(c.text, "missing.smd;"))
        {
            EXPECT_EQ(lastline(), message);
        }
        else
        {
            clearconsole();
            more("smdpitchtarget head run.smd 0 0 0");
            EXPECT_EQ(numconsolelines(), 0);
        }
        EXPECT_EQ(int(animreads.size()), c.reads);
        if(m->parts.count && m->parts.last()->meshes)
        {
            EXPECT_EQ(skel()->pitchtargets.count, 0);
        }
    }
}

TEST_F(skelpitch, corrections)
{
    // Targets on the head and the hand; corrections for bones 7, 3 and 5
    // are kept in bone order, a second one for 5 is dropped.
    load("smdload body.smd; smdpitchtarget head run.smd 0 0 0; smdpitchtarget hand run.smd 0 0 0; "
         "smdpitchcorrect hand head 0.5 -10 10; smdpitchcorrect chest hand 1 -20 20; "
         "smdpitchcorrect head hand 2 -30 30; smdpitchcorrect head head 3 -40 40");
    EXPECT_EQ(lastline(), "");
    const growarray<pitchcorrection> &c = skel()->pitchcorrections;
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c[0].bone, 3);
    EXPECT_EQ(c[1].bone, 5);
    EXPECT_EQ(c[2].bone, 7);
    EXPECT_EQ(c[0].target, 1);
    EXPECT_EQ(c[1].target, 1);
    EXPECT_EQ(c[2].target, 0);
    EXPECT_EQ(c[1].pitchscale, 2);
    EXPECT_EQ(c[1].pitchmin, -30);
    EXPECT_EQ(c[1].pitchmax, 30);
    EXPECT_EQ(c[2].pitchscale, 0.5f);

    struct failcase
    {
        const char *command, *message;
    };
    const failcase fails[] = {
        { "smdpitchcorrect nobody head 1 0 0", "\frcould not find bone nobody to pitch correct" },
        { "smdpitchcorrect neck nobody 1 0 0", "\frcould not find pitch target nobody to pitch correct neck" },
        { "smdpitchcorrect neck spine 1 0 0", "\frcould not find pitch target spine to pitch correct neck" },
        { "smdpitchcorrect hand nobody 1 0 0", "" }, // the hand has its correction already
    };
    for(const failcase &f : fails)
    {
        SCOPED_TRACE(f.command);
        clearconsole();
        more(f.command);
        EXPECT_EQ(lastline(), f.message);
        EXPECT_EQ(skel()->pitchcorrections.count, 3);
    }
    // A name shared by two bones is the first of them.
    load("smdload body.smd; smdpitchtarget twin run.smd 0 0 0; smdpitchcorrect neck twin 1 0 0");
    ASSERT_EQ(skel()->pitchcorrections.count, 1);
    EXPECT_EQ(skel()->pitchcorrections[0].target, 0);

    load("smdload missing.smd");
    clearconsole();
    more("smdpitchcorrect neck head 1 0 0");
    EXPECT_EQ(numconsolelines(), 0);
    load("smdpitchcorrect neck head 1 0 0");
    EXPECT_EQ(lastline(), "\frnot loading an smd");
}

TEST_F(skelpitch, adjust)
{
    load("smdload body.smd; smdadjust neck 10 20 30 4 8 -12");
    EXPECT_EQ(lastline(), "");
    growarray<skeladjustment> &a = smd::adjustments;
    ASSERT_EQ(a.count, 5);
    for(int i = 0; i < 4; i++)
    {
        EXPECT_EQ(a[i].yaw, 0);
        EXPECT_EQ(a[i].translate, vec3(0, 0, 0));
    }
    EXPECT_EQ(a[4].yaw, 10);
    EXPECT_EQ(a[4].pitch, 20);
    EXPECT_EQ(a[4].roll, 30);
    EXPECT_EQ(a[4].translate, vec3(1, 2, -3));
    // A bone further on grows the list; one before it changes its entry.
    more("smdadjust hand 1 0 0; smdadjust spine 0 2 0");
    ASSERT_EQ(a.count, 8);
    EXPECT_EQ(a[7].yaw, 1);
    EXPECT_EQ(a[1].pitch, 2);
    EXPECT_EQ(a[4].yaw, 10);
    // Each format keeps its own list.
    EXPECT_EQ(md5::adjustments.count, 0);

    clearconsole();
    more("smdadjust \"\" 1 2 3");
    EXPECT_EQ(numconsolelines(), 0);
    more("smdadjust nobody 1 2 3");
    EXPECT_EQ(lastline(), "could not find bone nobody to adjust");
    EXPECT_EQ(a.count, 8);
    // A load command starts the list afresh.
    more("smdload other.smd");
    EXPECT_EQ(a.count, 0);
    load("smdadjust neck 1 0 0");
    EXPECT_EQ(lastline(), "not loading an smd");
    EXPECT_EQ(a.count, 0);
}
