// Lighting jobs over the whole world: calclight lights every face anew,
// patchlight lights only the cubes that have no page lightmap yet, and
// clearlightmaps drops every lightmap. A job walks the octree into tasks for
// the workers, shows a progress screen with a preview of the page being
// filled, stops on Escape, and ends with the pages finished, turned into
// textures and the geometry rebuilt.
#include "engine/light/lightmapsimpl.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

lighteditorhooks lighteditor = {};

namespace
{
const uchar normaltexel[3] = { 128, 128, 255 };

// The editor refuses lighting outside edit mode.
bool lighteditdenied() { return lighteditor.editdenied && lighteditor.editdenied(true, true); }

// The threads for a job; map models are loaded first when workers will cast
// rays against them (no model loads while workers run).
int lightjobthreads()
{
    int n = lightthreads > 0 ? lightthreads : numcpus;
    if(n > 1) preloadmapmodels(false, true);
    return n;
}

struct lightjobtimer
{
    SDL_TimerID id = nullptr;
    void start()
    {
        lightaborted = false;
        lightprogressdue = false;
        startlightprogressclock();
        id = SDL_AddTimer(uint(std::max(lightprogressmillis, 10)), lightprogresstimer, nullptr);
    }
    void stop()
    {
        if(id) SDL_RemoveTimer(id);
        id = nullptr;
        stoplightprogressclock();
    }
};

void pagetotals(int &lms, int &texels)
{
    lms = texels = 0;
    for(const lightmappage *p : lightmaps)
    {
        lms += p->lightmaps;
        texels += p->texelsused;
    }
}

int percentused(int texels)
{
    long long pages = lightmaps.length();
    return pages ? int(texels * 100LL / (pages * LM_PAGESIZE * LM_PAGESIZE)) : 0;
}

// Every page but the direction pages gets a texel of the plain ambient
// colour (a bump colour page's partner gets the flat direction there), and
// outside edit mode the pages take nothing more.
void finishpages(int &lms, int &texels)
{
    lms = texels = 0;
    for(int i = 0; i < lightmaps.length(); i++)
    {
        lightmappage &p = *lightmaps[i];
        int kind = p.type & LM_KINDMASK;
        if(kind == LM_DIRECT2) p.unlitx = p.unlity = -1;
        else
        {
            int x = 0, y = 0;
            if(insertpacknode(p.packer, x, y, 1, 1))
            {
                uchar *t = &p.data[p.bpp * (y * LM_PAGESIZE + x)];
                memcpy(t, ambientcolor, 3);
                if(p.bpp == 4) t[3] = 255;
                p.lightmaps++;
                p.texelsused++;
                p.unlitx = x;
                p.unlity = y;
                if(kind == LM_DIRECT && i + 1 < lightmaps.length() && (lightmaps[i + 1]->type & LM_KINDMASK) == LM_DIRECT2)
                {
                    lightmappage &dir = *lightmaps[i + 1];
                    memcpy(&dir.data[3 * (y * LM_PAGESIZE + x)], normaltexel, 3);
                    dir.lightmaps++;
                    dir.texelsused++;
                }
            }
        }
        if(!editing)
        {
            clearpacknode(p.packer);
            p.packer.available = 0;
        }
        lms += p.lightmaps;
        texels += p.texelsused;
    }
}

// The index of the last page that is not a direction page, -1 none.
int lastcolourpage()
{
    for(int i = lightmaps.length() - 1; i >= 0; i--)
        if((lightmaps[i]->type & LM_KINDMASK) != LM_DIRECT2) return i;
    return -1;
}

// The progress screen's preview: the page being filled, uploaded whole.
void uploadprogresspage()
{
    if(tasklock) SDL_mutexP(tasklock);
    if(progresspage >= 0 && progresspage < lightmaps.length())
    {
        const lightmappage &p = *lightmaps[progresspage];
        glBindTexture(GL_TEXTURE_2D, progresstexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, rowalignment(p.data, LM_PAGESIZE, p.bpp));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, LM_PAGESIZE, LM_PAGESIZE, p.bpp == 4 ? GL_RGBA : GL_RGB,
                        GL_UNSIGNED_BYTE, p.data);
    }
    if(tasklock) SDL_mutexV(tasklock);
}
} // namespace

void updatelightprogress()
{
    // Workers commit, and commits add pages, while the screen is drawn.
    if(tasklock) SDL_mutexP(tasklock);
    int progress = lightprogress, pages = lightmaps.length();
    if(tasklock) SDL_mutexV(tasklock);
    notelightprogress();
    float fraction = float(progress) / float(nodeblocks > 0 ? nodeblocks : 1);
    deftextbuf(text, "%d%% using %d textures", int(fraction * 100), pages);
    if(hwtexsize >= LM_PAGESIZE && !progresstexture)
    {
        glGenTextures(1, &progresstexture);
        filltexture(progresstexture, LM_PAGESIZE, LM_PAGESIZE, nullptr, 3, 1, GL_RGB, GL_TEXTURE_2D);
    }
    if(progresstexture && !lightaborted && progresspage >= 0)
    {
        if(progressticks++ % 4 == 0) uploadprogresspage();
    }
    drawprogress(fraction, text, progressticks ? progresstexture : 0);
}

