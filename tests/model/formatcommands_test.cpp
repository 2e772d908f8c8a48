// The configuration commands of the model formats: their names and order,
// which loading model each acts on, the part and meshes it picks, the
// conversions of the skin commands, loads with their smoothing, tags, links
// and animations.
#include "engine/model/modelimpl.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/light/light.h"
#include "engine/gl/gl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "tests/model/loadingscript.h"
#include "tests/model/md3writer.h"
#include "tests/model/modelfolders.h"
#include "tests/model/tempworkdir.h"
#include "tests/model/testskel.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }

// An md3 file of named one-triangle surfaces over the frames, with tags.
md3file surfaces(const std::vector<std::string> &names, int frames = 1)
{
    md3file f;
    f.frames = frames;
    for(const std::string &name : names)
    {
        md3surface s;
        s.name = name;
        // Vertices of all frames go into one list, frame after frame, so a surface of 40 frames
        // holds 120 entries. Every frame repeats the same corners (0,0), (64,0) and (128,64),
        // while the texture coordinates and the triangle below are stored once for all frames.
        for(int fr = 0; fr < frames; fr++)
            for(int i = 0; i < 3; i++) s.verts.push_back({ int16_t(64 * i), int16_t(64 * (i == 2)), 0, 0 });
        s.uvs = { 0, 0, 1, 0, 0, 1 };
        s.tris = { 0, 1, 2 };
        f.surfaces.push_back(s);
    }
    return f;
}

md3tag maketag(const char *name, float x, float y, float z)
{
    // The empty braces zero the whole tag, so setting the three diagonal entries below is enough
    // to make the axes an identity.
    md3tag t{};
    t.name = name;
    t.origin[0] = x;
    t.origin[1] = y;
    t.origin[2] = z;
    for(int k = 0; k < 3; k++) t.axes[k][k] = 1;
    return t;
}

// An md3 that records the smoothing threshold every mesh read is given.
struct smoothmd3 : md3
{
    std::vector<double> thresholds;
    using md3::md3;
    meshgroup *readmeshes(const char *filename, va_list args) override
    {
        // The threshold is the first variadic argument and is passed as a double. It is recorded
        // before the base reader runs, so a file that cannot be read still leaves its entry; the
        // smoothing test relies on that.
        thresholds.push_back(va_arg(args, double));
        return md3::readmeshes(filename, args);
    }
};

// An md5 whose mesh files are all one test skeleton: root, spine below it,
// head below the spine, and a leg beside the spine. Its animation files are
// 20 frames from frame 100 of a 120-frame store; names with "missing" fail.
struct testmd5 : md5
{
    struct group : skelmodel::skelmeshgroup
    {
        animsection section;
        // The result points into the group itself and is refilled on each call, so it lives as
        // long as the group and callers must not free it.
        animsection *readanims(const char *filename) override
        {
            if(strstr(filename, "missing")) return nullptr;
            section.frame = 100;
            section.range = 20;
            return &section;
        }
    };
    std::vector<std::string> skelnames;
    std::vector<double> thresholds;
    using md5::md5;
    meshgroup *readmeshes(const char *filename, va_list args) override
    {
        // The variadic arguments have to be taken in this order: first the skeleton name, which
        // may be null, then the threshold as a double. Both are recorded before the "missing"
        // check, so failed loads show up in the lists too.
        const char *skelname = va_arg(args, const char *);
        skelnames.push_back(skelname ? skelname : "(none)");
        thresholds.push_back(va_arg(args, double));
        if(strstr(filename, "missing")) return nullptr;
        group *g = new group;
        g->name = dupstring(filename);
        // The group needs its skeleton before the next two lines, which fill in g->skel.
        shareskeleton(g, nullptr);
        // Each pair is a bone name and the index of its parent, -1 for none. The tests depend on
        // the resulting numbers: root 0, spine 1, head 2, leg 3.
        setbones(g->skel, { { "root", -1 }, { "spine", 0 }, { "head", 1 }, { "leg", 0 } });
        // The section handed out by readanims, 20 frames from 100, ends exactly at the end of this
        // store.
        g->skel->numframes = 120;
        // One mesh without vertices is enough here: it gives the part one skin, and the skeletal
        // tests look only at bones, tags, animations and settings.
        skelmodel::skelmesh *m = new skelmodel::skelmesh;
        m->group = g;
        m->name = dupstring("body");
        g->meshes.add(m);
        return g;
    }
};

struct formatcommands : modelfolders
{
    // The file lands in the folder the model commands search for a model of this name,
    // packages/models/<name>, relative to the working directory.
    static void writemodel(const std::string &name, const std::string &file, md3file f)
    {
        writefile("packages/models/" + name + "/" + file, f.write());
    }
};

std::vector<std::string> registrationorder()
{
    const char *common[] = { "dir", "skin", "spec", "ambient", "glow", "glare", "alphatest", "alphablend",
                             "cullface", "envmap", "bumpmap", "fullbright", "shader", "scroll", "noclip", "link" };
    const char *skeletal[] = { "load", "tag", "pitch", "pitchtarget", "pitchcorrect", "anim", "animpart", "adjust" };
    std::vector<std::string> names;
    // With all false, only the first common word, "dir", is added before the format's own
    // commands. So md2 contributes just md2dir, md2pitch and md2anim.
    auto add = [&](const char *word, std::vector<const char *> own, bool all) {
        for(const char *c : common)
        {
            names.push_back(std::string(word) + c);
            if(!all) break;
        }
        for(const char *c : own) names.push_back(std::string(word) + c);
    };
    add("md2", { "pitch", "anim" }, false);
    add("md3", { "load", "pitch", "anim" }, true);
    add("md5", std::vector<const char *>(std::begin(skeletal), std::end(skeletal)), true);
    add("obj", { "load", "pitch" }, true);
    add("smd", std::vector<const char *>(std::begin(skeletal), std::end(skeletal)), true);
    add("iqm", std::vector<const char *>(std::begin(skeletal), std::end(skeletal)), true);
    return names;
}
}

