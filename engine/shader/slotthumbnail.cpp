// Small images derived from slots and textures: the editor's thumbnail of a
// slot (its diffuse texture tinted by the base variant, the glow added, the
// blend layer in the bottom-right quarter), the layer-mask images the
// lightmapper reads, and one-bit alpha masks for ray hits on cut-out textures.
#include "engine/shader/imageimpl.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <algorithm>

// Turns slots and textures into small derived images that are cached on the object they belong to.
// slotthumbnail first spells out everything that affects the picture as a texture name, and
// composes pixels only when no texture of that name is found. The result stays in the slot until
// it is reset or its textures are released. readlayermasks hands each mask it reads to its slot,
// which deletes it, while buildalphamask attaches its bits to the texture itself.
enum { THUMBNAILSIZE = 64, KEYLEN = 260 };

static bool plaincolour(const vec3 &c) { return c.x == 1 && c.y == 1 && c.z == 1; }

static const slottex *firsttexoftype(const slot &s, int type)
{
    for(const slottex &t : s.textures) if(t.type == type) return &t;
    return nullptr;
}

// Keeps the key a terminated string after each call: the old terminator is popped before the new
// text goes in, so "ab" followed by "cd" reads "abcd" and not just "ab".
static void appendkey(growarray<char> &key, const char *text)
{
    size_t len = strlen(text);
    if(!key.empty() && !key.last()) key.pop();
    key.put(text, int(len));
    key.add('\0');
}

// Multiplies the first min(bpp, 3) channels by the colour.
static void tintimage(imagedata &s, const vec3 &c)
{
    int channels = std::min(s.bpp, 3);
    for(int y = 0; y < s.height; y++)
    {
        uchar *row = s.data + size_t(y) * s.pitch;
        for(int x = 0; x < s.width; x++)
            for(int k = 0; k < channels; k++)
            {
                uchar &v = row[x * s.bpp + k];
                v = clampbyte(v * c[k]);
            }
    }
}

// Callers must still test image.compressed, because a compressed image counts as a successful read
// here although its pixels can't be edited.
static bool readslotimage(imagedata &image, const char *name)
{
    char path[KEYLEN];
    formattext(path, sizeof(path), "packages/%s", name);
    return readimage(image, path, nullptr, false, nullptr) && image.data;
}

// Runs after the base has been shrunk, so the glow is resampled to the final size. A grey base is
// expanded first so that it can take a coloured glow, and a glow with fewer than three channels
// feeds its first one to all three. Sums are clamped: 200 plus a glow of 128 at 0.5 gives 264,
// stored as 255.
static void addglow(imagedata &s, imagedata &g, const vec3 &colour)
{
    if(g.width != s.width || g.height != s.height) texresample(g, s.width, s.height);
    if(s.bpp < 3) texexpandrgb(s);
    for(int y = 0; y < s.height; y++)
    {
        uchar *dst = s.data + size_t(y) * s.pitch;
        const uchar *src = g.data + size_t(y) * g.pitch;
        for(int x = 0; x < s.width; x++)
            for(int k = 0; k < 3; k++)
            {
                int gv = g.bpp >= 3 ? src[x * g.bpp + k] : src[x * g.bpp];
                int v = dst[x * s.bpp + k] + int(gv * colour[k]);
                dst[x * s.bpp + k] = uchar(std::min(std::max(v, 0), 255));
            }
    }
}

