// Loading a slot's textures. The shaders read some maps from the alpha of
// another (specular in the diffuse texture, depth in the normal map), and
// the fixed-function path bakes decals and normal maps into the diffuse
// texture, so those are merged before upload. A merged texture's key names
// all of its files: slots combining the same files share it.
#include "engine/shader/imageimpl.h"
#include "foundation/stream.h"

void appendtexkey(growarray<char> &key, bool sep, const slottex &t, const char *prefix)
{
    if(!key.empty() && !key.last()) key.pop();
    auto append = [&](const char *s) { for(; *s; s++) key.add(*s); };
    if(sep) append("&");
    if(prefix) append(prefix);
    char name[sizeof(t.name) + 16];
    formattext(name, sizeof(name), "packages/%s", t.name);
    append(normalizepath(name));
    key.add('\0');
}

// Whether the fixed-function path may show this slot's environment map.
static bool ffenvmap(const slot &s)
{
    return renderpath == RENDER_FIXED && s.shader && (s.shader->type & SHADER_ENVMAP) && s.ffenv &&
           glcaps.cubemaps && maxtmus >= 2;
}

static int bumpfactor(uchar z) { return z >= 128 ? 2 * z - 255 : 0; }

// The pixel at (x, y) of a plain image.
static inline uchar *texel(imagedata &m, int x, int y) { return m.data + size_t(y) * m.pitch + size_t(x) * m.bpp; }

// Darkens the colour (and with alpha, the alpha) by the normal map's bump
// factor; withalpha makes a 4-byte image whose alpha is the factor.
static void bumpmerge(imagedata &image, imagedata &normals, bool scalealpha, bool withalpha)
{
    if(withalpha && image.bpp < 4)
    {
        texexpandrgb(image);
        imagedata d(image.width, image.height, 4);
        for(int y = 0; y < image.height; y++)
            for(int x = 0; x < image.width; x++)
            {
                const uchar *src = texel(image, x, y), *n = texel(normals, x, y);
                uchar *dst = texel(d, x, y);
                int bump = bumpfactor(n[2]);
                for(int k = 0; k < 3; k++) dst[k] = uchar(src[k] * bump / 255);
                dst[3] = uchar(bump);
            }
        image.replace(d);
        return;
    }
    if(image.bpp < 3) texexpandrgb(image);
    int channels = scalealpha && image.bpp >= 4 ? 4 : 3;
    for(int y = 0; y < image.height; y++)
        for(int x = 0; x < image.width; x++)
        {
            uchar *dst = texel(image, x, y);
            int bump = bumpfactor(texel(normals, x, y)[2]);
            for(int k = 0; k < channels; k++) dst[k] = uchar(dst[k] * bump / 255);
        }
}

static void decalmerge(imagedata &image, imagedata &decal)
{
    if(image.bpp < 3) texexpandrgb(image);
    for(int y = 0; y < image.height; y++)
        for(int x = 0; x < image.width; x++)
        {
            uchar *dst = texel(image, x, y);
            const uchar *src = texel(decal, x, y);
            int a = src[3];
            for(int k = 0; k < 3; k++) dst[k] = uchar((dst[k] * (255 - a) + src[k] * a) / 255);
        }
}

static void depthmerge(imagedata &image, imagedata &depth)
{
    if(image.bpp < 4)
    {
        texexpandrgb(image);
        imagedata d(image.width, image.height, 4);
        for(int y = 0; y < image.height; y++)
            for(int x = 0; x < image.width; x++)
            {
                uchar *dst = texel(d, x, y);
                memcpy(dst, texel(image, x, y), 3);
                dst[3] = texel(depth, x, y)[0];
            }
        image.replace(d);
        return;
    }
    for(int y = 0; y < image.height; y++)
        for(int x = 0; x < image.width; x++) texel(image, x, y)[3] = texel(depth, x, y)[0];
}

static bool allflat(imagedata &normals)
{
    for(int y = 0; y < normals.height; y++)
        for(int x = 0; x < normals.width; x++)
            if(texel(normals, x, y)[2] < 248) return false;
    return true;
}

// Reads a partner of a merge at the main image's size; false when it cannot be used.
static bool readpartner(imagedata &m, const slottex &t, const imagedata &image)
{
    if(!readimage(m, nullptr, &t, true, nullptr)) return false;
    // A partner from a DDS file has no pixels to merge.
    if(m.compressed) return false;
    texresample(m, image.width, image.height);
    return m.width == image.width && m.height == image.height;
}

void loadslottexture(slot &s, int pos, slottex &t, bool forced)
{
    bool ff = renderpath == RENDER_FIXED;
    if(ff && t.type != TEX_DIFFUSE && t.type != TEX_GLOW && !forced)
    {
        t.texture = notexture;
        return;
    }
    growarray<char> key;
    appendtexkey(key, false, t);
    bool envflag = ffenvmap(s);
    int mergemask = 0;
    if(!forced)
    {
        for(int i = 0; i < s.textures.length(); i++)
        {
            slottex &p = s.textures[i];
            if(i == pos || p.combined >= 0) continue;
            bool take = false;
            if(!ff)
                take = (t.type == TEX_DIFFUSE && p.type == TEX_SPEC) || (t.type == TEX_NORMAL && p.type == TEX_DEPTH);
            else if(t.type == TEX_DIFFUSE)
                take = p.type == TEX_DECAL || p.type == TEX_NORMAL || (envflag && p.type == TEX_SPEC);
            if(!take) continue;
            p.combined = pos;
            mergemask |= 1 << p.type;
            appendtexkey(key, true, p, envflag && (p.type == TEX_NORMAL || p.type == TEX_SPEC) ? "<ffenv>" : nullptr);
            // The shader paths merge one map; the fixed-function path bakes in every one.
            if(!ff) break;
        }
    }
    if(gltexture *found = findtexture(key.data))
    {
        t.texture = found;
        return;
    }
    imagedata image;
    int request = 0;
    if(!readimage(image, nullptr, &t, true, &request))
    {
        t.texture = notexture;
        return;
    }
    if(!image.compressed)
    {
        if(ff && t.type == TEX_DIFFUSE)
        {
            for(int i = 0; i < s.textures.length(); i++)
            {
                slottex &p = s.textures[i];
                if(p.combined != pos) continue;
                imagedata m;
                if(!readpartner(m, p, image)) continue;
                if(p.type == TEX_NORMAL && m.bpp >= 3)
                {
                    if(!envflag) bumpmerge(image, m, false, false);
                    else if(image.bpp >= 4) bumpmerge(image, m, true, false);
                    else bumpmerge(image, m, false, (mergemask & (1 << TEX_SPEC)) || allflat(m));
                }
                else if(p.type == TEX_SPEC) texmergealpha(image, m, envflag);
                else if(p.type == TEX_DECAL && m.bpp == 4) decalmerge(image, m);
            }
        }
        else
        {
            for(int i = 0; i < s.textures.length(); i++)
            {
                slottex &p = s.textures[i];
                if(p.combined != pos) continue;
                imagedata m;
                if(!readpartner(m, p, image)) continue;
                if(p.type == TEX_SPEC) texmergealpha(image, m, false);
                else if(p.type == TEX_DEPTH) depthmerge(image, m);
                break;
            }
        }
    }
    t.texture = maketexture(nullptr, key.data, image, 0, true, true, true, request);
}