TEST_F(formatcommands, registration)
{
    std::vector<std::string> expected = registrationorder();
    // 16 common commands plus the own ones give 19 for md3, 18 for obj and 24 each for md5, smd
    // and iqm; with the 3 of md2 that makes 112.
    ASSERT_EQ(expected.size(), 112u);
    // The identifier list keeps registration order; the format commands are
    // every builtin whose name starts with a format word and a known command.
    std::vector<std::string> seen;
    for(identifier *id : identlist())
    {
        std::string name = id->name;
        for(const std::string &e : expected)
            if(name == e) seen.push_back(name);
    }
    // Comparing the whole filtered list catches more than a wrong order: an unregistered command
    // makes it shorter, and one registered twice makes it longer.
    EXPECT_EQ(seen, expected);
    // These names pair a format with a command of another format, such as a tag command for md3 or
    // an animation command for obj. They must not exist at all, not merely fail when run.
    for(const char *absent : { "md2skin", "md2load", "md2link", "md3tag", "objanim", "md3animpart", "objtag" })
        EXPECT_FALSE(findident(absent)) << absent;
    for(const std::string &e : expected)
    {
        identifier *id = findident(e.c_str());
        ASSERT_TRUE(id) << e;
        EXPECT_EQ(id->kind, ID_COMMAND) << e;
    }
}

// Each command acts on its own format's loading model alone; dir needs the
// load but no part.
TEST_F(formatcommands, ownformatonly)
{
    writemodel("isolated", "tris.md3", surfaces({ "body" }));
    obj o("isolated");
    md3 m("isolated");
    // The script runs with m as the loading md3, so the part it adds belongs to m and can be
    // inspected once the script is over.
    during(m, "md3load tris.md3");
    ASSERT_EQ(m.parts.count, 1);
    // While an obj script runs, md3 commands find no md3 loading.
    formatbuf(obj::dir, "packages/models/isolated");
    // The loading pointers are set by hand to imitate an obj script in progress. They are static,
    // so obj::loading is cleared again below before the local models go away.
    obj::loading = &o;
    md3::loading = nullptr;
    evalint("md3spec * 50");
    EXPECT_EQ(lastline(), "not loading an md3");
    evalint("md3dir elsewhere");
    EXPECT_EQ(lastline(), "not loading an md3");
    obj::loading = nullptr;
    // Neither refused command left a trace: spec still has its default of 1, and md3::dir still
    // names the folder of the earlier load.
    EXPECT_EQ(m.parts[0]->skins[0].spec, 1.0f);
    EXPECT_STREQ(md3::dir, "packages/models/isolated");

    // Before the first load: dir works, a skin command has no part yet.
    md3 fresh("fresh");
    clearconsole();
    during(fresh, "md3dir isolated; md3spec * 50");
    EXPECT_STREQ(md3::dir, "packages/models/isolated");
    // A skin command needs a part as well as a loading model. The fresh model has none yet, so
    // md3spec gives the same message as it would outside a load.
    EXPECT_EQ(lastline(), "not loading an md3");
    // After the load every command complains again.
    for(const char *text : { "md3spec * 50", "md3load tris.md3", "md3link 0 0 x", "md3anim idle 0 1", "md3pitch 1 0",
                             "objload tris.obj", "md2pitch 1 0", "md5animpart head", "iqmtag a b" })
    {
        clearconsole();
        evalint(text);
        // The first three letters of each command are its format word, which the message repeats.
        std::string word = std::string(text).substr(0, 3);
        EXPECT_EQ(lastline(), "not loading an " + word) << text;
    }
    // The refused md3load has not added a second part to the model loaded earlier.
    EXPECT_EQ(m.parts.count, 1);
}

