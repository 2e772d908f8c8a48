// Loading md5 models through the registry: the configuration script or the
// default files, the finishing steps, the commands over real files, and the
// game's generated humanoid.
#include "engine/model/md5.h"
#include "engine/model/modelimpl.h"
#include "engine/model/ragdoll.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "tests/model/modelfolders.h"
#include "tests/model/sourcefolder.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// A chain of eight bones, "b0" at the root, one unit apart up z, and one
// triangle on each of the first two bones.
std::string chainmesh()
{
    std::string text = "MD5Version 10\nnumJoints 8\nnumMeshes 1\njoints {\n";
    for(int i = 0; i < 8; i++)
        text += "\tb" + std::to_string(i) + " " + std::to_string(i - 1) + " ( 0 0 " + std::to_string(i) +
                " ) ( 0 0 0 )\n";
    text += "}\nmesh {\n\t// meshes: chain\n\tshader \"skin.png\"\n\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n"
            "\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 2\n\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 4\n"
            "\tweight 0 0 1 ( 0 0 0 )\n\tweight 1 0 1 ( 1 0 0 )\n\tweight 2 0 0.5 ( 0 0 1 )\n"
            "\tweight 3 1 0.5 ( 0 0 0 )\n}\n";
    return text;
}

// An animation of the chain of the given frames, every bone in its base pose.
std::string chainanim(int frames)
{
    std::string text = "MD5Version 10\nnumFrames " + std::to_string(frames) + "\nnumJoints 8\nhierarchy {\n";
    for(int i = 0; i < 8; i++) text += "\tb" + std::to_string(i) + " " + std::to_string(i - 1) + " 0 0\n";
    text += "}\nbaseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n";
    for(int i = 1; i < 8; i++) text += "\t( 0 0 1 ) ( 0 0 0 )\n";
    return text + "}\n";
}

struct md5load : modelfolders
{
    void TearDown() override
    {
        md5::adjustments.setsize(0);
        modelfolders::TearDown();
    }
    static md5 *load(const char *name)
    {
        model *m = modelbyname(name);
        return m && m->type() == MDL_MD5 ? static_cast<md5 *>(m) : nullptr;
    }
    static skeleton *skel(animmodel::part *p) { return static_cast<skelmodel::skelmeshgroup *>(p->meshes)->skel; }
    static std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }
};
}

// Without a configuration that makes a part: the default mesh and
// animation files named after the last component of the model's name.
TEST_F(md5load, defaultfiles)
{
    writefile("packages/models/team/chain/chain.md5mesh", chainmesh());
    writefile("packages/models/team/chain/chain.md5anim", chainanim(3));
    writefile("packages/models/team/chain/md5.cfg", "mdlscale 200; mdltrans 1 2 3\n");
    md5 *m = load("team/chain");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->loaded);
    ASSERT_EQ(m->parts.count, 1);
    auto *p = static_cast<skelmodel::skelpart *>(m->parts[0]);
    ASSERT_TRUE(p->meshes);
    EXPECT_STREQ(p->meshes->name, "packages/models/team/chain/chain.md5mesh");
    EXPECT_EQ(p->meshes->sharecount, 1);
    EXPECT_EQ(p->pitchscale, 0);
    EXPECT_EQ(m->scale, 0.5f);
    EXPECT_EQ(p->translate, vec3(1, 2, 3));
    // The default animation file was read, adding no animation entry.
    skeleton *s = skel(p);
    EXPECT_EQ(s->numframes, 3);
    ASSERT_EQ(s->animsections.count, 1);
    EXPECT_STREQ(s->animsections[0].name, "packages/models/team/chain/chain.md5anim");
    // The pending mask became the shared one, and the skeleton is set up.
    EXPECT_EQ(p->pendingmask, nullptr);
    EXPECT_TRUE(p->partmask);
    EXPECT_EQ(s->numskinbones, 2);
    EXPECT_EQ(p->skins.count, 1);
    EXPECT_EQ(md5::loading, nullptr);
    // Loaded once.
    EXPECT_TRUE(m->load());
    EXPECT_EQ(s->numframes, 3);
    // Nothing of the format: the registry moves on.
    EXPECT_FALSE(load("nothing"));
}

