// The movie recorder: `movie NAME` records what the window shows, with the
// mixed sound, into an uncompressed AVI file.
//
// Three threads take part. The main thread captures a frame whenever the
// movie clock says one is due (independent of the game's frame rate) into one
// of two frame slots. The encoder thread turns filled slots into I420 and
// writes them, together with the sound buffers mixed up to that frame. The
// audio thread's post-mix hook copies every mixed buffer into a ring.
//
// The video mutex guards the slot indices and counts, the sound mutex the
// ring. A slot's pixels belong to the main thread while the slot is counted
// free and to the encoder while it is counted filled, so they need no lock.
// The status only ever moves from "ok" to one failure or to "stopped" (which
// a write error of the last frames may still turn into "file error"), and is
// atomic; so are the few numbers the main thread shows from the encoder. A
// stop lets the encoder write the frames already captured before it ends.
#include "engine/app/movieimpl.h"
#include "engine/script/script.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/hud/hud.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

INTVARF(moview, 0, 320, 10000, IDF_PERSISTENT);
INTVARF(movieh, 0, 240, 10000, IDF_PERSISTENT);
INTVARF(moviefps, 1, 24, 1000, IDF_PERSISTENT);
INTVARF(moviesound, 0, 1, 1, IDF_PERSISTENT);
INTVARF(moviesync, 0, 0, 1, IDF_PERSISTENT);
FLOATVARF(movieminquality, 0, 0, 1, IDF_PERSISTENT);
INTVARF(movieaccel, 0, 1, 1, IDF_PERSISTENT);
INTVAR(movieaccelyuv, 0, 1, 1);
INTVAR(movieaccelblit, 0, 0, 1);
INTVAR(dbgmovie, 0, 0, 1);

// ORDER: the status names follow the status numbers.
enum { MOVIE_OK = 0, MOVIE_STOPPED, MOVIE_TOOSLOW, MOVIE_FILEERROR };
static const char *const statusnames[] = { "ok", "stopped", "computer too slow", "file error" };

enum { MOVIE_SOUNDBUFFERS = 128 };

struct moviesoundbuffer
{
    uchar *data = nullptr;     // grown as needed, never shrunk
    uint len = 0, capacity = 0;
    int frame = 0;
};

struct moviecapture
{
    aviwriter writer;
    int starttime = 0;
    int fps = 24;
    float minquality = 0;      // taken at the start: the encoder reads it
    std::atomic<int> status { MOVIE_OK };
    int lastframe = -1;

    std::mutex videolock;
    std::condition_variable frameadded, frameconsumed;
    movieframe slots[2];
    int writeslot = 0, readslot = 0, filled = 0;

    std::mutex soundlock;
    moviesoundbuffer ring[MOVIE_SOUNDBUFFERS];
    int ringread = 0, ringcount = 0;
    bool soundhook = false;
    // Movie clock minus SDL's ticks, refreshed by every capture: the audio
    // thread stamps buffers with it without reading the main thread's clocks.
    std::atomic<int> clockoffset { 0 };

    // The drop window: frames skipped before each of the last fps frames.
    int *drops = nullptr;
    int droppos = 0, dropsum = 0;

    // What the recording line shows, written by the encoder.
    std::atomic<long long> filebytes { 0 };
    std::atomic<int> qualitypercent { 100 };

    std::thread encoder;
};

static moviecapture *capture = nullptr;

// --- Conversions ---------------------------------------------------------------------