TEST_F(formatcommands, conversions)
{
    writemodel("conv", "tris.md3", surfaces({ "body" }));
    addtexture("packages/models/conv/skin.png");
    // Masks are looked up under their path with a "<stub>" prefix, so the texture must be
    // registered under that full name for md3skin to find it.
    addtexture("<stub>packages/models/conv/masks.png");
    struct convcase
    {
        const char *command;
        // A member pointer lets each row check one skin field. Commands that set several fields
        // appear in several rows.
        float skin::*field;
        float expected;
    };
    // Spec, ambient and glow are percentages: 50 becomes 0.5, a negative value becomes 0, and 0 or
    // nothing selects a default, 1 for spec, 0.3 for ambient and 3 for glow. The glow delta is the
    // second value minus the first, so 100 and 300 give 1 and 3 - 1 = 2, and no arguments give 0 -
    // 3 = -3. The pulse is divided by 1000. Alphatest is clamped to 0..1, while glare, fullbright
    // and scroll are stored as given.
    const convcase cases[] = {
        { "md3spec * 50", &skin::spec, 0.5f },
        { "md3spec * 0", &skin::spec, 1.0f },
        { "md3spec * -1", &skin::spec, 0.0f },
        { "md3ambient * 0", &skin::ambient, 0.3f },
        { "md3ambient * 40", &skin::ambient, 0.4f },
        { "md3ambient * -3", &skin::ambient, 0.0f },
        { "md3glow *", &skin::glow, 3.0f },
        { "md3glow *", &skin::glowdelta, -3.0f },
        { "md3glow *", &skin::glowpulse, 0.0f },
        { "md3glow * 100 300 2", &skin::glow, 1.0f },
        { "md3glow * 100 300 2", &skin::glowdelta, 2.0f },
        { "md3glow * 100 300 2", &skin::glowpulse, 0.002f },
        { "md3glow * -5 0 -2", &skin::glow, 0.0f },
        { "md3glow * -5 0 -2", &skin::glowpulse, 0.0f },
        { "md3alphatest * 1.5", &skin::alphatest, 1.0f },
        { "md3alphatest * -0.2", &skin::alphatest, 0.0f },
        { "md3alphatest * 0.25", &skin::alphatest, 0.25f },
        { "md3glare * 2.5 -1", &skin::specglare, 2.5f },
        { "md3glare * 2.5 -1", &skin::glowglare, -1.0f },
        { "md3fullbright * 0.7", &skin::fullbright, 0.7f },
        { "md3scroll * 0.5 -2", &skin::scrollu, 0.5f },
        { "md3scroll * 0.5 -2", &skin::scrollv, -2.0f },
        // Masks with no numbers: both strengths arrive as 0.
        { "md3skin * skin.png masks.png 0.8 0.2; md3skin * skin.png masks.png", &skin::envmapmax, 0.0f },
        { "md3skin * skin.png masks.png 0.8 0.2", &skin::envmapmin, 0.2f },
        // Without masks the envmap strengths stay.
        { "md3skin * skin.png masks.png 0.8 0.2; md3skin * skin.png", &skin::envmapmax, 0.8f },
    };
    for(const convcase &c : cases)
    {
        SCOPED_TRACE(c.command);
        // Each case starts from a new model, so settings of an earlier row cannot satisfy a later
        // one.
        md3 m("conv");
        deftextbuf(text, "md3load tris.md3; %s", c.command);
        during(m, text);
        ASSERT_EQ(m.parts.count, 1);
        EXPECT_FLOAT_EQ(m.parts[0]->skins[0].*c.field, c.expected);
    }

    md3 m("conv");
    during(m, "md3load tris.md3; md3skin * skin.png masks.png 1 0.5; md3alphablend * 0; md3cullface * 0; "
              "md3noclip * 3");
    // This reference points at the live skin, so the checks after the later scripts see their
    // changes. That holds because those scripts load no further part.
    const skin &s = m.parts[0]->skins[0];
    EXPECT_STREQ(s.tex->name, "packages/models/conv/skin.png");
    EXPECT_STREQ(s.masks->name, "<stub>packages/models/conv/masks.png");
    EXPECT_FALSE(s.alphablend);
    EXPECT_FALSE(s.cullface);
    // Noclip is kept on the mesh rather than on the skin, and any nonzero number, here 3, turns it
    // on.
    EXPECT_TRUE(m.parts[0]->meshes->meshes[0]->noclip);
    // A texture only: the masks stay; a missing file is the not-found one.
    during(m, "md3alphablend * 7; md3skin * nothere.png");
    EXPECT_EQ(s.tex, notexture);
    EXPECT_STREQ(s.masks->name, "<stub>packages/models/conv/masks.png");
    EXPECT_TRUE(s.alphablend);
    EXPECT_EQ(s.shader, nullptr);
    // An unknown shader name leaves the skin without a shader of its own.
    during(m, "md3shader * nosuchshader");
    EXPECT_EQ(s.shader, nullptr);
}

// The cube map is read before the command finds that no md3 loads.
TEST_F(formatcommands, envmapoutsideload)
{
    // The capability flag is global. It is forced on so that the cube map is really looked for,
    // and restored before the first assertion, because a failed ASSERT leaves the test at once.
    bool had = glcaps.cubemaps;
    glcaps.cubemaps = true;
    clearconsole();
    evalint("md3envmap * nosuchcube");
    glcaps.cubemaps = had;
    ASSERT_GE(numconsolelines(), 2);
    EXPECT_EQ(std::string(getconsoleline(1).text), "could not load envmap nosuchcube");
    EXPECT_EQ(lastline(), "not loading an md3");
}

TEST_F(formatcommands, pitch)
{
    writemodel("pitched", "tris.md3", surfaces({ "body" }));
    struct pitchcase
    {
        const char *args;
        float scale, offset, min, max;
    };
    // Without limits the range reaches 360 times the size of the scale to both sides of the
    // offset: for 0.5 and 10 that is 10 - 180 = -170 and 10 + 180 = 190, and a negative scale
    // gives the same. With no arguments everything comes out as 0. As soon as one limit is nonzero
    // both are stored as given, even when the minimum exceeds the maximum.
    const pitchcase cases[] = {
        { "0.5 10", 0.5f, 10, -170, 190 },
        { "-0.5 10", -0.5f, 10, -170, 190 },
        { "1 0 -30 0", 1, 0, -30, 0 },
        { "1 0 40 -40", 1, 0, 40, -40 },
        { "", 0, 0, 0, 0 },
    };
    for(const pitchcase &c : cases)
    {
        SCOPED_TRACE(c.args);
        md3 m("pitched");
        deftextbuf(text, "md3load tris.md3; md3pitch %s", c.args);
        during(m, text);
        const animmodel::part *p = m.parts[0];
        EXPECT_EQ(p->pitchscale, c.scale);
        EXPECT_EQ(p->pitchoffset, c.offset);
        EXPECT_EQ(p->pitchmin, c.min);
        EXPECT_EQ(p->pitchmax, c.max);
    }
}