// The commands over real files: a part per load, the smoothing, a pitch
// target past the end, cut animations, and an adjustment of bone 7.
TEST_F(md5load, commands)
{
    writefile("packages/models/cmds/chain.md5mesh", chainmesh());
    writefile("packages/models/cmds/run.md5anim", chainanim(30));
    writefile("packages/models/cmds/md5.cfg",
              "md5load chain.md5mesh; md5adjust b7 0 0 0 4 0 0; md5pitch b1 0.5 10 0 0\n"
              "md5pitchtarget b1 run.md5anim 1000 -45 45; md5anim idle run.md5anim 10 0 -5\n"
              "md5anim forward run.md5anim 10 0 0 -40; md5animpart b3; md5anim dying run.md5anim\n"
              "md5tag b2 tag_weapon 1 0 0\n");
    md5 *m = load("cmds");
    ASSERT_TRUE(m);
    auto *p = static_cast<skelmodel::skelpart *>(m->parts[0]);
    skeleton *s = skel(p);
    ASSERT_EQ(md5::adjustments.count, 8);
    for(int i = 0; i < 7; i++) EXPECT_EQ(md5::adjustments[i].translate, vec3(0, 0, 0));
    EXPECT_EQ(md5::adjustments[7].translate, vec3(1, 0, 0));
    EXPECT_EQ(s->bones[1].pitchmin, -170);
    EXPECT_EQ(s->bones[1].pitchmax, 190);
    ASSERT_EQ(s->pitchtargets.count, 1);
    EXPECT_EQ(s->pitchtargets[0].frame, 29);
    const animspec &idle = p->animlist(0, ANIM_IDLE)[0];
    EXPECT_EQ(idle.frame, 25);
    EXPECT_EQ(idle.range, 5);
    EXPECT_EQ(p->animlist(0, ANIM_FORWARD)[0].range, 1);
    EXPECT_EQ(p->numanimparts, 2);
    EXPECT_EQ(p->animlist(1, ANIM_DYING)[0].range, 30);
    ASSERT_TRUE(p->partmask);
    EXPECT_EQ(p->partmask[2], 0);
    EXPECT_EQ(p->partmask[3], 1);
    EXPECT_EQ(p->partmask[7], 1);
    EXPECT_EQ(s->findtag("tag_weapon"), 0);
    // The file was read once for all three commands.
    EXPECT_EQ(s->animsections.count, 1);
}

TEST_F(md5load, failedpart)
{
    writefile("packages/models/broken/chain.md5mesh", chainmesh());
    writefile("packages/models/broken/md5.cfg", "md5load chain.md5mesh; md5load missing.md5mesh\n");
    clearconsole();
    EXPECT_FALSE(load("broken"));
    EXPECT_EQ(md5::loading, nullptr);
}

