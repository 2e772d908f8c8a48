// Lightmap textures. The six reserved one-texel textures stand for the
// reserved lightmap ids: ambient, bright and dark, each followed by its
// direction (straight along the normal). The pages follow, one or a batch
// of 2, 4, 8 ... side by side per texture. With nothing to show (no pages,
// lighting off, full-bright editing) the world is lit flat: faces without a
// computed lightmap show the bright one.
#include "engine/light/lightmapsimpl.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/gl/gl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cstring>

// Packs loaded lightmap pages into GL textures and owns the shared array of them. restorelightmaps
// chooses between flat light and the computed pages; unless nolights is set, both ways run
// buildlightmaptextures twice, without and then with LM_ALPHA. The build skips a page whose tex is
// already set, so starting afresh needs cleanuplightmaps first. A page's tex is an index into
// lightmaptextures, so pages and array must be reset together.
growarray<lightmaptexture> lightmaptextures;
bool usingflatlighting = false;

static const uchar normaltexel[3] = { 128, 128, 255 };

static void fillreserved(int i)
{
    // An id matched by none of the tests below is a direction and keeps this starting value.
    uchar texel[3] = { 128, 128, 255 };
    if(i == LMID_AMBIENT) memcpy(texel, ambientcolor, 3);
    else if(i == LMID_BRIGHT) texel[0] = texel[1] = texel[2] = uchar(fullbrightlevel);
    else if(i == LMID_DARK) texel[0] = texel[1] = texel[2] = 0;
    filltexture(lightmaptextures[i].id, 1, 1, texel, 0, bilinear ? 1 : 0, GL_RGB, GL_TEXTURE_2D);
}

// Adds the reserved textures still absent, then refills them all, so a changed ambient colour
// shows after the next build. They must hold the first indices of lightmaptextures, hence the call
// before a page texture is added.
void makereservedlightmaps()
{
    while(lightmaptextures.length() < LMID_RESERVED)
    {
        lightmaptexture &t = lightmaptextures.add();
        t = lightmaptexture();
        glGenTextures(1, &t.id);
    }
    for(int i = 0; i < LMID_RESERVED; i++)
    {
        lightmaptextures[i].type = renderpath == RENDER_FIXED ? LM_DIRECT2 : (i & 1 ? LM_DIRECT2 : LM_PLAIN);
        fillreserved(i);
    }
}

// --- Building textures from pages ----------------------------------------------------------

static int pagekind(const lightmappage &p) { return p.type & LM_KINDMASK; }

// A direction page follows a bump colour page.
static lightmappage *partnerpage(int i)
{
    return lightmaps.inrange(i + 1) && pagekind(*lightmaps[i + 1]) == LM_DIRECT2 ? lightmaps[i + 1] : nullptr;
}

// Finds (or makes, in a texel never written) a texel of rows 0-1 holding
// the plain ambient colour, for faces drawn unlit from this page.
static void findunlittexel(int i)
{
    lightmappage &p = *lightmaps[i];
    lightmappage *dir = pagekind(p) == LM_DIRECT ? partnerpage(i) : nullptr;
    if(p.unlitx >= 0 || (pagekind(p) != LM_PLAIN && !dir)) return;
    for(int y = 0; y < 2; y++) for(int x = 0; x < LM_PAGESIZE; x++)
    {
        uchar *texel = &p.data[p.bpp * (y * LM_PAGESIZE + x)];
        uchar *dirtexel = dir ? &dir->data[3 * (y * LM_PAGESIZE + x)] : nullptr;
        // Black counts as never written. Claiming such a texel changes the page data itself, so
        // this has to run before the page is uploaded.
        if(!texel[0] && !texel[1] && !texel[2])
        {
            memcpy(texel, ambientcolor, 3);
            if(dirtexel) memcpy(dirtexel, normaltexel, 3);
        }
        else if(memcmp(texel, ambientcolor, 3) || (dirtexel && memcmp(dirtexel, normaltexel, 3))) continue;
        p.unlitx = x;
        p.unlity = y;
        return;
    }
}