// Area averaging of BGRA pixels to w x h: each output pixel is the mean of the
// input under it, weighted by the covered area. The horizontal pass keeps
// 12 fraction bits.
static void resamplebgra(uchar *dst, int w, int h, const uchar *src, int srcw, int srch)
{
    uint *rows = static_cast<uint *>(checkedalloc(size_t(w) * srch * 4 * sizeof(uint)));
    // In units of 1/w of a source pixel: output x covers [x*srcw, (x+1)*srcw),
    // source pixel j covers [j*w, (j+1)*w).
    for(int y = 0; y < srch; y++)
    {
        const uchar *in = src + size_t(y) * srcw * 4;
        uint *out = rows + size_t(y) * w * 4;
        for(int x = 0; x < w; x++)
        {
            long long lo = (long long)x * srcw, hi = lo + srcw;
            unsigned long long acc[4] = { 0, 0, 0, 0 };
            for(long long j = lo / w; j < srcw && j * w < hi; j++)
            {
                long long a = j * w > lo ? j * w : lo, b = (j + 1) * w < hi ? (j + 1) * w : hi;
                for(int c = 0; c < 4; c++) acc[c] += (unsigned long long)in[j * 4 + c] * (b - a);
            }
            for(int c = 0; c < 4; c++) out[x * 4 + c] = uint((acc[c] << 12) / srcw);
        }
    }
    for(int y = 0; y < h; y++)
    {
        long long lo = (long long)y * srch, hi = lo + srch;
        uchar *out = dst + size_t(y) * w * 4;
        for(int x = 0; x < w; x++)
        {
            unsigned long long acc[4] = { 0, 0, 0, 0 };
            for(long long j = lo / h; j < srch && j * h < hi; j++)
            {
                long long a = j * h > lo ? j * h : lo, b = (j + 1) * h < hi ? (j + 1) * h : hi;
                const uint *in = rows + size_t(j) * w * 4 + x * 4;
                for(int c = 0; c < 4; c++) acc[c] += (unsigned long long)in[c] * (b - a);
            }
            for(int c = 0; c < 4; c++)
            {
                unsigned long long v = (acc[c] / srch + 2048) >> 12;
                out[x * 4 + c] = uchar(v > 255 ? 255 : v);
            }
        }
    }
    free(rows);
}

void movietoi420(uchar *dst, int w, int h, const uchar *src, int srcw, int srch, int format)
{
    size_t planesize = size_t(w) * h;
    if(format == MOVIE_I420)
    {
        memcpy(dst, src, planesize * 3 / 2);
        return;
    }
    uchar *scaled = nullptr;
    if(srcw != w || srch != h)
    {
        scaled = static_cast<uchar *>(checkedalloc(planesize * 4));
        resamplebgra(scaled, w, h, src, srcw, srch);
        src = scaled;
    }
    uchar *yplane = dst, *uplane = dst + planesize, *vplane = uplane + planesize / 4;
    // Source rows come bottom first; the planes are top row first.
    for(int y = 0; y < h; y += 2)
    {
        const uchar *row0 = src + size_t(h - 1 - y) * w * 4, *row1 = src + size_t(h - 2 - y) * w * 4;
        uchar *y0 = yplane + size_t(y) * w, *y1 = y0 + w;
        uchar *u = uplane + size_t(y / 2) * (w / 2), *v = vplane + size_t(y / 2) * (w / 2);
        for(int x = 0; x < w; x += 2)
        {
            const uchar *p[4] = { row0 + x * 4, row0 + x * 4 + 4, row1 + x * 4, row1 + x * 4 + 4 };
            if(format == MOVIE_YUVPIXELS)
            {
                y0[x] = p[0][0]; y0[x + 1] = p[1][0];
                y1[x] = p[2][0]; y1[x + 1] = p[3][0];
                u[x / 2] = uchar((p[0][1] + p[1][1] + p[2][1] + p[3][1]) / 4);
                v[x / 2] = uchar((p[0][2] + p[1][2] + p[2][2] + p[3][2]) / 4);
                continue;
            }
            int r4 = 0, g4 = 0, b4 = 0;
            uchar *ys[4] = { &y0[x], &y0[x + 1], &y1[x], &y1[x + 1] };
            for(int i = 0; i < 4; i++)
            {
                int b = p[i][0], g = p[i][1], r = p[i][2];
                *ys[i] = uchar((1052 * r + 2065 * g + 401 * b + 65536) >> 12);
                r4 += r; g4 += g; b4 += b;
            }
            u[x / 2] = uchar((450 * b4 - 298 * g4 - 152 * r4 + 524288) >> 12);
            v[x / 2] = uchar((450 * r4 - 377 * g4 - 73 * b4 + 524288) >> 12);
        }
    }
    free(scaled);
}