gltexture *slotthumbnail(slot &s)
{
    if(s.thumbnail) return s.thumbnail;
    // The fallback is stored too, so the slot isn't examined again until something clears its
    // thumbnail.
    if(!s.variants || s.textures.empty())
    {
        s.thumbnail = notexture;
        return s.thumbnail;
    }
    // Linking has to come before the key is built, since linkvslotparams may update v.glowcolor,
    // which is part of the name. Passing false avoids resolving a detail shader just for a
    // thumbnail.
    linkslotparams(s, false);
    vslot &v = *s.variants;
    linkvslotparams(v, false);

    char part[KEYLEN];
    growarray<char> key;
    // The tint goes into the name with two decimals, so a colour scale of 0.5, 1, 1 gives
    // "<thumbnail:0.50/1.00/1.00>". Slots with equal parts share one texture.
    if(plaincolour(v.colorscale)) appendkey(key, "<thumbnail>");
    else
    {
        formattext(part, sizeof(part), "<thumbnail:%.2f/%.2f/%.2f>", v.colorscale.x, v.colorscale.y, v.colorscale.z);
        appendkey(key, part);
    }
    formattext(part, sizeof(part), "packages/%s", s.textures[0].name);
    appendkey(key, part);
    const slottex *glow = s.texmask & (1 << TEX_GLOW) ? firsttexoftype(s, TEX_GLOW) : nullptr;
    if(glow)
    {
        formattext(part, sizeof(part), "&<glow:%.2f/%.2f/%.2f>packages/%s", v.glowcolor.x, v.glowcolor.y, v.glowcolor.z, glow->name);
        appendkey(key, part);
    }
    // A layer whose slot has no texture has nothing to show.
    vslot *layer = v.layer ? &vslotat(v.layer, false) : nullptr;
    if(layer && (!layer->slot || layer->slot->textures.empty())) layer = nullptr;
    if(layer)
    {
        if(plaincolour(layer->colorscale)) formattext(part, sizeof(part), "&<layer>packages/%s", layer->slot->textures[0].name);
        else
            formattext(part, sizeof(part), "&<layer:%.2f/%.2f/%.2f>packages/%s", layer->colorscale.x, layer->colorscale.y,
                       layer->colorscale.z, layer->slot->textures[0].name);
        appendkey(key, part);
    }
    // The same normalised name serves the lookup here and the creation at the end, so both must
    // see it after this call.
    normalizepath(key.data);
    gltexture *t = findtexture(key.data);
    if(t)
    {
        s.thumbnail = t;
        return t;
    }

    imagedata image, glowimage, layerimage;
    if(!readslotimage(image, s.textures[0].name) || image.compressed)
    {
        s.thumbnail = notexture;
        return s.thumbnail;
    }
    // A glow or layer that can't be read doesn't fail the thumbnail; the data checks below just
    // leave it out.
    if(glow) readslotimage(glowimage, glow->name);
    if(layer) readslotimage(layerimage, layer->slot->textures[0].name);
    // Tinting comes before the glow is added, so the colour scale doesn't affect the glow.
    if(!plaincolour(v.colorscale)) tintimage(image, v.colorscale);
    // The full size is saved before shrinking. Each side is capped on its own: a 512x32 image
    // becomes 64x32.
    int xs = image.width, ys = image.height;
    if(xs > THUMBNAILSIZE || ys > THUMBNAILSIZE) texresample(image, std::min(xs, int(THUMBNAILSIZE)), std::min(ys, int(THUMBNAILSIZE)));
    if(glowimage.data && !glowimage.compressed) addglow(image, glowimage, v.glowcolor);
    if(layerimage.data && !layerimage.compressed)
    {
        if(!plaincolour(layer->colorscale)) tintimage(layerimage, layer->colorscale);
        int lw = image.width / 2, lh = image.height / 2;
        // An image one pixel wide or high has no quarter to fill, as 1 / 2 is 0.
        if(lw > 0 && lh > 0)
        {
            if(layerimage.width != lw || layerimage.height != lh) texresample(layerimage, lw, lh);
            texexpandrgb(image);
            texexpandrgb(layerimage);
            // For a 64x64 image lw and lh are 32, so layer rows 0 to 31 land on rows 32 to 63,
            // starting at column 32.
            for(int y = 0; y < lh; y++)
                memcpy(image.data + size_t(y + lh) * image.pitch + size_t(lw) * 3, layerimage.data + size_t(y) * layerimage.pitch,
                       size_t(lw) * 3);
        }
    }
    t = maketexture(nullptr, key.data, image, 0, false, false, true, -1);
    // Replaces the reduced size with that of the source image, so 512x32 is reported even though
    // the pixels are 64x32.
    t->xs = xs;
    t->ys = ys;
    s.thumbnail = t;
    return t;
}

void readlayermasks()
{
    for(slot *s : slots)
    {
        // Repeated calls are cheap: slots that have a mask are skipped. A failed read leaves no
        // mark, so it is tried again on the next call.
        if(!s->loaded || !s->layermaskname || s->layermask) continue;
        imagedata *mask = new imagedata;
        if(!readimage(*mask, s->layermaskname, nullptr, true, nullptr) || !mask->data)
        {
            delete mask;
            continue;
        }
        s->layermask = mask;
    }
}

void buildalphamask(gltexture &t)
{
    // Needs the alpha flag set and the compressed flag clear; testing both bits against TEX_ALPHA
    // does this in one comparison.
    if(t.alphamask || (t.type & (TEX_ALPHA | TEX_COMPRESSED)) != TEX_ALPHA) return;
    imagedata image;
    if(!readimage(image, t.name, nullptr, false, nullptr) || !image.data || image.compressed) return;
    // Rounds up to whole bytes, so a row 10 pixels wide takes 2.
    int rowbytes = (image.width + 7) / 8;
    uchar *mask = new uchar[size_t(rowbytes) * image.height];
    memset(mask, 0, size_t(rowbytes) * image.height);
    for(int y = 0; y < image.height; y++)
    {
        const uchar *row = image.data + size_t(y) * image.pitch;
        // Alpha is the last channel, and any value but zero counts as solid. Bits fill from the
        // low end: x = 10 sets bit 2 of byte 1.
        for(int x = 0; x < image.width; x++)
            if(row[x * image.bpp + image.bpp - 1]) mask[y * rowbytes + x / 8] |= uchar(1 << (x % 8));
    }
    // The texture now owns the array, which reloadtexture frees with delete[].
    t.alphamask = mask;
}