// "*" picks every mesh, a name only the meshes of exactly that name; the
// commands change the last part alone.
TEST_F(formatcommands, meshselection)
{
    // Two surfaces share a name and one has none, so the cases can tell "every match" from "first
    // match" and an empty name from "*".
    writemodel("picks", "tris.md3", surfaces({ "body", "", "body", "head" }));
    writemodel("picks", "other.md3", surfaces({ "body" }));
    struct pickcase
    {
        const char *meshname;
        const char *changed; // per mesh: body, unnamed, body, head
    };
    // The star works only as the whole name: "bod*" and "**" match nothing. Case counts, and the
    // empty name picks the unnamed mesh alone.
    const pickcase cases[] = {
        { "*", "1111" }, { "body", "1010" }, { "head", "0001" }, { "bod*", "0000" },
        { "Body", "0000" }, { "**", "0000" }, { "", "0100" },
    };
    for(const pickcase &c : cases)
    {
        SCOPED_TRACE(c.meshname);
        md3 m("picks");
        // The quotes keep an empty name as an argument. Without them 50 would move up and be taken
        // for the mesh name.
        deftextbuf(text, "md3load tris.md3; md3spec \"%s\" 50", c.meshname);
        clearconsole();
        during(m, text);
        std::string changed;
        for(const skin &s : m.parts[0]->skins) changed += s.spec == 0.5f ? '1' : '0';
        EXPECT_EQ(changed, c.changed);
        // A name that matches no mesh is not an error and prints nothing.
        EXPECT_EQ(numconsolelines(), 0);
    }

    // After two loads only the second part changes.
    md3 m("picks");
    // Both files have a mesh called "body", so noclip would reach the first part too if the
    // command looked beyond the last one.
    during(m, "md3load tris.md3; md3load other.md3; md3spec * 50; md3noclip body 1");
    ASSERT_EQ(m.parts.count, 2);
    for(const skin &s : m.parts[0]->skins) EXPECT_EQ(s.spec, 1.0f);
    EXPECT_EQ(m.parts[1]->skins[0].spec, 0.5f);
    EXPECT_FALSE(m.parts[0]->meshes->meshes[0]->noclip);
    EXPECT_TRUE(m.parts[1]->meshes->meshes[0]->noclip);
    // Parts in order of their loads; the first keeps its pitch.
    EXPECT_EQ(m.parts[0]->index, 0);
    EXPECT_EQ(m.parts[1]->index, 1);
    // Only the first md3 part starts with a pitch scale of 1; a part added after it starts at 0.
    EXPECT_EQ(m.parts[0]->pitchscale, 1.0f);
    EXPECT_EQ(m.parts[1]->pitchscale, 0.0f);
    // The part holds one skin per mesh, in mesh order, and each skin points back to the part that
    // owns it.
    EXPECT_EQ(m.parts[0]->skins.count, 4);
    EXPECT_EQ(m.parts[0]->skins[1].owner, m.parts[0]);
}

// A load whose file is missing keeps its part without meshes: later skin
// commands change nothing silently, and the model does not load.
TEST_F(formatcommands, failedload)
{
    writemodel("halfmissing", "tris.md3", surfaces({ "body" }));
    md3 m("halfmissing");
    clearconsole();
    // The message below shows the path in reduced form: "./" and "sub/.." are resolved before the
    // file is looked for.
    during(m, "md3load tris.md3; md3load ./sub/../nothere.md3");
    EXPECT_EQ(lastline(), "could not load packages/models/halfmissing/nothere.md3");
    ASSERT_EQ(m.parts.count, 2);
    EXPECT_EQ(m.parts[1]->meshes, nullptr);
    EXPECT_EQ(m.parts[1]->skins.count, 0);
    clearconsole();
    // The last part is the one that failed, and it has no meshes to match. The commands therefore
    // do nothing, and do not fall back to the first part.
    during(m, "md3skin * skin.png; md3spec * 50; md3bumpmap * normals.png");
    EXPECT_EQ(numconsolelines(), 0);
    EXPECT_EQ(m.parts[0]->skins[0].spec, 1.0f);

    writefile("packages/models/halfmissing/md3.cfg", "md3load tris.md3; md3load nothere.md3; md3skin * x.png\n");
    // One part without meshes is enough to fail the whole model, although tris.md3 itself is
    // there. The loading pointer must be null again afterwards, or later commands would act on the
    // failed model.
    EXPECT_EQ(modelbyname("halfmissing"), nullptr);
    EXPECT_EQ(md3::loading, nullptr);
    // The same script with both files there loads, one group per file
    // shared by parts that name it.
    writefile("packages/models/boththere/md3.cfg", "md3load tris.md3; md3load tris.md3\n");
    writemodel("boththere", "tris.md3", surfaces({ "body" }));
    md3 *both = static_cast<md3 *>(modelbyname("boththere"));
    ASSERT_TRUE(both);
    ASSERT_EQ(both->parts.count, 2);
    // Naming the same file twice gives two parts but a single mesh group, so a change to that
    // group's meshes shows in both parts.
    EXPECT_EQ(both->parts[0]->meshes, both->parts[1]->meshes);
}

TEST_F(formatcommands, smoothing)
{
    struct smoothcase
    {
        const char *angle;
        double threshold;
    };
    // The angle becomes its cosine: 60 gives 0.5 and 90 gives 0. Angles above 180 are held at 180,
    // so 270 gives -1 and not the 0 of its own cosine. Zero, negative or absent angles give 2,
    // which lies above every cosine.
    const smoothcase cases[] = {
        { "", 2.0 }, { "0", 2.0 }, { "-5", 2.0 }, { "60", 0.5 }, { "90", 0.0 }, { "180", -1.0 }, { "270", -1.0 },
    };
    int n = 0;
    for(const smoothcase &c : cases)
    {
        SCOPED_TRACE(c.angle);
        smoothmd3 m("smooth");
        // A fresh file name each time: the group cache would answer a second read.
        deftextbuf(text, "md3load missing%d.md3 %s", n++, c.angle);
        during(m, text);
        ASSERT_EQ(m.thresholds.size(), 1u);
        EXPECT_NEAR(m.thresholds[0], c.threshold, 1e-6);
    }
}

// --- Links --------------------------------------------------------------------------------

