// The world passes against the limit of drawing the same triangles: a large
// generated terrain seen from 8 fixed camera positions. For each position
// the game frame is timed (glFinish before and after): the renderer's own
// frame on the program's screen with the default settings (glare among them
// where the driver has it), shown by a swap like the main loop's. Then the
// opaque triangles of the vertex arrays that frame drew are copied into static
// buffers grouped by texture and drawn with the same shader, textures and
// depth test, one call per texture: the ratio of the two times shows what
// visibility, queries, state changes and batching cost over bare drawing.
// Both run in the same process, so under the same LP_NUM_THREADS. Each
// spot's triangle counts are printed: they differ from spot to spot when
// the occlusion queries see the frame. A GL error fails the run.
//
// Run under xvfb-run: xvfb-run -a -s "-screen 0 1024x768x24" build/bench/bench_worldpasses
// Target: geometric mean of the ratios at most 1.5.
#include "benchgl.h"
#include "terraingen.h"

#include "engine/effects/effects.h"
#include "engine/light/light.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "engine/gl/glcapsimpl.h"
#include "engine/render/passesimpl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
const int WIDTH = 800, HEIGHT = 600, WARMUP = 4, RUNS = 9;

struct cameraspot
{
    float x, y, z, yaw, pitch;
};
// Over the hills, low along the valleys, looking down and at the horizon.
const cameraspot spots[8] =
{
    { 200, 200, 220, 225, -20 },  { 1024, 1024, 260, 0, -35 },   { 1800, 300, 180, 135, -10 },
    { 300, 1800, 150, 315, -5 },  { 1024, 100, 300, 180, -45 },  { 1900, 1900, 200, 45, -15 },
    { 600, 1024, 140, 270, 0 },   { 1400, 1500, 400, 100, -60 },
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void placecamera(const cameraspot &c)
{
    player1->position = vec3(c.x, c.y, c.z);
    player1->yaw = c.yaw;
    player1->pitch = c.pitch;
    player1->roll = 0;
    player1->state = CS_ALIVE;
    player1->resetinterp();
    updatecamera();
}

// The time of one game frame as the main loop draws it, the renderer's own
// frame on the program's screen, GL work included; the swap that shows it
// follows, untimed.
double timeframe()
{
    glFinish();
    double start = now();
    drawframe(screenw(), screenh());
    glFinish();
    double seconds = now() - start;
    SDL_GL_SwapBuffers();
    return seconds;
}

// The opaque triangles of the drawn vertex arrays, in one vertex buffer and
// one index buffer with a run of indices per texture and lightmap.
struct texrun
{
    int texture, lmid;
    std::vector<uint> indices;
    size_t first = 0;
};
struct refscene
{
    GLuint vbo = 0, ibo = 0;
    std::vector<texrun> runs;
    int tris = 0;

    void build()
    {
        std::vector<uchar> verts;
        for(vertexarray *va = visiblelist; va; va = va->next)
        {
            if(!va->numbatches || va->occluded) continue;
            ushort *indices;
            uchar *vdata;
            if(!copyvadata(va, indices, vdata)) continue;
            uint base = uint(verts.size() / 32);
            verts.insert(verts.end(), vdata, vdata + size_t(va->verts) * 32);
            int offset = 0;
            for(int b = 0; b < va->numbatches; b++)
            {
                const texbatch &es = va->batchlist[b];
                texrun *r = nullptr;
                for(texrun &t : runs) if(t.texture == es.texture && t.lmid == es.lmid) r = &t;
                if(!r)
                {
                    runs.push_back({ es.texture, es.lmid, {} });
                    r = &runs.back();
                }
                for(int k = 0; k < es.length[1]; k++) r->indices.push_back(indices[offset + k] - va->vertbase + base);
                offset += es.length[1];
                tris += es.length[1] / 3;
            }
            free(indices);
            free(vdata);
        }
        std::vector<uint> all;
        for(texrun &t : runs)
        {
            t.first = all.size();
            all.insert(all.end(), t.indices.begin(), t.indices.end());
        }
        glGenBuffersARB_(1, &vbo);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, vbo);
        glBufferDataARB_(GL_ARRAY_BUFFER_ARB, verts.size(), verts.data(), GL_STATIC_DRAW_ARB);
        glGenBuffersARB_(1, &ibo);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, ibo);
        glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, all.size() * sizeof(uint), all.data(), GL_STATIC_DRAW_ARB);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }

    void release()
    {
        glDeleteBuffersARB_(1, &vbo);
        glDeleteBuffersARB_(1, &ibo);
    }

    static void bindunit(int unit, GLuint id)
    {
        glActiveTextureARB_(GL_TEXTURE0_ARB + unit);
        glBindTexture(GL_TEXTURE_2D, id);
    }

    // What the lightmap pass binds for a set: the slot's shader, its diffuse
    // texture, the lightmap and the slot's further textures.
    void bindrun(const texrun &t)
    {
        vslot &vs = vslotat(t.texture, true);
        slot *s = vs.slot;
        if(!s) return;
        if(renderpath != RENDER_FIXED)
        {
            setglobalparam("colorparams", SHPARAM_PIXEL, 6, 2 * vs.colorscale.x, 2 * vs.colorscale.y, 2 * vs.colorscale.z, 1);
            useshader(s->shader ? s->shader : stdworldshader);
        }
        const gltexture *diffuse = s->textures.length() && s->textures[0].texture ? s->textures[0].texture : notexture;
        bindunit(0, diffuse ? diffuse->id : 0);
        int lmid = usingflatlighting && t.lmid < 6 ? 2 : t.lmid;
        bindunit(1, lmid < lightmaptextures.length() ? lightmaptextures[lmid].id : 0);
        int unit = 2;
        if(renderpath != RENDER_FIXED)
            for(int i = 1; i < s->textures.length() && unit < 8; i++)
                if(s->textures[i].texture) bindunit(unit++, s->textures[i].texture->id);
        glActiveTextureARB_(GL_TEXTURE0_ARB);
    }

    void pointers()
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, vbo);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, ibo);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 32, reinterpret_cast<void *>(0));
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 32, reinterpret_cast<void *>(12));
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<void *>(16));
        glClientActiveTextureARB_(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if(renderpath == RENDER_FIXED) glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<void *>(24));
        else glTexCoordPointer(2, GL_SHORT, 32, reinterpret_cast<void *>(24));
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
    }

    void unpointers()
    {
        glClientActiveTextureARB_(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }

    // The same view's matrices as the frame, depth cleared, depth test less.
    double time()
    {
        glFinish();
        double start = now();
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        // The fog of the frame's view (the HUD may have changed it since).
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, fogstart);
        glFogf(GL_FOG_END, fogend);
        const float fogcolor[4] = { fogcolourf.x, fogcolourf.y, fogcolourf.z, 1 };
        glFogfv(GL_FOG_COLOR, fogcolor);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projectionmatrix.data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(viewmatrix.data());
        pointers();
        if(renderpath == RENDER_FIXED)
        {
            // The lightmap modulates the diffuse texture in the second unit.
            glActiveTextureARB_(GL_TEXTURE1_ARB);
            glEnable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glActiveTextureARB_(GL_TEXTURE0_ARB);
        }
        for(const texrun &t : runs)
        {
            if(t.indices.empty()) continue;
            bindrun(t);
            glDrawElements(GL_TRIANGLES, GLsizei(t.indices.size()), GL_UNSIGNED_INT,
                           reinterpret_cast<void *>(t.first * sizeof(uint)));
        }
        unpointers();
        if(renderpath == RENDER_FIXED)
        {
            glActiveTextureARB_(GL_TEXTURE1_ARB);
            glDisable(GL_TEXTURE_2D);
            glActiveTextureARB_(GL_TEXTURE0_ARB);
        }
        glDisable(GL_FOG);
        glFinish();
        return now() - start;
    }
};

} // namespace

