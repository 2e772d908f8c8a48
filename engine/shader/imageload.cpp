// Reading a texture name into an image: the file (or its DDS replacement)
// and the chain of "<command:arguments>" prefixes before it that edit the
// image or steer how it is stored; and the texture table's loading by name.
#include "engine/shader/imageimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <strings.h>

using std::max;

INTVAR(usedds, 0, 1, 1);

// A blur repeated more often than this smears a texture no further in any
// useful way, and a map's texture names must not buy hours of work.
enum { MAXTEXNAME = 260, MAXIMAGESIDE = 4096, MAXBLURREPEATS = 16 };

namespace
{
// One "<word:a1,a2,a3,a4>" prefix; args are copies cut at "," or ">".
struct texprefix
{
    const char *word;
    size_t wordlen;
    char args[4][MAXTEXNAME];

    // Parses the prefix at p (a "<"); false when it has no closing ">".
    bool parse(const char *p, const char *&next)
    {
        const char *end = strchr(p, '>');
        if(!end) return false;
        word = p + 1;
        wordlen = strcspn(word, ":,><");
        for(auto &a : args) a[0] = '\0';
        const char *arg = strchr(p, ':');
        for(int i = 0; i < 4 && arg && arg < end; i++)
        {
            arg++;
            size_t len = std::min(strcspn(arg, ",>"), size_t(MAXTEXNAME - 1));
            memcpy(args[i], arg, len);
            args[i][len] = '\0';
            arg = strchr(arg, ',');
        }
        next = strchr(end, '<');
        return true;
    }
    // The word equals the keyword or is a leading part of it.
    bool is(const char *keyword) const { return wordlen <= strlen(keyword) && !strncmp(word, keyword, wordlen); }
    float num(int i) const { return float(atof(args[i])); }
    int integer(int i) const { return atoi(args[i]); }
    // Up to three numbers split by "/": one for all channels, with two the third is 0.
    void colour(int i, float c[3]) const
    {
        c[0] = c[1] = c[2] = 0;
        const char *p = args[i];
        int n = 0;
        while(n < 3)
        {
            c[n++] = float(atof(p));
            p = strchr(p, '/');
            if(!p) break;
            p++;
        }
        if(n == 1) c[1] = c[2] = c[0];
    }
};
}

static bool fixedpath() { return renderpath == RENDER_FIXED; }

static bool hasextension(const char *file, const char *ext)
{
    size_t len = strlen(file);
    return len >= 4 && !strcasecmp(file + len - 4, ext);
}

// Replaces each texel by its first channel and 255 minus it, for the
// fixed-function path without texture combiners.
static void texdecal(imagedata &s)
{
    if(s.compressed || !s.data) return;
    imagedata d(s.width, s.height, 2);
    for(int y = 0; y < s.height; y++)
    {
        const uchar *src = s.data + size_t(y) * s.pitch;
        uchar *dst = d.data + size_t(y) * d.pitch;
        for(int x = 0; x < s.width; x++, src += s.bpp, dst += 2)
        {
            dst[0] = src[0];
            dst[1] = uchar(255 - src[0]);
        }
    }
    s.replace(d);
}

// Applies the chain to the loaded image; false ends it early as a success.
static void applyprefixes(const char *chain, imagedata &image, const slottex *entry, int *compress)
{
    texprefix pf;
    for(const char *p = chain; p && *p == '<';)
    {
        const char *next = nullptr;
        if(!pf.parse(p, next)) return;
        p = next;
        float c1[3], c2[3];
        if(pf.is("mad"))
        {
            pf.colour(0, c1);
            pf.colour(1, c2);
            texmad(image, c1, c2);
        }
        else if(pf.is("colorify"))
        {
            pf.colour(0, c1);
            pf.colour(1, c2);
            texcolorify(image, c1, c2);
        }
        else if(pf.is("colormask"))
        {
            pf.colour(0, c1);
            if(pf.args[1][0]) pf.colour(1, c2);
            else c2[0] = c2[1] = c2[2] = 1;
            texcolormask(image, c1, c2);
        }
        else if(pf.is("ffmask"))
        {
            texffmask(image, pf.num(0), pf.num(1));
            if(!image.data) return;
        }
        else if(pf.is("normal"))
        {
            int emphasis = pf.integer(0);
            texnormal(image, emphasis < 1 ? 3 : emphasis);
        }
        else if(pf.is("dup")) texdup(image, pf.integer(0), pf.integer(1));
        else if(pf.is("decal")) { if(fixedpath() && !glcaps.envcombine) texdecal(image); }
        else if(pf.is("offset")) texshift(image, max(pf.integer(0), 0), max(pf.integer(1), 0));
        else if(pf.is("rotate")) texrotation(image, pf.integer(0), entry ? entry->type : 0);
        else if(pf.is("reorient"))
            texreorient(image, pf.integer(0) > 0, pf.integer(1) > 0, pf.integer(2) > 0, entry ? entry->type : 0);
        else if(pf.is("mix"))
        {
            int ch[4];
            for(int i = 0; i < 4; i++) ch[i] = pf.args[i][0] ? pf.integer(i) : -1;
            if(ch[0] != -1) texmix(image, ch[0], ch[1], ch[2], ch[3]);
        }
        else if(pf.is("grey")) texgrey(image);
        else if(pf.is("blur"))
        {
            if(image.bpp >= 3) texblur(image, pf.integer(0) <= 1 ? 1 : 2, clampvalue(pf.integer(1), 1, int(MAXBLURREPEATS)));
        }
        else if(pf.is("premul")) texpremul(image);
        else if(pf.is("agrad")) texagrad(image, pf.num(0), pf.num(1), pf.num(2), pf.num(3));
        else if(pf.is("compress") || pf.is("dds"))
        {
            int factor = pf.integer(0);
            if(compress) *compress = factor < 1 ? 2 : factor;
        }
        else if(pf.is("nocompress")) { if(compress) *compress = -1; }
        else if(pf.is("thumbnail"))
        {
            int w = pf.integer(0), h = pf.integer(1);
            if(w < 1 || w > MAXIMAGESIDE) w = 64;
            if(h < 1 || h > MAXIMAGESIDE) h = w;
            if(image.width > w || image.height > h) texresample(image, w, h);
        }
        else if(pf.is("ffskip")) { if(fixedpath()) return; }
    }
}

