// The SDL read/write adapter: SDL_image and SDL_mixer read the program's
// streams (zip members, gzip files) through it.
#include "engine/platform/platform.h"
#include "foundation/stream.h"

#include <SDL/SDL.h>

static int rwopsseek(SDL_RWops *rw, int offset, int whence)
{
    stream *s = static_cast<stream *>(rw->hidden.unknown.data1);
    // Asking where we are must work on streams that cannot seek.
    if((offset || whence != SEEK_CUR) && !s->seek(offset, whence)) return -1;
    return int(s->position());
}

static int rwopsread(SDL_RWops *rw, void *buf, int size, int nmemb)
{
    stream *s = static_cast<stream *>(rw->hidden.unknown.data1);
    if(size <= 0 || nmemb <= 0) return 0;
    return int(s->read(buf, size_t(size) * size_t(nmemb)) / size_t(size));
}

static int rwopswrite(SDL_RWops *rw, const void *buf, int size, int nmemb)
{
    stream *s = static_cast<stream *>(rw->hidden.unknown.data1);
    if(size <= 0 || nmemb <= 0) return 0;
    return int(s->write(buf, size_t(size) * size_t(nmemb)) / size_t(size));
}

static int rwopsclose(SDL_RWops *) { return 0; }

SDL_RWops *streamrwops(stream *s)
{
    SDL_RWops *rw = SDL_AllocRW();
    if(!rw) return nullptr;
    rw->hidden.unknown.data1 = s;
    rw->seek = rwopsseek;
    rw->read = rwopsread;
    rw->write = rwopswrite;
    rw->close = rwopsclose;
    return rw;
}
