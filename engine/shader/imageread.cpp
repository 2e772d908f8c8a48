// Image files decoded by SDL_image, looked for in the mounted zips first and
// then on disk, and brought to one of the layouts GL takes as it is: grey
// 8-bit, RGB or RGBA in byte order.
#include "engine/shader/imageimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

// Masks that put red, green, blue (and alpha) in bytes 0, 1, 2 (and 3).
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
enum : Uint32 { RMASK = 0xFF000000u, GMASK = 0x00FF0000u, BMASK = 0x0000FF00u, AMASK = 0x000000FFu };
enum : Uint32 { RMASK24 = 0xFF0000u, GMASK24 = 0x00FF00u, BMASK24 = 0x0000FFu };
#else
enum : Uint32 { RMASK = 0x000000FFu, GMASK = 0x0000FF00u, BMASK = 0x00FF0000u, AMASK = 0xFF000000u };
enum : Uint32 { RMASK24 = 0x0000FFu, GMASK24 = 0x00FF00u, BMASK24 = 0xFF0000u };
#endif

static SDL_Surface *convertsurface(SDL_Surface *os, bool alpha)
{
    SDL_Surface *ns = alpha ? SDL_CreateRGBSurface(SDL_SWSURFACE, os->w, os->h, 32, RMASK, GMASK, BMASK, AMASK)
                            : SDL_CreateRGBSurface(SDL_SWSURFACE, os->w, os->h, 24, RMASK24, GMASK24, BMASK24, 0);
    if(ns)
    {
        // Copy the alpha channel instead of blending with it.
        if(alpha) SDL_SetAlpha(os, 0, 0);
        SDL_BlitSurface(os, nullptr, ns, nullptr);
    }
    SDL_FreeSurface(os);
    return ns;
}

static bool hascolorkey(const SDL_Surface *s) { return (s->flags & SDL_SRCCOLORKEY) != 0; }

SDL_Surface *fixsurfaceformat(SDL_Surface *s)
{
    if(!s) return nullptr;
    const SDL_PixelFormat *f = s->format;
    if(!s->pixels || !s->w || !s->h || !f->BytesPerPixel)
    {
        SDL_FreeSurface(s);
        return nullptr;
    }
    switch(f->BytesPerPixel)
    {
        case 1:
            if(!f->palette) return s;
            if(f->palette->ncolors != 256) return convertsurface(s, hascolorkey(s));
            if(hascolorkey(s)) return convertsurface(s, true);
            return isgreypalette(s) ? s : convertsurface(s, false);
        case 2:
            // 16-bit colour: RGB, or RGBA when it has an alpha mask.
            if(f->Rmask || f->Gmask || f->Bmask) return convertsurface(s, f->Amask != 0);
            return s;
        case 3:
            if(f->Rmask == RMASK24 && f->Gmask == GMASK24 && f->Bmask == BMASK24) return s;
            return convertsurface(s, false);
        case 4:
            if(f->Rmask == RMASK && f->Gmask == GMASK && f->Bmask == BMASK && f->Amask == AMASK) return s;
            return convertsurface(s, f->Amask != 0);
    }
    return s;
}

static int decodes = 0;

int imagedecodes() { return decodes; }

// Whether an image of w x h pixels may be decoded or kept; a refusal notes
// the size in why.
static bool sizefits(long long w, long long h, int maxside, surfacerefusal &why)
{
    if(imagesizeallowed(w, h) && (maxside <= 0 || (w <= maxside && h <= maxside))) return true;
    why.toolarge = true;
    why.w = w;
    why.h = h;
    return false;
}

// The file checked before the decoder sees it: the size the header states,
// and whether the decoder can read it safely.
static bool checkheader(stream *f, bool tga, int maxside, surfacerefusal &why)
{
    long long w = 0, h = 0;
    if(peekimagesize(f, tga, w, h) && !sizefits(w, h, maxside, why)) return false;
    return tga || imagedecodable(f);
}

// A decoded surface, checked again before it is converted: the decoders of
// the formats without a size in their header make what the file holds.
static SDL_Surface *checkedsurface(SDL_Surface *s, int maxside, surfacerefusal &why)
{
    if(s && !sizefits(s->w, s->h, maxside, why))
    {
        SDL_FreeSurface(s);
        return nullptr;
    }
    return fixsurfaceformat(s);
}

SDL_Surface *loadsurface(const char *name, int maxside, surfacerefusal *refusal)
{
    surfacerefusal unused, &why = refusal ? *refusal : unused;
    why = surfacerefusal();
    stream *z = openarchived(name, "rb");
    if(z)
    {
        // SDL_image knows a TGA by its name only, which a zip member does not
        // give it. A member refused goes the way of one that does not decode.
        why.found = true;
        bool fits = checkheader(z, false, maxside, why);
        SDL_RWops *rw = fits && z->seek(0, SEEK_SET) ? streamrwops(z) : nullptr;
        if(rw)
        {
            decodes++;
            SDL_Surface *s = IMG_Load_RW(rw, 0);
            SDL_FreeRW(rw);
            delete z;
            if(s) return checkedsurface(s, maxside, why);
        }
        else delete z;
    }
    stream *f = openplainfile(name, "rb");
    if(!f) return nullptr;
    why.found = true;
    bool fits = checkheader(f, imageformat(name, -1) == 1, maxside, why);
    delete f;
    if(!fits) return nullptr;
    const char *path = resolvepath(name, "rb");
    if(!path) return nullptr;
    decodes++;
    return checkedsurface(IMG_Load(path), maxside, why);
}

bool readplainimage(const char *name, imagedata &image)
{
    const char *file = normalizedcopy(name);
    surfacerefusal why;
    SDL_Surface *s = loadsurface(file, 0, &why);
    if(!s)
    {
        if(why.toolarge)
            consoleprint(CON_ERROR, "image too large: %s (%lld x %lld pixels, at most %d)", file, why.w, why.h, int(MAXIMAGEPIXELS));
        return false;
    }
    image.wrap(s);
    return true;
}