TEST_F(formatcommands, links)
{
    md3file base = surfaces({ "legs" });
    // The tag list counts per frame; with one frame it holds exactly these two. The wanted tag is
    // placed second, so a link that merely used index 0 would be noticed.
    base.tagsperframe = 2;
    base.tags = { maketag("tag_other", 0, 0, 0), maketag("tag_torso", 0, 0, 8) };
    md3file torso = surfaces({ "torso" });
    torso.tagsperframe = 1;
    torso.tags = { maketag("tag_weapon", 4, 0, 0) };
    writemodel("linked", "legs.md3", base);
    writemodel("linked", "torso.md3", torso);
    writemodel("linked", "gun.md3", surfaces({ "gun" }));

    md3 m("linked");
    clearconsole();
    // The arguments of md3link are the parent's index, the child's index, the tag name and a
    // translation. Indices follow the order of the loads.
    during(m, "md3load legs.md3; md3load torso.md3; md3load gun.md3; md3link 0 1 tag_torso 1 2 3");
    EXPECT_EQ(numconsolelines(), 0);
    animmodel::part *legs = m.parts[0], *upper = m.parts[1], *gun = m.parts[2];
    ASSERT_EQ(legs->links.count, 1);
    const linkedpart &l = legs->links[0];
    EXPECT_EQ(l.part, upper);
    EXPECT_EQ(l.tag, 1);
    // A link made by a command carries no animation and no position target, only the part, the tag
    // and the translation.
    EXPECT_EQ(l.anim, -1);
    EXPECT_EQ(l.basetime, 0);
    EXPECT_EQ(l.translate, vec3(1, 2, 3));
    EXPECT_EQ(l.pos, nullptr);

    // A tag found only below the parent: the child hangs there.
    during(m, "md3link 0 2 tag_weapon");
    // The link is stored on the part that owns the tag, not on the parent named in the command:
    // legs keeps its one link, and the tag index 0 counts within torso's own tags.
    EXPECT_EQ(legs->links.count, 1);
    ASSERT_EQ(upper->links.count, 1);
    EXPECT_EQ(upper->links[0].part, gun);
    EXPECT_EQ(upper->links[0].tag, 0);

    struct refusal
    {
        const char *command;
        const char *message;
    };
    // The parts now form the chain legs, torso, gun. A part index outside 0..2 gives the first
    // message; an unknown tag or a forbidden loop gives the second. For example, "1 0 tag_weapon"
    // would hang legs below torso, which already hangs below legs.
    const refusal refusals[] = {
        { "md3link 0 3 tag_torso", "no models loaded to link" },
        { "md3link -1 0 tag_torso", "no models loaded to link" },
        { "md3link 3 0 tag_torso", "no models loaded to link" },
        { "md3link 0 2 tag_nowhere", "could not link model linked" },
        { "md3link 2 0 tag_nowhere", "could not link model linked" },
        // Loops: the child itself or a part above the tag's part.
        { "md3link 1 1 tag_weapon", "could not link model linked" },
        { "md3link 1 0 tag_weapon", "could not link model linked" },
        { "md3link 0 0 tag_torso", "could not link model linked" },
        // The tag lies below the child: through legs, torso holds tag_weapon.
        { "md3link 0 1 tag_weapon", "could not link model linked" },
    };
    for(const refusal &r : refusals)
    {
        SCOPED_TRACE(r.command);
        clearconsole();
        during(m, r.command);
        EXPECT_EQ(lastline(), r.message);
        // All refusals run on the same model, so the counts are checked after each one to show
        // that no half-made link stays behind.
        EXPECT_EQ(legs->links.count, 1);
        EXPECT_EQ(upper->links.count, 1);
        EXPECT_EQ(gun->links.count, 0);
    }
}

// --- Tangents -----------------------------------------------------------------------------

namespace
{
// A one-triangle vertex mesh over the frames: corners (0,0,0), (1,0,0),
// (0,1,0) turned a quarter about z per frame, normal +z.
struct tangentmesh
{
    vertmodel::vertmeshgroup group;
    vertmodel::vertmesh *mesh = new vertmodel::vertmesh;

    tangentmesh(int frames, std::vector<float> uvs)
    {
        group.frames = frames;
        group.meshes.add(mesh);
        mesh->group = &group;
        // The count is per frame, while the vertex list holds frames times 3 entries, frame f
        // starting at 3 * f. Texture coordinates and triangles exist once and serve all frames.
        mesh->vertexcount = 3;
        const vec3 corners[3] = { vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0) };
        for(int f = 0; f < frames; f++)
            for(const vec3 &c : corners)
            {
                vec3 p = c;
                // One step maps (x, y) to (-y, x). Four steps are a full turn, hence f % 4, and
                // frame 4 has the positions of frame 0 again.
                for(int k = 0; k < f % 4; k++) p = vec3(-p.y, p.x, p.z);
                mesh->vertices.add({ p, vec3(0, 0, 1) });
            }
        for(int i = 0; i < 3; i++) mesh->texcoords.add({ uvs[2 * i], uvs[2 * i + 1] });
        mesh->triangles.add({ { 0, 1, 2 } });
        mesh->trianglecount = 1;
    }
};
}

TEST(tangents, triangles)
{
    struct tangentcase
    {
        const char *what;
        std::vector<float> uvs;
        vec3 tangent;
        float handedness;
    };
    // The tangent points to growing u, and the handedness tells whether normal cross tangent
    // points to growing v. For "u mirrored" the tangent is -x, and z cross -x is -y, but v grows
    // along +y, so the sign is -1. Scaling the coordinates changes neither result, because the
    // tangent is normalised.
    const tangentcase cases[] = {
        { "plain", { 0, 0, 1, 0, 0, 1 }, vec3(1, 0, 0), 1 },
        { "u mirrored", { 0, 0, -1, 0, 0, 1 }, vec3(-1, 0, 0), -1 },
        { "v mirrored", { 0, 0, 1, 0, 0, -1 }, vec3(1, 0, 0), -1 },
        { "u along y", { 0, 0, 0, 1, 1, 0 }, vec3(0, 1, 0), -1 },
        { "scaled", { 0, 0, 4, 0, 0, 0.5f }, vec3(1, 0, 0), 1 },
        // Equal coordinates add nothing: the plane's vector nearest +x.
        { "degenerate", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, vec3(1, 0, 0), 1 },
    };
    for(const tangentcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        tangentmesh t(1, c.uvs);
        buildtangents(*t.mesh);
        ASSERT_EQ(t.mesh->tangents.count, 3);
        for(const tangentvert &v : t.mesh->tangents)
        {
            EXPECT_NEAR(v.tangent.x, c.tangent.x, 1e-6);
            EXPECT_NEAR(v.tangent.y, c.tangent.y, 1e-6);
            EXPECT_NEAR(v.tangent.z, c.tangent.z, 1e-6);
            EXPECT_EQ(v.handedness, c.handedness);
        }
    }
}