void movietopcm(uchar *data, uint len, int format)
{
    switch(format)
    {
        case AVI_S8:
            for(uint i = 0; i < len; i++) data[i] ^= 0x80;
            break;
        case AVI_U16LSB:
            for(uint i = 0; i + 1 < len; i += 2) data[i + 1] ^= 0x80;
            break;
        case AVI_U16MSB:
            for(uint i = 0; i + 1 < len; i += 2)
            {
                uchar hi = data[i];
                data[i] = data[i + 1];
                data[i + 1] = hi ^ 0x80;
            }
            break;
        case AVI_S16MSB:
            for(uint i = 0; i + 1 < len; i += 2)
            {
                uchar hi = data[i];
                data[i] = data[i + 1];
                data[i + 1] = hi;
            }
            break;
    }
}

// --- Status -------------------------------------------------------------------------------------

// The first failure wins, except that a write error found while the last
// frames are written after a stop still shows; both waiting sides are woken
// so that neither waits for a partner that has stopped.
static void setstatus(moviecapture &c, int status)
{
    int current = c.status.load();
    for(;;)
    {
        if(current != MOVIE_OK && !(current == MOVIE_STOPPED && status == MOVIE_FILEERROR)) return;
        if(c.status.compare_exchange_weak(current, status)) break;
    }
    std::lock_guard<std::mutex> lock(c.videolock);
    c.frameadded.notify_all();
    c.frameconsumed.notify_all();
}

// A failure ends the encoder at once; a stop lets it write what was captured.
static bool encoderfailed(const moviecapture &c)
{
    int status = c.status.load();
    return status != MOVIE_OK && status != MOVIE_STOPPED;
}

static int movieclock() { return outsideframe ? readclock() : elapsedmillis; }

static int framenumberat(const moviecapture &c, int clock)
{
    long long t = clock - c.starttime;
    if(t < 0) t = 0;
    return int(t * c.fps / 1000);
}

// --- The sound hook (audio thread) ------------------------------------------------------

static void moviesoundhook(void *udata, Uint8 *data, int len)
{
    moviecapture &c = *static_cast<moviecapture *>(udata);
    if(len <= 0) return;
    int frame = framenumberat(c, int(SDL_GetTicks()) + c.clockoffset.load());
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(c.soundlock);
        if(c.ringcount >= MOVIE_SOUNDBUFFERS) dropped = true;
        else if(c.status.load() == MOVIE_OK)
        {
            moviesoundbuffer &b = c.ring[(c.ringread + c.ringcount) % MOVIE_SOUNDBUFFERS];
            if(b.capacity < uint(len))
            {
                b.data = static_cast<uchar *>(checkedrealloc(b.data, size_t(len)));
                b.capacity = uint(len);
            }
            memcpy(b.data, data, size_t(len));
            b.len = uint(len);
            b.frame = frame;
            c.ringcount++;
        }
    }
    if(dropped && c.minquality >= 1) setstatus(c, MOVIE_TOOSLOW);
}

// --- The encoder thread ----------------------------------------------------------------

static void encodesound(moviecapture &c, int upto, int &taken)
{
    int first = 0, count = 0;
    {
        std::lock_guard<std::mutex> lock(c.soundlock);
        c.ringread = (c.ringread + taken) % MOVIE_SOUNDBUFFERS;
        c.ringcount -= taken;
        first = c.ringread;
        while(count < c.ringcount && c.ring[(first + count) % MOVIE_SOUNDBUFFERS].frame <= upto) count++;
    }
    taken = count;
    // Counted as filled: the hook leaves these buffers alone until released.
    for(int i = 0; i < count; i++)
    {
        moviesoundbuffer &b = c.ring[(first + i) % MOVIE_SOUNDBUFFERS];
        movietopcm(b.data, b.len, c.writer.soundformat);
        if(!addavisound(c.writer, b.frame, b.data, b.len))
        {
            setstatus(c, MOVIE_FILEERROR);
            return;
        }
    }
}