TEST_F(md5load, humanoid)
{
    sourcefolder here;
    const char *anims[] = { "idle", "forward", "backward", "left", "right", "jump", "sink", "swim", "pain",
                            "dying", "dead", "edit", "lag", "taunt", "win", "lose" };
    std::vector<std::string> names(std::begin(anims), std::end(anims));
    for(int i = 1; i <= 7; i++)
    {
        names.push_back("hold " + std::to_string(i));
        names.push_back("attack " + std::to_string(i));
    }
    for(const char *name : { "humanoid", "humanoid/blue", "humanoid/red" })
    {
        SCOPED_TRACE(name);
        clearconsole();
        md5 *m = load(name);
        ASSERT_TRUE(m);
        EXPECT_EQ(numconsolelines(), 0) << lastline();
        ASSERT_EQ(m->parts.count, 1);
        auto *p = static_cast<skelmodel::skelpart *>(m->parts[0]);
        EXPECT_STREQ(p->meshes->name, "packages/models/humanoid/humanoid.md5mesh");
        skeleton *s = skel(p);
        EXPECT_EQ(s->numbones, 20);
        EXPECT_EQ(s->animsections.count, 30);
        for(const char *tag : { "tag_weapon", "tag_muzzle", "tag_shield", "tag_powerup" })
            EXPECT_GE(s->findtag(tag), 0) << tag;
        EXPECT_NE(s->bones[s->findbone("spine")].pitchscale, 0);
        EXPECT_NE(s->bones[s->findbone("neck")].pitchscale, 0);
        // The upper body moves in the second animation part.
        ASSERT_EQ(p->numanimparts, 2);
        ASSERT_TRUE(p->partmask);
        EXPECT_EQ(p->partmask[s->findbone("root")], 0);
        EXPECT_EQ(p->partmask[s->findbone("thigh.l")], 0);
        EXPECT_EQ(p->partmask[s->findbone("head")], 1);
        EXPECT_EQ(p->partmask[s->findbone("hand.r")], 1);
        for(const std::string &anim : names)
        {
            growarray<int> nums;
            matchanims(anim.c_str(), nums);
            ASSERT_EQ(nums.count, 1) << anim;
            for(int part = 0; part < 2; part++) EXPECT_EQ(p->animlist(part, nums[0]).count, 1) << anim;
        }
        const char *skin = strchr(name, '/') ? strchr(name, '/') + 1 : "skin";
        ASSERT_EQ(p->skins.count, 1);
        EXPECT_EQ(std::string(p->skins[0].tex->name), std::string("packages/models/humanoid/") + skin + ".png");
    }
    // The faces turn outward: the signed volume their windings enclose,
    // with the normals the reader computes from them, is positive.
    md5 *m = load("humanoid");
    auto *mesh = static_cast<skelmodel::skelmesh *>(m->parts[0]->meshes->meshes[0]);
    float volume = 0;
    for(int i = 0; i < mesh->numtris; i++)
    {
        const vec3 &a = mesh->verts[mesh->tris[i].vert[0]].pos, &b = mesh->verts[mesh->tris[i].vert[1]].pos,
                   &c = mesh->verts[mesh->tris[i].vert[2]].pos;
        volume += a.dot(b.cross(c)) / 6;
        EXPECT_GT((b - a).cross(c - a).dot(mesh->verts[mesh->tris[i].vert[0]].norm), 0);
    }
    EXPECT_GT(volume, 0);

    // The ragdoll: 13 points with the eye on the head, a joint on each bone
    // but the spine, neck, shoulders and gun, which follow their jointed
    // ancestors. Made from the bind pose and posed back, every bone stays
    // where it was.
    skeleton *s = skel(m->parts[0]);
    ASSERT_TRUE(s->ragdoll);
    const ragdolldef &r = *s->ragdoll;
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.verts.count, 13);
    EXPECT_EQ(r.tris.count, 7);
    EXPECT_EQ(r.joints.count, 15);
    EXPECT_EQ(r.reljoints.count, 5);
    ASSERT_GE(r.eye, 0);
    EXPECT_GT(r.verts[r.eye].pos.z, 13);
    for(int form : { 1, 0 })
    {
        SCOPED_TRACE(form);
        s->matrixskinning = form != 0;
        bonecache bind, posed;
        bind.matrices = new affinematrix[s->numanimbones];
        bind.dualquats = new dualquaternion[s->numanimbones];
        physbody d;
        makeragdoll(s, bind, d, m->scale, m->parts[0]->translate, matrix4());
        ASSERT_TRUE(d.ragdoll);
        genragdollbones(s, *d.ragdoll, posed);
        for(int i = 0; i < s->numbones; i++)
        {
            int slot = s->bones[i].animslot;
            if(slot < 0) continue;
            affinematrix got = form ? posed.matrices[slot] : fromdualquaternion(posed.dualquats[slot]);
            for(const vec3 &p : { vec3(0, 0, 0), vec3(1, 2, 14) })
            {
                vec3 moved = got.transformpoint(p);
                EXPECT_NEAR(moved.x, p.x, 1e-3f) << s->bones[i].name;
                EXPECT_NEAR(moved.y, p.y, 1e-3f) << s->bones[i].name;
                EXPECT_NEAR(moved.z, p.z, 1e-3f) << s->bones[i].name;
            }
        }
        freeragdoll(&d);
        delete[] bind.matrices;
        delete[] bind.dualquats;
        delete[] posed.matrices;
        delete[] posed.dualquats;
    }
}