void generatelighttasks(cube *block, int x, int y, int z, int size)
{
    if(lightprogressisdue())
    {
        if(lightaborted) return;
        updatelightprogress();
        checklightabort();
        if(lightaborted) return;
    }
    lightwalkcount++;
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        int cx = x + (i & 1) * size, cy = y + ((i >> 1) & 1) * size, cz = z + ((i >> 2) & 1) * size;
        if(c.childblock)
        {
            generatelighttasks(c.childblock, cx, cy, cz, size / 2);
            if(lightaborted) return;
            continue;
        }
        if(isempty(c)) continue;
        if(c.extension)
        {
            bool lit = false;
            for(facesurface &s : c.extension->facesurfaces)
            {
                if(s.lmid[0] >= LMID_RESERVED || s.lmid[1] >= LMID_RESERVED)
                {
                    lit = true;
                    break;
                }
                s.lmid[0] = s.lmid[1] = 0;
                s.vertinfo = uchar(surfacevertcount(s) | 0x20);
            }
            if(lit) continue;
        }
        uint faces = 0;
        ivec3 origin(cx, cy, cz);
        for(int o = 0; o < 6; o++)
        {
            if(!c.facevslots[o]) continue;
            if((c.mergedfaces & (1 << o)) && !(c.extension && surfacevertcount(c.extension->facesurfaces[o]))) continue;
            faces |= uint(faceexposed(c, o, origin, size, MAT_ALPHA, MAT_ALPHA)) << (4 * o);
        }
        if(!faces) continue;
        lighttask &t = pendinglighttasks.add();
        t = lighttask();
        t.x = cx;
        t.y = cy;
        t.z = cz;
        t.size = size;
        t.faces = faces;
        t.progress = lightwalkcount;
        t.c = &c;
        if(pendinglighttasks.length() >= LIGHTBATCH && !flushlighttasks(false)) return;
    }
}

// The walk over the whole world between the threads' start and stop.
static void lightworld(int threads)
{
    updatelightprogress();
    startlightthreads(threads);
    generatelighttasks(octreeroot, 0, 0, 0, mapsize / 2);
    stoplightthreads();
}

void calclight(int quality)
{
    if(!setlightquality(quality))
    {
        consoleprint(CON_ERROR, "valid range for calclight quality is -1..1");
        return;
    }
    drawbackground("computing lightmaps... (esc to abort)");
    remipall(true);
    optimizeblendmap();
    readlayermasks();
    int threads = lightjobthreads();
    resetlightmaps(false);
    clearsurfacelightmaps(octreeroot);
    lightprogress = 0;
    lightwalkcount = progressticks = 0;
    progresspage = -1;
    lightjobtimer timer;
    timer.start();
    uint start = clockticks();
    computenormals(uselerptjoints > 0);
    lightworld(threads);
    freenormals();
    uint end = clockticks();
    timer.stop();
    int lms, texels;
    finishpages(lms, texels);
    if(!editing) clearlightmapshare();
    restorelightmaps();
    drawbackground("lighting done...");
    rebuildgeometry(false);
    if(lightaborted)
    {
        consoleinfo("calclight aborted");
        return;
    }
    consoleinfo("generated %d lightmaps using %d%% of %d textures (%.1f seconds)", lms, percentused(texels),
                lightmaps.length(), (end - start) / 1000.0f);
}

void patchlight(int quality)
{
    if(lighteditdenied()) return;
    if(!setlightquality(quality))
    {
        consoleprint(CON_ERROR, "valid range for patchlight quality is -1..1");
        return;
    }
    drawbackground("patching lightmaps... (esc to abort)");
    readlayermasks();
    int threads = lightjobthreads();
    cleanuplightmaps();
    lightprogress = 0;
    lightwalkcount = progressticks = 0;
    progresspage = lastcolourpage();
    int lmsbefore, texelsbefore;
    pagetotals(lmsbefore, texelsbefore);
    lightjobtimer timer;
    timer.start();
    if(patchnormals) drawprogress(0, "computing normals...");
    uint start = clockticks();
    if(patchnormals) computenormals(uselerptjoints > 0);
    lightworld(threads);
    if(patchnormals) freenormals();
    uint end = clockticks();
    timer.stop();
    restorelightmaps();
    drawbackground("lighting done...");
    rebuildgeometry(false);
    if(lightaborted)
    {
        consoleinfo("patchlight aborted");
        return;
    }
    int lms, texels;
    pagetotals(lms, texels);
    consoleinfo("patched %d lightmaps using %d%% of %d textures (%.1f seconds)", lms - lmsbefore,
                percentused(texels - texelsbefore), lightmaps.length(), (end - start) / 1000.0f);
}

void clearlightmaps()
{
    if(lighteditdenied()) return;
    drawprogress(0, "clearing lightmaps...");
    resetlightmaps(false);
    clearsurfacelightmaps(octreeroot);
    restorelightmaps();
    rebuildgeometry(false);
}

SCRIPTCOMMAND("calclight", "i", calclight);
SCRIPTCOMMAND("patchlight", "i", patchlight);
SCRIPTCOMMAND("clearlightmaps", "", clearlightmaps);
