// Skeletal drawing, counted rather than timed: 32 generated humanoids a
// frame sharing 4 poses (8 draws of each pose in a row) and one shader.
// - Skinned in the vertex shader: bone uploads per frame / distinct poses
//   (target 1: a shader that holds a pose is not sent it again).
// - Skinned on the processor (gpuskel 0): skinned vertices per frame /
//   (distinct poses x vertices) (target 1: each pose is skinned once).
//
// Run under xvfb-run: xvfb-run -a -s "-screen 0 1024x768x24" build/bench/bench_skeldraw
#include "benchgl.h"
#include "engine/model/skelmodel.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <cstdio>

namespace
{
const int SIZE = 16, INSTANCES = 32, POSES = 4, FRAMES = 10;


// One frame of the 32 instances; pose k shows "forward" at its own time.
void drawframe(model *m, int frame)
{
    gamemillis = 1000 + frame * 16;
    glViewport(0, 0, SIZE, SIZE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-200, 200, -200, 200, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glEnable(GL_DEPTH_TEST);
    m->beginbatch();
    for(int i = 0; i < INSTANCES; i++)
    {
        int pose = i * POSES / INSTANCES;
        m->render(3 | ANIM_SETTIME, pose * 125 + frame * 10, 0, vec3(float(i % 8) * 40 - 160, 0, float(i / 8) * 60 - 120),
                  0, 0, nullptr, nullptr, vec3(1, 1, 1), vec3(0, 0, 1), 1);
    }
    m->endbatch();
    glDisable(GL_DEPTH_TEST);
}

// The poses drawn in the frame just drawn: bone caches used at its time.
int posesdrawn(const skeleton *s)
{
    int n = 0;
    for(const bonecache &c : s->bonecaches) n += c.millis == gamemillis;
    return n;
}

skelmodel::skelmeshgroup *groupof(model *m)
{
    return static_cast<skelmodel::skelmeshgroup *>(static_cast<animmodel *>(m)->parts[0]->meshes);
}
}

int main()
{
    if(!entersourcefolder("skeldraw", QM_SOURCE_DIR) || !openglwindow("skeldraw", SIZE, SIZE)) return 1;
    notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
    execshaderconfig();
    model *m = modelbyname("humanoid");
    if(!m || m->type() != MDL_MD5)
    {
        printf("skeldraw: the humanoid did not load\n");
        return 1;
    }
    skelmodel::skelmeshgroup *g = groupof(m);
    skeleton *s = g->skel;
    int vertices = 0;
    for(animmodel::mesh *mesh : g->meshes) vertices += static_cast<skelmodel::skelmesh *>(mesh)->numverts;

    gpuskel = 1;
    drawframe(m, 0);
    int uploads = s->boneuploads, distinct = 0;
    for(int f = 1; f <= FRAMES; f++)
    {
        drawframe(m, f);
        distinct += posesdrawn(s);
    }
    printf("%d humanoids in %d poses, render path %d, skinned in the shader: %s; per frame %.1f bone uploads, %.1f poses\n",
           INSTANCES, POSES, renderpath, s->gpuskinning ? "yes" : "no", double(s->boneuploads - uploads) / FRAMES,
           double(distinct) / FRAMES);
    printf("bone uploads / distinct poses: %.2f (target 1)\n", distinct ? double(s->boneuploads - uploads) / distinct : 0.0);

    gpuskel = 0;
    drawframe(m, 0);
    int skinned = g->skinnings;
    distinct = 0;
    for(int f = 1; f <= FRAMES; f++)
    {
        drawframe(m, f);
        distinct += posesdrawn(s);
    }
    printf("skinned on the processor: %s; skinned vertices / (distinct poses x %d vertices): %.2f (target 1)\n",
           s->gpuskinning ? "no" : "yes", vertices,
           distinct ? double(g->skinnings - skinned) * vertices / (double(distinct) * vertices) : 0.0);
    deleteallmodels();
    return 0;
}