static void encodeframes(moviecapture &c)
{
    bool consumed = false;
    int soundtaken = 0;
    for(;;)
    {
        {
            std::unique_lock<std::mutex> lock(c.videolock);
            if(consumed)
            {
                c.readslot = (c.readslot + 1) % 2;
                c.filled--;
                consumed = false;
                c.frameconsumed.notify_all();
            }
            while(!c.filled && c.status.load() == MOVIE_OK) c.frameadded.wait(lock);
            if(!c.filled || encoderfailed(c)) return;
        }
        movieframe &f = c.slots[c.readslot];
        aviwriter &w = c.writer;

        if(w.soundfreq)
        {
            encodesound(c, f.frame, soundtaken);
            if(encoderfailed(c)) return;
        }

        int skipped = f.frame - w.frames + 1;
        if(skipped > 0)
        {
            c.dropsum += skipped - 1 - c.drops[c.droppos];
            c.drops[c.droppos] = skipped - 1;
            c.droppos = (c.droppos + 1) % c.fps;
        }
        float quality = 1 - float(c.dropsum) / float(c.dropsum + c.fps);
        c.qualitypercent.store(int(quality * 100));
        if(c.minquality > quality) setstatus(c, MOVIE_TOOSLOW);
        else if(f.frame >= w.frames)
        {
            movietoi420(w.yuv, w.width, w.height, f.pixels, f.w, f.h, f.format);
            if(!addavivideo(w, f.frame, w.yuv, w.framesize())) setstatus(c, MOVIE_FILEERROR);
        }
        c.filebytes.store((long long)w.offset);
        f.frame = -1;
        consumed = true;
    }
}

// --- Capturing --------------------------------------------------------------------------------

void reservemovieframe(movieframe &f, size_t need)
{
    if(f.capacity >= need) return;
    f.pixels = static_cast<uchar *>(checkedrealloc(f.pixels, need));
    f.capacity = need;
}

// The CPU path reads the window back; the encoder scales and converts it.
static void fillslot(movieframe &f, int frame, int moview, int movieh)
{
    if(movieaccel && fillslotongpu(f, frame, moview, movieh)) return;
    int w = screenw(), h = screenh();
    reservemovieframe(f, size_t(w) * h * 4);
    f.w = w;
    f.h = h;
    f.bpp = 4;
    f.format = MOVIE_BGRA;
    f.frame = frame;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, f.pixels);
}

static bool capturemovieframe()
{
    if(!capture) return false;
    moviecapture &c = *capture;
    if(c.status.load() != MOVIE_OK)
    {
        stopmovie();
        return false;
    }
    int now = movieclock();
    c.clockoffset.store(now - int(SDL_GetTicks()));

    std::unique_lock<std::mutex> lock(c.videolock);
    if(moviesync) while(c.filled == 2 && c.status.load() == MOVIE_OK) c.frameconsumed.wait(lock);
    if(c.filled >= 2) return true;
    int frame = framenumberat(c, now);
    if(c.lastframe != -1 && c.lastframe >= frame) return true;
    movieframe &f = c.slots[c.writeslot];
    lock.unlock();
    fillslot(f, frame, c.writer.width, c.writer.height);
    lock.lock();
    c.lastframe = frame;
    c.writeslot = (c.writeslot + 1) % 2;
    c.filled++;
    c.frameadded.notify_all();
    return true;
}