bool readimage(imagedata &image, const char *name, const slottex *entry, bool msg, int *compress, bool *refused)
{
    if(refused) *refused = false;
    char file[MAXTEXNAME];
    const char *chain = nullptr;
    if(name)
    {
        if(name[0] == '<')
        {
            chain = name;
            const char *last = strrchr(name, '>');
            if(!last)
            {
                if(msg) consoleprint(CON_ERROR, "could not load texture %s", name);
                if(refused) *refused = true;
                return false;
            }
            copytext(file, last + 1, sizeof(file));
        }
        else copytext(file, name, sizeof(file));
    }
    else if(entry)
    {
        const char *path = entry->name;
        if(path[0] == '<')
        {
            chain = path;
            const char *last = strrchr(path, '>');
            if(!last)
            {
                if(msg) consoleprint(CON_ERROR, "could not load texture packages/%s", path);
                if(refused) *refused = true;
                return false;
            }
            path = last + 1;
        }
        formattext(file, sizeof(file), "packages/%s", path);
        normalizepath(file);
    }
    else return false;

    bool raw = !usedds || !compress, dds = false;
    texprefix pf;
    for(const char *p = chain; p && *p == '<';)
    {
        const char *next = nullptr;
        if(!pf.parse(p, next)) break;
        p = next;
        if(pf.is("noff")) { if(fixedpath()) return true; }
        else if(pf.is("ffmask") || pf.is("ffskip")) { if(fixedpath()) raw = true; }
        else if(pf.is("decal")) { if(fixedpath() && !glcaps.envcombine) raw = true; }
        else if(pf.is("dds")) dds = true;
        else if(pf.is("thumbnail")) raw = true;
        else if(pf.is("stub")) return fileexists(file);
    }

    if(msg) drawprogress(loadprogress, file);

    size_t len = strlen(file);
    bool ddsfile = hasextension(file, ".dds");
    if(len >= 4 && (ddsfile || dds))
    {
        char ddsname[MAXTEXNAME];
        copytext(ddsname, file, sizeof(ddsname));
        memcpy(ddsname + len - 4, ".dds", 4);
        if(!raw && glcaps.s3tc && readdds(ddsname, image)) return true;
        if((ddsfile && !dds) || dbgdds)
        {
            if(msg) consoleprint(CON_ERROR, "could not load texture %s", ddsname);
            return false;
        }
    }

    // What the texture reader refuses for its size is refused before it is
    // decoded whenever the header tells the size.
    surfacerefusal why;
    SDL_Surface *s = loadsurface(file, MAXIMAGESIDE, &why);
    if(!s)
    {
        if(why.toolarge) consoleprint(CON_ERROR, "texture size exceeded %dx%d pixels: %s", MAXIMAGESIDE, MAXIMAGESIDE, file);
        else if(msg) consoleprint(CON_ERROR, "could not load texture %s", file);
        if(refused) *refused = why.found;
        return false;
    }
    int bits = s->format->BitsPerPixel;
    if(bits != 8 && bits != 16 && bits != 24 && bits != 32)
    {
        SDL_FreeSurface(s);
        consoleprint(CON_ERROR, "texture must be 8, 16, 24, or 32 bpp: %s", file);
        if(refused) *refused = true;
        return false;
    }
    image.wrap(s);
    applyprefixes(chain, image, entry, compress);
    return true;
}

// Names whose file was found and refused (too large, not decodable, of a
// depth GL does not take, or a name without its file): asked for again they
// give the stand-in at once, as a texture that loaded is not read again,
// instead of reading and reporting the file every frame. A missing file is
// looked for again, since it may still appear.
static struct refusedtable : chaintable<const char *, bool>
{
    refusedtable() : chaintable(64) {}
    ~refusedtable() { each([](const char *name, bool) { free(const_cast<char *>(name)); }); }
} refusedtextures;

gltexture *texturebyname(const char *name, int clamp, bool mipmap, bool msg)
{
    char key[MAXTEXNAME];
    copytext(key, name, sizeof(key));
    normalizepath(key);
    gltexture *t = findtexture(key);
    if(t) return t;
    if(refusedtextures.find(key)) return notexture;
    imagedata image;
    int compress = 0;
    bool refused = false;
    if(!readimage(image, key, nullptr, msg, &compress, &refused))
    {
        if(refused) refusedtextures.access(dupstring(key), true);
        return notexture;
    }
    return maketexture(nullptr, key, image, clamp, mipmap, false, false, compress);
}

bool bindtexture(const char *name, int clamp)
{
    gltexture *t = texturebyname(name, clamp, true, false);
    if(!t) return false;
    glBindTexture(GL_TEXTURE_2D, t->id);
    return t != notexture;
}