// Every frame gets its own set from its own positions.
TEST(tangents, frames)
{
    tangentmesh t(10, { 0, 0, 1, 0, 0, 1 });
    buildtangents(*t.mesh);
    ASSERT_EQ(t.mesh->tangents.count, 30);
    for(int f = 0; f < 10; f++)
    {
        vec3 expect(1, 0, 0);
        // The expected tangent is turned in the same way as the corners, since the texture
        // coordinates stay fixed to them.
        for(int k = 0; k < f % 4; k++) expect = vec3(-expect.y, expect.x, 0);
        for(int i = 0; i < 3; i++)
        {
            SCOPED_TRACE(f);
            const tangentvert &v = t.mesh->tangents[3 * f + i];
            EXPECT_NEAR(v.tangent.x, expect.x, 1e-6);
            EXPECT_NEAR(v.tangent.y, expect.y, 1e-6);
            EXPECT_EQ(v.handedness, 1);
        }
    }
}

// A vertex no triangle uses, and normals that leave no plane direction of
// +x: the tangent is still a unit vector at right angles to the normal.
TEST(tangents, fallback)
{
    struct fallbackcase
    {
        vec3 normal, tangent;
    };
    // The expected vector is +x without its share along the normal, normalised. For (0.6, 0, 0.8)
    // that is (1, 0, 0) - 0.6 * normal = (0.64, 0, -0.48), of length 0.8, which gives (0.8, 0,
    // -0.6). A normal along x leaves nothing of +x, and +y is used instead.
    const fallbackcase cases[] = {
        { vec3(0, 0, 1), vec3(1, 0, 0) },
        { vec3(1, 0, 0), vec3(0, 1, 0) },
        { vec3(-1, 0, 0), vec3(0, 1, 0) },
        { vec3(0.6f, 0, 0.8f), vec3(0.8f, 0, -0.6f) },
    };
    for(const fallbackcase &c : cases)
    {
        tangentmesh t(1, { 0, 0, 1, 0, 0, 1 });
        // The mesh has one frame, so a vertex appended here becomes number 3 of that frame. The
        // count and the texture coordinates must grow with it; the only triangle still uses 0 to
        // 2.
        t.mesh->vertices.add({ vec3(5, 5, 5), c.normal });
        t.mesh->texcoords.add({ 0, 0 });
        t.mesh->vertexcount = 4;
        buildtangents(*t.mesh);
        const tangentvert &v = t.mesh->tangents[3];
        EXPECT_NEAR(v.tangent.x, c.tangent.x, 1e-6);
        EXPECT_NEAR(v.tangent.y, c.tangent.y, 1e-6);
        EXPECT_NEAR(v.tangent.z, c.tangent.z, 1e-6);
        EXPECT_EQ(v.handedness, 1);
    }
}

TEST(tangents, skeletal)
{
    skelmodel::skelmesh m;
    m.numverts = 3;
    m.verts = new skelvertex[3];
    // These are the "u mirrored" coordinates of the vertex mesh case, so the skeletal version must
    // give the same tangent, -x, and the same sign.
    const float uvs[6] = { 0, 0, -1, 0, 0, 1 };
    const vec3 corners[3] = { vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0) };
    for(int i = 0; i < 3; i++)
    {
        m.verts[i].pos = corners[i];
        m.verts[i].norm = vec3(0, 0, 1);
        m.verts[i].u = uvs[2 * i];
        m.verts[i].v = uvs[2 * i + 1];
    }
    m.numtris = 1;
    m.tris = new skeltriangle[1];
    m.tris[0] = { { 0, 1, 2 } };
    buildtangents(m);
    ASSERT_TRUE(m.tangents);
    for(int i = 0; i < 3; i++)
    {
        EXPECT_NEAR(m.tangents[i].x, -1, 1e-6);
        EXPECT_NEAR(m.tangents[i].y, 0, 1e-6);
        // Skeletal tangents keep the handedness in the fourth component instead of in a field of
        // its own.
        EXPECT_EQ(m.tangents[i].w, -1);
    }
}

// The first normal map builds a mesh's tangents; later ones change only the
// textures, and one without a diffuse texture clears it.
TEST_F(formatcommands, bumpmap)
{
    writemodel("bumpy", "tris.md3", surfaces({ "a", "b" }, 10));
    addtexture("<noff>packages/models/bumpy/normals.png");
    addtexture("<noff>packages/models/bumpy/diffuse.png");
    md3 m("bumpy");
    during(m, "md3load tris.md3; md3bumpmap a normals.png diffuse.png");
    auto *g = static_cast<vertmodel::vertmeshgroup *>(m.parts[0]->meshes);
    EXPECT_EQ(g->vmesh(0)->tangents.count, 30);
    // Mesh "b" was not picked by the command, so no tangents were built for it. For "a" there are
    // 3 per frame over 10 frames.
    EXPECT_EQ(g->vmesh(1)->tangents.count, 0);
    const skin &s = m.parts[0]->skins[0];
    EXPECT_STREQ(s.normalmap->name, "<noff>packages/models/bumpy/normals.png");
    EXPECT_STREQ(s.bumpdiffuse->name, "<noff>packages/models/bumpy/diffuse.png");
    EXPECT_EQ(m.parts[0]->skins[1].normalmap, nullptr);
    // The builder gives handedness 1 or -1, so 5 serves as a marker: it would be overwritten if
    // the second command built this mesh's tangents again.
    g->vmesh(0)->tangents[0].handedness = 5;
    during(m, "md3bumpmap * normals.png");
    EXPECT_EQ(g->vmesh(0)->tangents[0].handedness, 5);
    EXPECT_EQ(g->vmesh(1)->tangents.count, 30);
    EXPECT_EQ(s.bumpdiffuse, nullptr);
    EXPECT_EQ(m.parts[0]->skins[1].normalmap, s.normalmap);
}

// --- Animations ---------------------------------------------------------------------------