// Bakes a bump lightmap into plain colour for the fixed-function path: the
// light's share along the normal scales the colour, never below ambient.
static void convertpage(const lightmappage &p, const lightmappage &dir, uchar *dst, int pitch)
{
    for(int y = 0; y < LM_PAGESIZE; y++)
    {
        const uchar *src = &p.data[y * LM_PAGESIZE * p.bpp], *d = &dir.data[y * LM_PAGESIZE * 3];
        uchar *out = dst + y * pitch;
        for(int x = 0; x < LM_PAGESIZE; x++, src += p.bpp, d += 3, out += p.bpp)
        {
            // Maps the third direction byte to -255..255. 255 keeps the whole colour; 191 gives f
            // = 127, so a source value of 200 becomes 200 * 127 / 255 = 99. A negative f ends at
            // ambient.
            int f = 2 * d[2] - 255;
            for(int k = 0; k < 3; k++) out[k] = uchar(std::max(int(ambientcolor[k]), src[k] * f / 255));
            if(p.bpp > 3) out[3] = src[3];
        }
    }
}

// Serves the pages whose type bits under mask equal value. It counts the waiting pages by kind,
// then repeatedly takes the first one, sizes a texture for its kind and fills the slots in page
// order until none wait.
void buildlightmaptextures(uint mask, uint value)
{
    makereservedlightmaps();
    bool fixed = renderpath == RENDER_FIXED;
    // The kind a page is batched by; -1 when it gets no texture of its own.
    auto batchkind = [&](const lightmappage &p) -> int {
        if(p.tex >= 0 || (p.type & mask) != value) return -1;
        if(!fixed) return pagekind(p);
        // Direction pages get no texture on the fixed path, and the other kinds are batched
        // together.
        return pagekind(p) == LM_DIRECT2 ? -1 : 0;
    };
    int counts[LM_KINDMASK + 1] = {}, total = 0;
    for(int i = 0; i < lightmaps.length(); i++)
    {
        int kind = batchkind(*lightmaps[i]);
        if(kind < 0) continue;
        counts[kind]++;
        total++;
        findunlittexel(i);
    }
    int size = maxtexsize ? std::min(hwtexsize, maxtexsize) : hwtexsize;
    int slots = (size / LM_PAGESIZE) * (size / LM_PAGESIZE);
    int batch = std::min(batchlightmaps, slots);
    while(total > 0)
    {
        int first = 0;
        while(first < lightmaps.length() && batchkind(*lightmaps[first]) < 0) first++;
        if(first >= lightmaps.length()) break;
        int kind = batchkind(*lightmaps[first]);
        // Finds the largest power of two that can be filled: most = 5 stops at t = 2, so four
        // pages are taken and one stays in counts.
        int most = std::min(batch, counts[kind]), t = 0;
        while(2 << t <= most) t++;
        counts[kind] -= 1 << t;
        // If roundlightmaptex and batch allow it, the leftovers join a texture twice as large
        // instead of getting their own. Those five pages then give t = 3, eight slots with five
        // used.
        if(counts[kind] > 0 && std::min(roundlightmaptex, batch) >= 2 << t)
        {
            counts[kind] -= std::min(1 << t, counts[kind]);
            t++;
        }
        const lightmappage &head = *lightmaps[first];
        lightmappage *headdir = partnerpage(first);
        bool convert = fixed && convertlms && pagekind(head) == LM_DIRECT && headdir;
        int bpp = head.bpp;
        int index = lightmaptextures.length();
        lightmaptexture &tex = lightmaptextures.add();
        tex = lightmaptexture();
        // An odd t doubles the width first: t = 3 is four pages across and two down.
        tex.w = LM_PAGESIZE << ((t + 1) / 2);
        tex.h = LM_PAGESIZE << (t / 2);
        tex.type = head.type;
        // A lone page that needs no conversion is uploaded straight from its own data, so staging
        // stays null and nothing is copied.
        uchar *staging = t > 0 || convert ? static_cast<uchar *>(checkedalloc(size_t(tex.w) * tex.h * bpp)) : nullptr;
        int pitch = tex.w * bpp, ox = 0, oy = 0, taken = 0;
        for(int i = first; i < lightmaps.length() && oy < tex.h; i++)
        {
            lightmappage &p = *lightmaps[i];
            if(batchkind(p) != kind) continue;
            p.tex = index;
            p.offsetx = ox;
            p.offsety = oy;
            // The first page with an unlit texel supplies the texture's, moved by that page's
            // offset.
            if(tex.unlitx < 0 && p.unlitx >= 0)
            {
                tex.unlitx = p.unlitx + ox;
                tex.unlity = p.unlity + oy;
            }
            uchar *dst = staging ? staging + oy * pitch + ox * bpp : nullptr;
            lightmappage *dir = fixed && convertlms && pagekind(p) == LM_DIRECT ? partnerpage(i) : nullptr;
            if(dir) convertpage(p, *dir, dst, pitch);
            else if(dst) for(int y = 0; y < LM_PAGESIZE; y++)
                memcpy(dst + y * pitch, &p.data[y * LM_PAGESIZE * bpp], LM_PAGESIZE * bpp);
            taken++;
            ox += LM_PAGESIZE;
            if(ox >= tex.w)
            {
                ox = 0;
                oy += LM_PAGESIZE;
            }
        }
        glGenTextures(1, &tex.id);
        filltexture(tex.id, tex.w, tex.h, staging ? staging : head.data, 3, bilinear ? 1 : 0,
                    bpp == 4 ? GL_RGBA : GL_RGB, GL_TEXTURE_2D);
        free(staging);
        total -= taken;
    }
}