// Shown on the screen after the capture, so it is never in the movie.
static void drawrecordingline()
{
    if(!capture || !screensurface) return;
    int w = screenw(), h = screenh();
    if(aspect) w = int(ceilf(h * aspect));
    fitminscreen(w, h);
    double size = double(capture->filebytes.load());
    const char *unit = "KB";
    if(size >= 1e9) { size /= 1e9; unit = "GB"; }
    else if(size >= 1e6) { size /= 1e6; unit = "MB"; }
    else size /= 1e3;
    textbuf line;
    formatbuf(line, "recorded %.1f%s %d%%", size, unit, capture->qualitypercent.load());

    glViewport(0, 0, screenw(), screenh());
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glScalef(1 / 3.0f, 1 / 3.0f, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    int fh = fontheight();
    drawstring(line, 3 * w - 10 * fh, 3 * h - fh - 3 * fh / 2, 255, 255, 255);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    popmatrices();
}

void recordmovieframe()
{
    if(capturemovieframe()) drawrecordingline();
}

// --- Starting and stopping -------------------------------------------------------------

bool movierecording() { return capture != nullptr; }

static const char *soundformatname(int format)
{
    switch(format)
    {
        case AUDIO_U8: return "u8";
        case AUDIO_U16LSB: return "u16l";
        case AUDIO_U16MSB: return "u16b";
        case AUDIO_S8: return "s8";
        case AUDIO_S16LSB: return "s16l";
        case AUDIO_S16MSB: return "s16b";
        default: return "unkn";
    }
}

bool startmovie(const char *name, int fps, int w, int h, bool sound, filestream *file)
{
    if(capture) return false;
    lookupmovieshaders();
    int avgfps = 0, best = 0, worst = 0;
    fpsstats(avgfps, best, worst);
    if(avgfps < fps) consoleprint(CON_WARN, "frame rate may be too low to capture at %d fps", fps);

    moviecapture *c = new moviecapture;
    initaviwriter(c->writer, name, w, h, fps);
    c->writer.aspectw = screenw();
    c->writer.aspecth = screenh();
    c->fps = c->writer.fps;
    c->minquality = movieminquality;
    if(sound && soundisopen())
    {
        int freq = 0, channels = 0;
        Uint16 format = 0;
        if(Mix_QuerySpec(&freq, &format, &channels))
        {
            c->writer.soundfreq = freq;
            c->writer.soundformat = format;
            c->writer.soundchannels = channels;
            if(dbgmovie) consoleprint(CON_DEBUG, "soundspec: %dhz %s x %d", freq, soundformatname(format), channels);
        }
    }
    if(!writeaviheader(c->writer, file))
    {
        consoleprint(CON_ERROR, "unable to create file %s", name);
        delete c;
        return false;
    }
    aviwriter &avi = c->writer;
    consoleinfo("movie recording to: %s %dx%d @ %dfps%s", avi.filename, avi.width, avi.height, avi.fps,
                avi.soundfreq ? " + sound" : "");

    c->starttime = movieclock();
    c->clockoffset.store(c->starttime - int(SDL_GetTicks()));
    c->drops = static_cast<int *>(checkedalloc(sizeof(int) * c->fps));
    memset(c->drops, 0, sizeof(int) * c->fps);
    capture = c;
    c->encoder = std::thread(encodeframes, std::ref(*c));
    if(avi.soundfreq)
    {
        c->soundhook = true;
        Mix_SetPostMix(moviesoundhook, c);
    }
    return true;
}

void stopmovie()
{
    if(!capture) return;
    moviecapture *c = capture;
    int expected = MOVIE_OK;
    c->status.compare_exchange_strong(expected, MOVIE_STOPPED);
    // Mix_SetPostMix takes the audio lock: once it returns the hook is not running.
    if(c->soundhook) Mix_SetPostMix(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(c->videolock);
        c->frameadded.notify_all();
    }
    c->encoder.join();
    releasemoviegl();
    capture = nullptr;

    int status = c->status.load();
    int frames = c->writer.frames;
    int type = status == MOVIE_FILEERROR ? CON_ERROR : status == MOVIE_TOOSLOW ? CON_WARN : CON_INFO;
    consoleprint(type, "movie recording halted: %s, %d frames", statusnames[status], frames);
    if(!finishavi(c->writer)) consoleprint(CON_ERROR, "could not write movie file %s", c->writer.filename);

    for(movieframe &f : c->slots) free(f.pixels);
    for(moviesoundbuffer &b : c->ring) free(b.data);
    free(c->drops);
    delete c;
}

static void moviecmd(char *name)
{
    if(!name[0]) { stopmovie(); return; }
    if(capture) return;
    startmovie(name, moviefps, moview ? moview : screenw(), movieh ? movieh : screenh(), moviesound != 0);
}
SCRIPTCOMMAND("movie", "s", moviecmd);

static void movierecordingcmd() { resultint(capture ? 1 : 0); }
SCRIPTCOMMAND("movierecording", "", movierecordingcmd);
