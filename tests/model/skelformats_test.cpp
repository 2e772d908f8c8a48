// The generated humanoid in the three skeletal formats, loaded through the
// registry and its configuration scripts as "humanoid" (md5),
// "humanoid/iqm" and "humanoid/smd": the same bones, animations, tags and
// parts, and posed at the same frames the same skinned vertices.
#include "engine/model/iqm.h"
#include "engine/model/md5.h"
#include "engine/model/smd.h"
#include "engine/platform/platform.h"
#include "tests/model/modelfolders.h"
#include "tests/model/sourcefolder.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const vec3 AXIS(0, 1, 0), FORWARD(1, 0, 0);

// Filled in by the loading loop from the name and type alone. The pointers are borrowed from the
// loaded model, so they must not be used once the models are deleted.
struct loadedformat
{
    const char *name;
    int type;
    skelmodel::skelpart *part = nullptr;
    skelmodel::skelmeshgroup *group = nullptr;
    skeleton *skel = nullptr;
    skelmodel::skelmesh *mesh = nullptr;
};

// The skinned vertices are raw bytes, so the vector is copied out rather than read through a cast
// pointer, which would depend on alignment and type.
vec3 readvec(const uchar *p)
{
    vec3 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Every corner of every triangle as skinned for frame: position and normal.
std::vector<vec3> skincorners(loadedformat &f, int frame)
{
    // Moves the clock on by one, so no two calls pose at the same game time.
    gamemillis++;
    animcache key;
    // Both frame ends are the same and t is 0, so the pose is exactly the asked frame with nothing
    // mixed in from a neighbour. Every animation part gets the same state.
    for(partanimstate &st : key.states)
    {
        st.cur.fr1 = st.cur.fr2 = frame;
        st.cur.t = 0;
        st.interp = 1;
    }
    key.partmask = f.part->partmask;
    refreshbonecaches(f.skel);
    vertexcache &c = skinpose(f.group, findbonecache(f.skel, key, f.part->numanimparts, AXIS, FORWARD));
    std::vector<vec3> out;
    for(int i = 0; i < f.mesh->numtris; i++)
        for(ushort v : f.mesh->tris[i].vert)
        {
            // Triangle indices count from the mesh's own first vertex, so voffset moves them to
            // its place in the group's buffer. The position lies at byte 0 and the normal at byte
            // 20. The result alternates the two: corner k is at 2k and 2k + 1, and 2 triangles
            // give 12 vectors.
            const uchar *vertex = c.vdata + size_t(f.mesh->voffset + v) * f.group->vertexsize;
            out.push_back(readvec(vertex));
            out.push_back(readvec(vertex + 20));
        }
    return out;
}
}