// --- Restoring ----------------------------------------------------------------------------

void flatlighting()
{
    clearlightcache(-1);
    for(worldentity *e : mapentities())
    {
        e->light.color = flatlightcolour();
        e->light.dir = vec3(0, 0, 1);
    }
    // The entities have just been given their light, so they count as fresh; restorelightmaps
    // marks them stale instead.
    entlightstale = false;
    if(nolights) return;
    buildlightmaptextures(LM_ALPHA, 0);
    buildlightmaptextures(LM_ALPHA, LM_ALPHA);
    usingflatlighting = true;
}

void restorelightmaps()
{
    if(nolights || (fullbright && editing) || lightmaps.empty())
    {
        flatlighting();
        return;
    }
    clearlightcache(-1);
    // Plain pages first, then the alpha pages: no texture mixes the two.
    buildlightmaptextures(LM_ALPHA, 0);
    buildlightmaptextures(LM_ALPHA, LM_ALPHA);
    usingflatlighting = false;
    entlightstale = true;
}

// Keeps the page data, so restorelightmaps can build the textures again. The reserved ones go too
// and are added back by makereservedlightmaps.
void cleanuplightmaps()
{
    for(lightmappage *p : lightmaps) p->tex = p->offsetx = p->offsety = -1;
    for(lightmaptexture &t : lightmaptextures) if(t.id) glDeleteTextures(1, &t.id);
    lightmaptextures.setsize(0);
    if(progresstexture)
    {
        glDeleteTextures(1, &progresstexture);
        progresstexture = 0;
    }
}

// Changes the bright texel in place, then restores. With lights on, the restore refills that texel
// from fullbrightlevel, not from level, so the variable must already hold the new value on entry.
void setfullbrightlevel(int level)
{
    if(lightmaptextures.length() > LMID_BRIGHT)
    {
        uchar texel[3] = { uchar(level), uchar(level), uchar(level) };
        filltexture(lightmaptextures[LMID_BRIGHT].id, 1, 1, texel, 0, bilinear ? 1 : 0, GL_RGB, GL_TEXTURE_2D);
    }
    restorelightmaps();
}

// --- Dumping pages ------------------------------------------------------------------------

void dumplms()
{
    const char *map = curmapname();
    const char *slash = strrchr(map, '/');
    if(slash) map = slash + 1;
    for(int i = 0; i < lightmaps.length(); i++)
    {
        lightmappage &p = *lightmaps[i];
        deftextbuf(name, "lightmap_%s_%d.png", map, i);
        imagedata image;
        image.width = image.height = LM_PAGESIZE;
        image.bpp = p.bpp;
        image.pitch = LM_PAGESIZE * p.bpp;
        image.levels = 1;
        // The buffer is only borrowed from the page; disown lets go of it before image leaves
        // scope, and the page keeps using it.
        image.data = p.data;
        writepng(name, image, true);
        image.disown();
    }
}
SCRIPTCOMMAND("dumplms", "", dumplms);
