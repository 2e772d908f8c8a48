// A model built by its configuration from two md3 parts, the second linked
// at the first's "tag_weapon": the second part is drawn where the tag is in
// each frame.
#include "glwindow.h"
#include "engine/light/light.h"
#include "engine/model/vertmodel.h"
#include "engine/platform/platform.h"
#include "tests/model/md3writer.h"
#include "tests/model/tempworkdir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// A square of half size 2 (8 file units, 512 in the file's 1/64 steps)
// around the origin in the xy plane, the same in every frame.
md3surface square(const char *name, int frames)
{
    md3surface s;
    s.name = name;
    const int16_t corners[4][2] = { { -512, -512 }, { 512, -512 }, { 512, 512 }, { -512, 512 } };
    for(int f = 0; f < frames; f++)
        for(const auto &c : corners) s.verts.push_back({ c[0], c[1], int16_t(64 * f), 0 });
    s.uvs = { 0, 0, 1, 0, 1, 1, 0, 1 };
    s.tris = { 0, 1, 2, 0, 2, 3 };
    return s;
}

bool isred(uint px) { return (px >> 16) >= 0x60 && ((px >> 8) & 0xFF) < 0x40 && (px & 0xFF) < 0x40; }

void writefile(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// The model at the origin in the frame, from above through a box 32 units
// across (2 pixels a unit).
void drawframe(model *m, int frame)
{
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glClearColor(0, 0, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-16, 16, -16, 16, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    m->beginbatch();
    m->render(ANIM_ALL | ANIM_SETTIME, frame * 100, 0, vec3(0, 0, 0), 0, 0, nullptr, nullptr, vec3(1, 1, 1),
              vec3(0, 0, 1), 1);
    m->endbatch();
    glDisable(GL_DEPTH_TEST);
}
}

TEST(modellink, partattag)
{
    NEEDGL();
    startmodelgl(-1);
    tempworkdir work;
    // The generator gives the folder its red skin.
    std::string gen = "python3 " QM_SOURCE_DIR "/tools/makemd3.py packages/models/armed --frames 2 --colour ff0000";
    ASSERT_EQ(system(gen.c_str()), 0);
    // The holder stays at the origin; its tag moves from x -10 to x 10.
    md3file holder;
    holder.frames = 2;
    holder.surfaces.push_back(square("body", 2));
    holder.tagsperframe = 1;
    for(float x : { -40.0f, 40.0f })
    {
        md3tag t{};
        t.name = "tag_weapon";
        t.origin[0] = x;
        for(int k = 0; k < 3; k++) t.axes[k][k] = 1;
        holder.tags.push_back(t);
    }
    md3file gun;
    gun.surfaces.push_back(square("gun", 1));
    writefile("packages/models/armed/holder.md3", holder.write());
    writefile("packages/models/armed/gun.md3", gun.write());
    writefile("packages/models/armed/md3.cfg",
              "md3load holder.md3; md3skin * skin.png; md3cullface * 0\n"
              "md3load gun.md3; md3skin * skin.png; md3cullface * 0\n"
              "md3link 0 1 tag_weapon\n");
    lightworkersrunning = 0;
    int mark = consolemark();
    md3 *m = static_cast<md3 *>(modelbyname("armed"));
    ASSERT_TRUE(m);
    EXPECT_EQ(consolesince(mark), "");
    ASSERT_EQ(m->parts.count, 2);
    ASSERT_EQ(m->parts[0]->links.count, 1);

    // Pixel columns: x -10 is 12, x 0 is 32, x 10 is 52.
    drawframe(m, 0);
    EXPECT_PRED1(isred, readpixel(32, 32));
    EXPECT_PRED1(isred, readpixel(12, 32));
    EXPECT_FALSE(isred(readpixel(52, 32)));
    EXPECT_FALSE(isred(readpixel(22, 32)));
    drawframe(m, 1);
    EXPECT_PRED1(isred, readpixel(32, 32));
    EXPECT_FALSE(isred(readpixel(12, 32)));
    EXPECT_PRED1(isred, readpixel(52, 32));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    deleteallmodels();
}