namespace
{
int animnumber(const char *name)
{
    // Returns -1 for an unknown name. The function below uses the result as an index without
    // checking it, so its callers must pass names that exist in animnames.
    for(int i = 0; i < NUMANIMS; i++)
        if(!strcmp(animnames[i], name)) return i;
    return -1;
}
int entries(animmodel::part *p, int animpart, const char *name)
{
    // The table of an animation part may be null, which counts as no entries.
    return p->anims[animpart] ? p->anims[animpart][animnumber(name)].count : 0;
}
}

TEST_F(formatcommands, vertexanims)
{
    // The 40 frames set the limit for the cases below: 30 + 10 just fits, 31 + 10 does not.
    writemodel("animated", "tris.md3", surfaces({ "body" }, 40));
    md3 m("animated");
    // One command can name several animations; each gets its own entry with the same values. The
    // priority is a whole number, so 2.9 is cut to 2.
    during(m, "md3load tris.md3; md3anim idle|forward 3 7 12.5 2.9");
    animmodel::part *p = m.parts[0];
    ASSERT_EQ(entries(p, 0, "idle"), 1);
    ASSERT_EQ(entries(p, 0, "forward"), 1);
    EXPECT_EQ(entries(p, 0, "backward"), 0);
    const animspec &a = p->anims[0][animnumber("forward")][0];
    EXPECT_EQ(a.frame, 3);
    EXPECT_EQ(a.range, 7);
    EXPECT_EQ(a.speed, 12.5f);
    EXPECT_EQ(a.priority, 2);

    struct animcase
    {
        const char *command;
        const char *message; // empty: accepted
    };
    // A valid range needs a frame of at least 0 and at least one frame, and must end within the
    // store. The case with 2147483647 makes sure that adding the range to the frame cannot wrap
    // around and pass.
    const animcase cases[] = {
        { "md3anim dying 30 10", "" },
        { "md3anim dying 31 10", "invalid frame 31, range 10 in model animated" },
        { "md3anim dying", "invalid frame 0, range 0 in model animated" },
        { "md3anim dying -1 5", "invalid frame -1, range 5 in model animated" },
        { "md3anim dying 0 -2", "invalid frame 0, range -2 in model animated" },
        { "md3anim dying 2147483647 1", "invalid frame 2147483647, range 1 in model animated" },
        { "md3anim nosuchanim 0 1", "could not find animation nosuchanim" },
    };
    for(const animcase &c : cases)
    {
        SCOPED_TRACE(c.command);
        clearconsole();
        int before = entries(p, 0, "dying");
        during(m, c.command);
        EXPECT_EQ(lastline(), c.message);
        // An accepted command adds one entry to those already there, and a refused one adds none.
        // The count is relative because all rows work on the same part.
        EXPECT_EQ(entries(p, 0, "dying"), before + (*c.message ? 0 : 1));
    }
}

namespace
{
// A skeletal model of the test skeleton, configured by the text.
struct skeltest : formatcommands
{
    testmd5 *m = nullptr;
    // The model is deleted first, while what the base fixture set up is still there.
    void TearDown() override
    {
        delete m;
        formatcommands::TearDown();
    }
    // Replaces the previous model and returns the last part of the new one, or null if the text
    // loaded none. The part belongs to the model, so pointers from an earlier call are invalid
    // after the next.
    skelmodel::skelpart *load(const char *text)
    {
        delete m;
        m = new testmd5("skelly");
        during(*m, text);
        return m->parts.count ? static_cast<skelmodel::skelpart *>(m->parts[m->parts.count - 1]) : nullptr;
    }
    // Needs a part whose load succeeded, since a failed one has null meshes.
    skeleton *skel(skelmodel::skelpart *p) { return static_cast<skelmodel::skelmeshgroup *>(p->meshes)->skel; }
};
}

TEST_F(skeltest, load)
{
    skelmodel::skelpart *p = load("md5load loading_a.md5mesh; md5load loading_b.md5mesh shared 60");
    ASSERT_TRUE(p);
    ASSERT_EQ(m->parts.count, 2);
    EXPECT_EQ(m->skelnames, (std::vector<std::string>{ "(none)", "shared" }));
    EXPECT_NEAR(m->thresholds[1], 0.5, 1e-6);
    EXPECT_EQ(m->thresholds[0], 2.0);
    for(animmodel::part *part : m->parts)
    {
        // Unlike the first part of an md3, no skeletal part starts with a pitch scale, not even
        // the first.
        EXPECT_EQ(part->pitchscale, 0);
        EXPECT_EQ(part->skins.count, 1);
    }
    ASSERT_TRUE(p->pendingmask);
    // The pending mask has one byte per bone of the test skeleton. A part without meshes has no
    // bones and gets no mask, as checked below.
    EXPECT_EQ(p->pendingmask->count, 4);
    clearconsole();
    p = load("md5load missing.md5mesh");
    EXPECT_EQ(lastline(), "could not load packages/models/skelly/missing.md5mesh");
    EXPECT_EQ(p->meshes, nullptr);
    EXPECT_EQ(p->pendingmask, nullptr);
}