int main()
{
    if(!entersourcefolder("worldpasses", QM_SOURCE_DIR) || !openglwindow("worldpasses", WIDTH, HEIGHT)) return 1;
    notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
    execshaderconfig();
    createlocalplayer();

    terrainsetup s;
    s.scale = 12;
    s.width = 2048;
    s.depth = 2048;
    s.cell = 4;
    s.textures = 4; // the four world slots of the default map settings
    terraingen gen;
    gen.build(s);
    runscriptfile("data/default_map_settings.cfg", true);
    restorelightmaps();
    rebuildgeometry(true);

    if(GLenum error = glGetError())
    {
        fprintf(stderr, "worldpasses: GL error 0x%04X while setting up\n", error);
        return 1;
    }
    const char *threads = getenv("LP_NUM_THREADS");
    printf("world passes: %d triangles in %d vertex arrays, render path %d, glare %d, %d x %d, LP_NUM_THREADS %s\n",
           worldtris, vacount, renderpath, glare, screenw(), screenh(), threads ? threads : "(unset)");
    // drawn: the world triangles the frame drew (fogged ones included);
    // limit: the opaque ones of its visible arrays, drawn again bare.
    printf("%-4s %9s %9s %8s %8s %10s %10s %7s\n", "spot", "drawn", "limit", "arrays", "calls", "frame ms", "limit ms",
           "ratio");
    double logsum = 0;
    int counted = 0;
    for(int i = 0; i < 8; i++)
    {
        placecamera(spots[i]);
        // A few frames first: occlusion results come from the frame before.
        for(int k = 0; k < WARMUP; k++) timeframe();
        std::vector<double> frames;
        for(int k = 0; k < RUNS; k++) frames.push_back(timeframe());
        int drawcalls = framedrawcalls, arrays = framevertexarrays(), drawn = visibletris;
        refscene ref;
        ref.build();
        std::vector<double> limits;
        for(int k = 0; k < WARMUP; k++) ref.time();
        for(int k = 0; k < RUNS; k++) limits.push_back(ref.time());
        ref.release();
        double frame = median(frames), limit = median(limits);
        if(ref.tris > 0 && limit > 0)
        {
            double ratio = frame / limit;
            logsum += log(ratio);
            counted++;
            printf("%-4d %9d %9d %8d %8d %10.2f %10.2f %7.2f\n", i, drawn, ref.tris, arrays, drawcalls, frame * 1000,
                   limit * 1000, ratio);
        }
        else printf("%-4d %9d %9d %8d %8d %10.2f %10s %7s\n", i, drawn, ref.tris, arrays, drawcalls, frame * 1000, "-", "-");
        fflush(stdout);
        // A GL error voids the figures: the frame did not draw what it should.
        if(GLenum error = glGetError())
        {
            fprintf(stderr, "worldpasses: GL error 0x%04X at spot %d\n", error, i);
            return 1;
        }
    }
    if(counted) printf("geometric mean of the ratios: %.2f (target at most 1.5)\n", exp(logsum / counted));
    else printf("no triangles drawn: nothing to compare\n");
    return 0;
}