TEST(skelformats, humanoid)
{
    initscript();
    lightworkersrunning = 0;
    int oldgamemillis = gamemillis;
    gamemillis = 5000;
    {
        sourcefolder here;
        loadedformat formats[3] = { { "humanoid", MDL_MD5 }, { "humanoid/iqm", MDL_IQM }, { "humanoid/smd", MDL_SMD } };
        for(loadedformat &f : formats)
        {
            SCOPED_TRACE(f.name);
            // Emptied before each load, so that the line count of 0 below speaks for this model
            // alone.
            clearconsole();
            model *m = modelbyname(f.name);
            ASSERT_TRUE(m);
            ASSERT_EQ(m->type(), f.type);
            EXPECT_EQ(numconsolelines(), 0) << getconsoleline(0).text;
            auto *am = static_cast<animmodel *>(m);
            ASSERT_EQ(am->parts.count, 1);
            f.part = static_cast<skelmodel::skelpart *>(am->parts[0]);
            f.group = static_cast<skelmodel::skelmeshgroup *>(f.part->meshes);
            f.skel = f.group->skel;
            ASSERT_EQ(f.group->meshes.count, 1);
            f.mesh = static_cast<skelmodel::skelmesh *>(f.group->meshes[0]);
            EXPECT_STREQ(f.mesh->name, "humanoid");
            ASSERT_EQ(f.part->skins.count, 1);
            EXPECT_STREQ(f.part->skins[0].tex->name, "packages/models/humanoid/skin.png");
            for(const char *tag : { "tag_weapon", "tag_muzzle", "tag_shield", "tag_powerup" })
                EXPECT_GE(f.skel->findtag(tag), 0) << tag;
            EXPECT_EQ(f.part->numanimparts, 2);
            // Must come before skincorners, which steps through the buffer by the group's vertex
            // size and reads each vertex up to byte 20 + 12 = 32.
            setupskinlayout(f.group, 32);
        }
        const loadedformat &md5f = formats[0];
        // The md5 model at index 0 is the reference that the other two are held against.
        for(int i = 1; i < 3; i++)
        {
            const loadedformat &f = formats[i];
            SCOPED_TRACE(f.name);
            ASSERT_EQ(f.skel->numbones, md5f.skel->numbones);
            for(int b = 0; b < f.skel->numbones; b++)
            {
                EXPECT_STREQ(f.skel->bones[b].name, md5f.skel->bones[b].name);
                EXPECT_EQ(f.skel->bones[b].parent, md5f.skel->bones[b].parent);
                // Bind poses are compared by where they take a point, because a dual quaternion
                // and its negative are the same transform and would differ component by component.
                vec3 p(1, 2, 3);
                EXPECT_LT((f.skel->bones[b].bindpose.transformpoint(p) -
                           md5f.skel->bones[b].bindpose.transformpoint(p)).magnitude(), 1e-4f) << b;
                EXPECT_EQ(f.part->partmask[b], md5f.part->partmask[b]) << b;
            }
            // Every animation in both animation parts, over the same frames.
            EXPECT_EQ(f.skel->numframes, md5f.skel->numframes);
            EXPECT_EQ(f.skel->animsections.count, md5f.skel->animsections.count);
            for(int anim = 0; anim < NUMANIMS; anim++)
                for(int ap = 0; ap < 2; ap++)
                {
                    const growarray<animspec> &a = f.part->animlist(ap, anim), &b = md5f.part->animlist(ap, anim);
                    ASSERT_EQ(a.count, b.count) << anim;
                    for(int k = 0; k < a.count; k++)
                    {
                        EXPECT_EQ(a[k].frame, b[k].frame);
                        EXPECT_EQ(a[k].range, b[k].range);
                    }
                }
            ASSERT_EQ(f.mesh->numtris, md5f.mesh->numtris);
            for(int t = 0; t < f.mesh->numtris; t++)
                for(int k = 0; k < 3; k++)
                {
                    // Compared corner by corner through the triangles, so the formats may number
                    // their vertices differently as long as the triangles and their corners come
                    // in the same order.
                    const skelvertex &a = f.mesh->verts[f.mesh->tris[t].vert[k]],
                                     &b = md5f.mesh->verts[md5f.mesh->tris[t].vert[k]];
                    EXPECT_NEAR(a.u, b.u, 1e-5f);
                    EXPECT_NEAR(a.v, b.v, 1e-5f);
                }
        }
        // The first and last frames of a few animations, in both skinning
        // forms.
        std::vector<int> frames;
        for(int anim : { int(ANIM_FORWARD), int(ANIM_LEFT), int(ANIM_DYING), 14 })
        {
            const animspec &a = md5f.part->animlist(0, anim)[0];
            // The last frame is inclusive: a start of 40 with a range of 10 gives 40 and 49.
            frames.push_back(a.frame);
            frames.push_back(a.frame + a.range - 1);
        }
        for(int form = 0; form < 2; form++)
        {
            matskel = form;
            for(int frame : frames)
            {
                // Made anew for each frame and form, so the formats are only compared within the
                // same skinning form.
                std::vector<vec3> want = skincorners(formats[0], frame);
                for(int i = 1; i < 3; i++)
                {
                    std::vector<vec3> got = skincorners(formats[i], frame);
                    ASSERT_EQ(got.size(), want.size());
                    float worst = 0;
                    for(size_t k = 0; k < got.size(); k++) worst = std::max(worst, (got[k] - want[k]).magnitude());
                    EXPECT_LT(worst, 1e-3f) << formats[i].name << " frame " << frame << " form " << form;
                }
            }
        }
        deleteallmodels();
    }
    matskel = 1;
    // The clock has moved by then: 2 forms, 8 frames and 3 formats make 48 poses, from 5000 to
    // 5048.
    gamemillis = oldgamemillis;
}