TEST_F(skeltest, tags)
{
    // After the bone and the tag name come three numbers for the translation and three for the
    // angles in degrees; those left out count as 0.
    skelmodel::skelpart *p = load("md5load tags.md5mesh; md5tag head tag_hat 1 2 3; md5tag spine tag_turned 0 0 0 0 0 90; "
                                  "md5tag leg tag_hat 9 9 9");
    skeleton *s = skel(p);
    ASSERT_EQ(s->tags.count, 2);
    // Zero angles: the identity turn with the translation, unscaled. The
    // second definition of a name is dropped.
    const skeltag &hat = s->tags[0];
    EXPECT_STREQ(hat.name, "tag_hat");
    EXPECT_EQ(hat.bone, 2);
    // The rows a, b and c hold the rotation in x, y and z and the translation in w.
    EXPECT_EQ(hat.matrix.a, vec4(1, 0, 0, 1));
    EXPECT_EQ(hat.matrix.b, vec4(0, 1, 0, 2));
    EXPECT_EQ(hat.matrix.c, vec4(0, 0, 1, 3));
    // A quarter turn about z takes x to y.
    const skeltag &turned = s->tags[1];
    EXPECT_EQ(turned.bone, 1);
    // The image of the x axis is read down the first column: a.x, b.x and c.x are 0, 1, 0, which
    // is +y.
    EXPECT_NEAR(turned.matrix.a.x, 0, 1e-6);
    EXPECT_NEAR(turned.matrix.b.x, 1, 1e-6);
    EXPECT_NEAR(turned.matrix.a.y, -1, 1e-6);
    EXPECT_NEAR(turned.matrix.c.z, 1, 1e-6);

    clearconsole();
    load("md5load tags.md5mesh; md5tag nobone tag_x");
    EXPECT_EQ(lastline(), "could not find bone nobone for tag tag_x");
    // Without meshes there is no skeleton to search, so even a bone name that the test skeleton
    // has is reported as not found.
    load("md5load missing.md5mesh; md5tag head tag_x");
    EXPECT_EQ(lastline(), "could not find bone head for tag tag_x");
}

TEST_F(skeltest, animoffsets)
{
    struct offsetcase
    {
        int start, end, frame, range;
    };
    // The file gives 20 frames from 100. A positive start skips frames but leaves at least one, so
    // 25 gives 119 and 1. A negative start counts back from the end: -5 gives 115 and 5. With
    // start 0, an end of 8 keeps 8 frames, while a negative end drops frames from the back. For 5
    // and -10, 15 frames remain after the start, and 15 - 10 = 5.
    const offsetcase cases[] = {
        { 0, 0, 100, 20 }, { 5, 0, 105, 15 }, { 25, 0, 119, 1 }, { -5, 0, 115, 5 }, { -25, 0, 100, 20 },
        { 0, 8, 100, 8 }, { 0, 30, 100, 20 }, { 0, -8, 100, 12 }, { 0, -30, 100, 1 }, { 5, -10, 105, 5 },
    };
    for(const offsetcase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.end);
        deftextbuf(text, "md5load a.md5mesh; md5anim idle run.md5anim 0 0 %d %d", c.start, c.end);
        skelmodel::skelpart *p = load(text);
        ASSERT_EQ(entries(p, 0, "idle"), 1);
        const animspec &a = p->anims[0][animnumber("idle")][0];
        EXPECT_EQ(a.frame, c.frame);
        EXPECT_EQ(a.range, c.range);
        EXPECT_EQ(a.speed, 0);
        EXPECT_EQ(a.priority, 0);
    }
    clearconsole();
    skelmodel::skelpart *p = load("md5load a.md5mesh; md5anim idle missing.md5anim");
    EXPECT_EQ(lastline(), "could not load md5 anim file packages/models/skelly/missing.md5anim");
    EXPECT_EQ(entries(p, 0, "idle"), 0);
    load("md5load a.md5mesh; md5anim nosuch run.md5anim");
    EXPECT_EQ(lastline(), "could not find animation nosuch");
    // No mesh group: nothing, silently.
    clearconsole();
    load("md5load missing.md5mesh");
    // The failed load has printed its own message, which must be removed before the silence of
    // md5anim can be checked.
    clearconsole();
    during(*m, "md5anim idle run.md5anim");
    EXPECT_EQ(numconsolelines(), 0);
}

TEST_F(skeltest, animparts)
{
    // Bones: root, spine, head (below spine), leg.
    skelmodel::skelpart *p = load("md5load a.md5mesh; md5anim idle run.md5anim; md5animpart \"!head\"; "
                                  "md5anim forward run.md5anim; md5animpart \"\"; md5anim backward run.md5anim");
    EXPECT_EQ(p->numanimparts, 3);
    std::string mask;
    for(int i = 0; i < p->pendingmask->count; i++) mask += char('0' + p->pendingmask->bytes()[i]);
    // The digits follow the bone order, so the third one is the head that "!head" leaves out. The
    // later empty mask has not altered the bytes.
    EXPECT_EQ(mask, "1101");
    EXPECT_EQ(entries(p, 0, "idle"), 1);
    EXPECT_EQ(entries(p, 1, "forward"), 1);
    EXPECT_EQ(entries(p, 2, "backward"), 1);
    EXPECT_EQ(entries(p, 0, "forward"), 0);

    clearconsole();
    during(*m, "md5animpart head");
    EXPECT_EQ(lastline(), "too many animation parts");
    EXPECT_EQ(p->numanimparts, 3);
    // A refused command must leave the mask as it was: the head keeps its 0 although the refused
    // mask named it.
    EXPECT_EQ(p->pendingmask->bytes()[2], 0);

    p = load("md5load a.md5mesh; md5animpart \"spine !nobody\"");
    EXPECT_EQ(lastline(), "could not find bone !nobody for anim part mask [spine !nobody]");
    // A single unknown bone refuses the whole mask, even though "spine" exists, and no animation
    // part is opened.
    EXPECT_EQ(p->numanimparts, 1);
    clearconsole();
    // Without a skeleton the message depends on the mask: an empty one has no bone to look up and
    // gets the "too many" message, while a named bone is reported as not found.
    p = load("md5load missing.md5mesh; md5animpart \"\"");
    EXPECT_EQ(lastline(), "too many animation parts");
    p = load("md5load missing.md5mesh; md5animpart head");
    EXPECT_EQ(lastline(), "could not find bone head for anim part mask [head]");
}

TEST(animframes, cut)
{
    // Starting from -1, which no expected result equals, shows that both outputs are really
    // written.
    int frame = -1, range = -1;
    cutanimframes(0, 1, 5, 0, frame, range);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(range, 1);
    // Extreme offsets end at the same limits as ordinary ones. The start reaches far before the
    // first frame and is held at 10, then the end would drop far more than 20 frames and is held
    // at one remaining.
    cutanimframes(10, 20, -2147483647, -2147483647, frame, range);
    EXPECT_EQ(frame, 10);
    EXPECT_EQ(range, 1);
}
