// Textures: the least that start-up and the loading screens need until the
// texture code lands. Images are read with SDL_image through the program's
// streams and uploaded as 32-bit RGBA.
#include "engine/shader/shader.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <GL/gl.h>

gltexture *notexture = nullptr;
int hwmaxaniso = 0;
INTVARF(texcompressquality, -1, -1, 1, IDF_PERSISTENT);

void settexcompresshint()
{
    glHint(GL_TEXTURE_COMPRESSION_HINT, texcompressquality < 0 ? GL_DONT_CARE : (texcompressquality ? GL_NICEST : GL_FASTEST));
}

// The table owns its records and frees them with itself at exit, whichever
// way the program ends; their GL objects go with the GL context.
static struct texturetable : growarray<gltexture *>
{
    ~texturetable()
    {
        for(gltexture *t : *this)
        {
            free(t->name);
            delete t;
        }
    }
} textures;

static gltexture *findtexture(const char *name)
{
    for(gltexture *t : textures) if(!strcmp(t->name, name)) return t;
    return nullptr;
}

// Loads the image of t->name into a new GL object; false when the file is
// missing or no image.
static bool uploadtexture(gltexture &t)
{
    stream *f = openstream(t.name, "rb");
    if(!f) return false;
    SDL_RWops *rw = streamrwops(f);
    SDL_Surface *img = rw ? IMG_Load_RW(rw, 0) : nullptr;
    if(rw) SDL_FreeRW(rw);
    delete f;
    if(!img) return false;
    SDL_PixelFormat fmt = {};
    fmt.BitsPerPixel = 32;
    fmt.BytesPerPixel = 4;
    fmt.Rmask = 0x000000FF; fmt.Gmask = 0x0000FF00; fmt.Bmask = 0x00FF0000; fmt.Amask = 0xFF000000;
    fmt.Rshift = 0; fmt.Gshift = 8; fmt.Bshift = 16; fmt.Ashift = 24;
    fmt.alpha = 255;
    SDL_Surface *rgba = SDL_ConvertSurface(img, &fmt, SDL_SWSURFACE);
    SDL_FreeSurface(img);
    if(!rgba) return false;
    t.w = rgba->w;
    t.h = rgba->h;
    if(!t.id) glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    GLint wrap = t.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    if(t.mipmap) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    SDL_LockSurface(rgba);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.w, t.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    SDL_UnlockSurface(rgba);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    SDL_FreeSurface(rgba);
    return true;
}

gltexture *texturebyname(const char *name, bool clamp, bool mipmap, bool msg)
{
    gltexture *t = findtexture(name);
    if(t) return t;
    t = new gltexture;
    t->name = dupstring(name);
    t->clamp = clamp;
    t->mipmap = mipmap;
    if(!uploadtexture(*t))
    {
        if(msg) consoleprint(CON_ERROR, "could not load texture %s", name);
        free(t->name);
        delete t;
        return notexture;
    }
    textures.add(t);
    return t;
}

bool bindtexture(const char *name, bool clamp)
{
    gltexture *t = texturebyname(name, clamp, true, false);
    if(!t) return false;
    glBindTexture(GL_TEXTURE_2D, t->id);
    return t != notexture;
}

bool restoretexture(gltexture *t) { return t && uploadtexture(*t); }

bool reloadtexturebyname(const char *name)
{
    gltexture *t = findtexture(name);
    return !t || t->id || uploadtexture(*t);
}

void releasetextures()
{
    for(gltexture *t : textures) if(t->id) { glDeleteTextures(1, &t->id); t->id = 0; }
}

void restorealltextures()
{
    for(gltexture *t : textures) if(!t->id) uploadtexture(*t);
}
